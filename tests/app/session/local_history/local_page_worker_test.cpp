/*
 * Runs the page worker directly over journals written to disk and checks the one answer it sends,
 * either a page or a failure text. The fixture writes numbered lines, so a row's id and its text
 * can be checked against each other. The page tests look at where a page starts, where the next
 * one begins and whether reading reached the journal's end; the last test makes opening, reading,
 * numbering and cancellation fail in turn.
 */
#include "app/session/local_history/local_page_worker.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "domain/journal/journal_samples.hpp"
#include "platform/temp_folder.hpp"

namespace morvel {
namespace {

using testing::sample_identity;
using testing::SampleJournal;
using testing::TempFolder;

constexpr std::uint64_t kFirstId = 1000;

// Both ends are included: 88 to 599 gives 512 numbers. The subtraction is unsigned, so a last far
// below first would wrap to a huge size.
std::vector<std::uint64_t> range(std::uint64_t first, std::uint64_t last) {
    std::vector<std::uint64_t> out(last - first + 1);
    std::iota(out.begin(), out.end(), first);
    return out;
}

struct PageSummary {
    std::vector<std::uint64_t> sequences;  // from the row ids
    std::optional<std::uint64_t> next_page_sequence;
    std::uint64_t first_row_sequence = 0;
    bool reached_end = false;
    friend bool operator==(const PageSummary&, const PageSummary&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PageSummary. It prints only the first and last of up to 512 sequences.
void PrintTo(const PageSummary& p, std::ostream* os) {
    *os << "rows " << p.sequences.size();
    if (!p.sequences.empty()) {
        *os << " [" << p.sequences.front() << ".." << p.sequences.back() << "]";
    }
    *os << " next " << (p.next_page_sequence ? std::to_string(*p.next_page_sequence) : "none")
        << " first " << p.first_row_sequence << " end " << p.reached_end;
}

// The failure text of an answer, or "(a page)".
std::string failure_of(const LocalPageResult& answer) {
    const auto* text = std::get_if<std::string>(&answer);
    return text ? *text : "(a page)";
}

class LocalPageWorkerTest : public ::testing::Test {
  protected:
    // `lines` short lines "line 1" … "line 600", cut into blocks of 97 bytes so that lines
    // cross block boundaries, then `tail` without an LF.
    void write_journal(int lines = 600, const std::string& tail = "") {
        std::string text;
        for (int i = 1; i <= lines; ++i) {
            text += "line " + std::to_string(i) + "\n";
        }
        text += tail;
        journal.checkpoint();
        for (std::size_t at = 0; at < text.size(); at += 97) {
            journal.block(text.substr(at, 97)).checkpoint();
        }
        testing::write_file(path, journal.bytes());
        source.journal_path = path;
        source.expected_identity = sample_identity();
        source.committed = Position{journal.journal.blocks, journal.journal.raw_bytes};
        source.first_record_id = kFirstId;
        source.line_limit = static_cast<std::uint64_t>(lines);
    }

    LocalPageResult run(bool before_anchor, std::uint64_t anchor) {
        auto [tx, rx] = make_channel<LocalPageResult>(1);
        // The worker runs on the test's own thread, so its answer must already be waiting when it
        // returns and try_recv is enough. The channel's one place lets it send before anyone
        // receives.
        run_local_page_worker({before_anchor, anchor, std::move(tx), source, cancel, 512});
        LocalPageResult answer;
        EXPECT_EQ(rx.try_recv(answer), RecvStatus::Received);
        return answer;
    }

    PageSummary page(bool before_anchor, std::uint64_t anchor) {
        LocalPageResult answer = run(before_anchor, anchor);
        if (auto* failure = std::get_if<std::string>(&answer)) {
            ADD_FAILURE() << *failure;
            return {};
        }
        const LocalPage& p = std::get<LocalPage>(answer);
        EXPECT_EQ(p.page_source, source);
        PageSummary out{{}, p.next_page_sequence, p.first_row_sequence, p.reached_end};
        for (const auto& row : p.rows) {
            const std::uint64_t sequence = row->id - kFirstId + 1;
            out.sequences.push_back(sequence);
            EXPECT_EQ(row->raw(), "line " + std::to_string(sequence));
        }
        return out;
    }

    TempFolder dir;
    std::filesystem::path path = dir / "capture.mvlraw";
    SampleJournal journal;
    LocalHistorySource source;
    SharedCancelFlag cancel = make_cancel_flag();
};

TEST_F(LocalPageWorkerTest, PagesOfSixHundredLines) {
    write_journal();
    EXPECT_EQ(page(false, 1), (PageSummary{range(1, 512), 513, 1, false}));
    EXPECT_EQ(page(false, 513), (PageSummary{range(513, 600), std::nullopt, 513, true}));
    EXPECT_EQ(page(true, 600), (PageSummary{range(88, 599), 600, 88, false}));
    // The newest page, as the window opens on it.
    EXPECT_EQ(page(true, 601), (PageSummary{range(89, 600), std::nullopt, 89, true}));
    EXPECT_EQ(page(true, 2), (PageSummary{{1}, 2, 1, false}));
    EXPECT_EQ(page(true, 1), (PageSummary{{}, 1, 1, false}));
    EXPECT_EQ(page(false, 700), (PageSummary{{}, std::nullopt, 700, true}));

    source.line_limit = 100;
    EXPECT_EQ(page(false, 1), (PageSummary{range(1, 100), std::nullopt, 1, false}));
    EXPECT_EQ(page(true, 600), (PageSummary{range(1, 100), std::nullopt, 1, false}));
}

// The window opens on the newest page: the 512 newest of 1000 lines, sequences 489 to 1000,
// the first with the id kFirstId + 488.
TEST_F(LocalPageWorkerTest, TheNewestPageOfAThousandLines) {
    write_journal(1000);
    EXPECT_EQ(page(true, 1001), (PageSummary{range(489, 1000), std::nullopt, 489, true}));
}

TEST_F(LocalPageWorkerTest, AForwardPageOfThreeHundredLinesHasNoNewerRows) {
    // The line limit is also 300 here, yet the end is reported: a limit met exactly at the last
    // line does not count as a cut.
    write_journal(300);
    EXPECT_EQ(page(false, 1), (PageSummary{range(1, 300), std::nullopt, 1, true}));
}

TEST_F(LocalPageWorkerTest, OpenTailIsShownOnlyWhenAsked) {
    write_journal(600, "partial");
    source.line_limit = 601;

    LocalPageResult without = run(false, 600);
    ASSERT_TRUE(std::holds_alternative<LocalPage>(without));
    ASSERT_EQ(std::get<LocalPage>(without).rows.size(), 1u);

    source.include_tail = true;
    LocalPageResult with = run(false, 600);
    ASSERT_TRUE(std::holds_alternative<LocalPage>(with));
    const auto& rows = std::get<LocalPage>(with).rows;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1]->raw(), "partial");
    EXPECT_EQ(rows[1]->id, kFirstId + 600);
    EXPECT_TRUE(std::get<LocalPage>(with).reached_end);
}

TEST_F(LocalPageWorkerTest, FailuresNameTheStep) {
    write_journal();
    const LocalHistorySource good = source;

    source.expected_identity = sample_identity(3);
    EXPECT_EQ(failure_of(run(false, 1)),
              std::string("Could not open committed local capture: Invalid raw journal "
                          "operation: journal identity changed."));

    source = good;
    // The cursor now points past what the file holds. The journal still opens, and the failure
    // comes only when reading runs out before that position.
    source.committed.blocks += 1;
    source.committed.bytes += 5;
    EXPECT_EQ(failure_of(run(true, 601)),
              std::string("Could not read committed local capture: Invalid raw journal "
                          "operation: journal ended before committed cursor."));

    source = good;
    source.first_record_id = std::numeric_limits<std::uint64_t>::max() - 10;
    EXPECT_EQ(failure_of(run(false, 1)),
              std::string("Local record identifier cannot be represented."));

    source = good;
    // This case comes last because the flag is shared by later runs and nothing sets it back.
    cancel->store(true);
    EXPECT_EQ(failure_of(run(false, 1)), std::string(kLocalPageCancelledText));
}

}  // namespace
}  // namespace morvel
