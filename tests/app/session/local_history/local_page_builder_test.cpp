/*
 * Tests how parsed lines gather into one page under a byte budget. Lines are pushed one at a time;
 * the builder counts them, keeps those on the wanted side of the anchor and stops itself through
 * done or error, after which further pushes change nothing. A page before the anchor drops its
 * oldest rows to make room, while a page from the anchor ends at the row that does not fit.
 */
#include "app/session/local_history/local_page_builder.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace morvel {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// A line whose record costs kRow bytes: 448 + "unknown" + 273 bytes each of raw and message.
constexpr std::uint64_t kRow = 1001;
const std::string kLine(273, 'x');

std::vector<std::uint64_t> ids(const LocalPageBuilder& page) {
    std::vector<std::uint64_t> out;
    for (const auto& row : page.rows) {
        out.push_back(row->id);
    }
    return out;
}

class LocalPageBuilderTest : public ::testing::Test {
  protected:
    // The row limit is 512, so in these tests the byte budget is what fills a page. With a first
    // record id of 1, row ids equal line sequences.
    LocalPageBuilder page(bool before_anchor, std::uint64_t anchor, std::uint64_t budget) {
        LocalPageBuilder p = make_local_page_builder(source, before_anchor, anchor, 512);
        p.byte_budget = budget;
        return p;
    }
    LocalHistorySource source{{}, {}, {}, 1, 1000, false};
};

TEST_F(LocalPageBuilderTest, RowCostCountsTheRecordsTexts) {
    LogRecord record = build_log_record(1, "[12:00][net] INFO up");
    ASSERT_TRUE(record.tag().has_value());
    EXPECT_EQ(local_row_cost(record),
              448 + 7 + record.message().size() + record.raw().size() + record.tag()->size());
    EXPECT_EQ(local_row_cost(build_log_record(1, kLine)), kRow);
}

TEST_F(LocalPageBuilderTest, BeforeAnchorPageSlidesOverTheByteBudget) {
    LocalPageBuilder p = page(true, 6, 3 * kRow);
    for (int i = 0; i < 7; ++i) {
        push_local_page_row(p, kLine);
    }
    // Three rows fit; the newest three before the anchor stay.
    EXPECT_EQ(ids(p), (std::vector<std::uint64_t>{3, 4, 5}));
    EXPECT_EQ(p.used_rows, 3u);
    EXPECT_EQ(p.used_bytes, 3 * kRow);
    EXPECT_EQ(p.next_page_sequence, 6u);
    EXPECT_TRUE(p.done);
    EXPECT_EQ(p.line_counter, 6u);  // nothing is counted once the page is done
}

TEST_F(LocalPageBuilderTest, FromAnchorPageStopsAtTheFirstRowThatDoesNotFit) {
    LocalPageBuilder p = page(false, 2, 3 * kRow - 1);
    for (int i = 0; i < 6; ++i) {
        push_local_page_row(p, kLine);
    }
    EXPECT_EQ(ids(p), (std::vector<std::uint64_t>{2, 3}));
    EXPECT_EQ(p.next_page_sequence, 4u);
    EXPECT_TRUE(p.done);
}

TEST_F(LocalPageBuilderTest, BuilderErrorsStopThePage) {
    LocalPageBuilder too_big = page(true, 10, kRow - 1);
    push_local_page_row(too_big, kLine);
    EXPECT_EQ(too_big.error, "A local parsed row exceeds the page byte budget.");
    push_local_page_row(too_big, "short");
    EXPECT_EQ(too_big.line_counter, 1u);
    EXPECT_TRUE(too_big.rows.empty());

    // Going forward too: a row that cannot fit an empty page is an error, not an empty page
    // whose next page would start at the same row again.
    LocalPageBuilder forward_too_big = page(false, 2, kRow - 1);
    push_local_page_row(forward_too_big, "short");
    push_local_page_row(forward_too_big, kLine);
    push_local_page_row(forward_too_big, "short");
    EXPECT_EQ(forward_too_big.error, "A local parsed row exceeds the page byte budget.");
    EXPECT_TRUE(forward_too_big.rows.empty());
    EXPECT_FALSE(forward_too_big.next_page_sequence.has_value());
    EXPECT_EQ(forward_too_big.line_counter, 2u);

    LocalPageBuilder exhausted = page(false, 1, kLocalPageByteBudget);
    // The count is already at its largest value, so one more line would wrap it to 0.
    exhausted.line_counter = kMax;
    push_local_page_row(exhausted, "a line");
    EXPECT_EQ(exhausted.error, "Local parsed record sequence exhausted.");

    source.first_record_id = kMax;
    LocalPageBuilder last_id = page(false, 1, kLocalPageByteBudget);
    push_local_page_row(last_id, "first");
    push_local_page_row(last_id, "second");
    EXPECT_EQ(ids(last_id), (std::vector<std::uint64_t>{kMax}));
    EXPECT_EQ(last_id.error, "Local record identifier cannot be represented.");
}

}  // namespace
}  // namespace morvel
