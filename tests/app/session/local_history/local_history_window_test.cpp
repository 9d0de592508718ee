/*
 * Exercises the path from a capture's shared journal status to a page of rows for the history
 * window. A snapshot of the status becomes the window's source, a request against that source
 * starts a worker in the window's single job slot, and the answer comes back through the job's
 * reply channel. The slot has to be emptied before the next request is accepted. The fixture runs
 * real workers over a journal file on disk, while the tests before it need no thread.
 */
#include "app/session/local_history/local_history_window.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>

#include "domain/journal/journal_samples.hpp"
#include "platform/temp_folder.hpp"

namespace morvel {
namespace {

using namespace std::chrono_literals;
using testing::sample_identity;
using testing::SampleJournal;
using testing::TempFolder;

const std::string kNoJournal = "Open a capture journal first.";

SharedJournalStatus status_of(const std::filesystem::path& path, bool finalized,
                              std::optional<std::string> failure) {
    SharedJournalStatus status = make_journal_status();
    status->with_lock([&](JournalStatusFields& f) {
        f.identity = sample_identity();
        f.journal_path = path;
        f.committed_position = Position{3, 30};
        f.finalized = finalized;
        f.failure_text = std::move(failure);
    });
    return status;
}

TEST(CommittedJournalSnapshot, DescribesTheCapturesCommittedJournal) {
    EXPECT_EQ(committed_journal_snapshot(nullptr, 1, 5), std::nullopt);
    // A status in which nothing has been filled in gives no source, just like a null one.
    EXPECT_EQ(committed_journal_snapshot(make_journal_status(), 1, 5), std::nullopt);

    const std::filesystem::path path = "/data/captures/Morvel-x-0.mvlraw";
    auto source = committed_journal_snapshot(status_of(path, false, std::nullopt), 41, 7);
    EXPECT_EQ(source, (LocalHistorySource{path, sample_identity(), {3, 30}, 41, 7, false}));

    auto finalized = committed_journal_snapshot(status_of(path, true, std::nullopt), 41, 7);
    ASSERT_TRUE(finalized);
    EXPECT_TRUE(finalized->include_tail);
    // The tail is included only when the journal is finalized and no failure was recorded. Here it
    // is finalized, but the failure text keeps include_tail false.
    auto failed =
        committed_journal_snapshot(status_of(path, true, "Raw journal I/O failed"), 41, 7);
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->include_tail);
}

TEST(IsSameHistoryJournal, ComparesIdentityPathAndFirstRecordOnly) {
    const LocalHistorySource shown{
        "/data/captures/a.mvlraw", sample_identity(), {3, 30}, 41, 7, false};
    LocalHistoryWindowState window;
    EXPECT_FALSE(is_same_history_journal(window, shown));
    window.history_source = shown;

    // Growth of the same capture must not count as a change of journal, so the committed position,
    // the line limit and the tail flag may all differ.
    LocalHistorySource grown = shown;
    grown.committed = Position{9, 90};
    grown.line_limit = 70;
    grown.include_tail = true;
    EXPECT_TRUE(is_same_history_journal(window, grown));
    // Paths are compared by meaning, not by spelling: a doubled separator, a "." step and
    // backslashes all still match the path shown.
    for (const char* spelling : {"/data//captures/a.mvlraw", "/data/./captures/a.mvlraw",
                                 "/data\\captures\\a.mvlraw"}) {
        LocalHistorySource respelled = shown;
        respelled.journal_path = spelling;
        EXPECT_TRUE(is_same_history_journal(window, respelled)) << spelling;
    }

    LocalHistorySource other_file = shown;
    other_file.journal_path = "/data/captures/b.mvlraw";
    LocalHistorySource new_capture = shown;
    new_capture.expected_identity = sample_identity(1);
    new_capture.first_record_id = 48;
    LocalHistorySource other_first = shown;
    other_first.first_record_id = 42;
    for (const LocalHistorySource& other : {other_file, new_capture, other_first}) {
        EXPECT_FALSE(is_same_history_journal(window, other));
    }
}

TEST(RequestLocalPage, RefusalsStartNothing) {
    LocalPageWorkerSlot slot;
    const LocalHistorySource source{"/nowhere.mvlraw", sample_identity(), {}, 1, 10, false};
    EXPECT_EQ(request_local_page(slot, source, false, 0).error(),
              "Local page requires a positive record sequence and 1–512 rows.");
    // Anchor 1 is valid, so the request gets as far as the identifier check. One more than the
    // largest 64-bit value would wrap to 0, so the request is refused instead.
    slot.page_request_id = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(request_local_page(slot, source, false, 1).error(),
              "Local page request identifiers exhausted.");
    EXPECT_FALSE(slot.job.has_value());

    slot.page_request_id = 7;
    // A launcher that fails in place of starting a thread. The refused request must leave the slot
    // as it was: the identifier stays 7 and no job is stored.
    const platform::SpawnThread no_threads =
        [](std::string, std::function<void()>) -> Result<WorkerHandle<void>, std::string> {
        return err(std::string("Resource temporarily unavailable"));
    };
    EXPECT_EQ(request_local_page(slot, source, true, 5, no_threads).error(),
              "Could not start local page worker: Resource temporarily unavailable.");
    EXPECT_EQ(slot.page_request_id, 7u);  // no identifier was used up
    EXPECT_FALSE(slot.job.has_value());

    // An empty job is enough to make the slot busy; no worker has to be running.
    slot.job.emplace();
    EXPECT_EQ(request_local_page(slot, source, true, 5).error(),
              "Wait for the current local page worker to finish.");

    LocalHistoryWindowState closed;
    EXPECT_EQ(request_local_history_page(closed, std::nullopt, 11).error(), kNoJournal);
    EXPECT_FALSE(closed.page_worker.job.has_value());
}

class LocalHistoryWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // "three" is split across the two blocks. They hold 11 and 8 bytes, which gives the
        // committed position {2, 19} below, and the four lines match the line limit of 4.
        journal.checkpoint().block("one\ntwo\nthr").checkpoint().block("ee\nfour\n").checkpoint();
        testing::write_file(path, journal.bytes());
        window.history_source = LocalHistorySource{path, sample_identity(), {2, 19}, 100, 4, false};
        window.request_failure = "an earlier refusal";
    }

    // Waits for the running job's answer and empties the slot, as the frame update does.
    LocalPageResult take_answer() {
        LocalPageResult answer;
        EXPECT_EQ(window.page_worker.job->reply.recv_for(20s, answer), RecvStatus::Received);
        // The worker is joined before its job is dropped. Until the slot is empty, another request
        // is refused as busy.
        window.page_worker.job->worker.join();
        window.page_worker.job.reset();
        return answer;
    }
    std::vector<std::string> raw_rows(const LocalPageResult& answer) {
        std::vector<std::string> out;
        for (const auto& row : std::get<LocalPage>(answer).rows) {
            out.emplace_back(row->raw());
        }
        return out;
    }

    TempFolder dir;
    std::filesystem::path path = dir / "capture.mvlraw";
    SampleJournal journal;
    LocalHistoryWindowState window;
};

TEST_F(LocalHistoryWindowTest, NewestOlderAndFromStartPages) {
    // The newest page: end given, one past the received lines.
    ASSERT_TRUE(request_local_history_page(window, std::nullopt, 5).ok());
    EXPECT_EQ(window.request_failure, std::nullopt);
    EXPECT_EQ(window.page_worker.job->request_id, 1u);
    EXPECT_EQ(window.page_worker.job->worker.name(), "morvel-local-page");
    EXPECT_EQ(raw_rows(take_answer()), (std::vector<std::string>{"one", "two", "three", "four"}));

    ASSERT_TRUE(request_local_history_page(window, 1, 3).ok());  // end wins over start
    EXPECT_EQ(window.page_worker.page_request_id, 2u);
    EXPECT_EQ(raw_rows(take_answer()), (std::vector<std::string>{"one", "two"}));

    ASSERT_TRUE(request_local_history_page(window, 3, std::nullopt).ok());
    EXPECT_EQ(raw_rows(take_answer()), (std::vector<std::string>{"three", "four"}));

    ASSERT_TRUE(request_local_history_page(window, std::nullopt, std::nullopt).ok());
    EXPECT_EQ(std::get<LocalPage>(take_answer()).first_row_sequence, 1u);
}

TEST_F(LocalHistoryWindowTest, RefusedRequestKeepsTheWindowsTexts) {
    ASSERT_TRUE(request_local_history_page(window, std::nullopt, 5).ok());
    window.request_failure = "kept";
    // The refusal goes back to the caller as an error and leaves the stored text alone; an
    // accepted request is what clears it.
    EXPECT_EQ(request_local_history_page(window, std::nullopt, 5).error(),
              "Wait for the current local page worker to finish.");
    EXPECT_EQ(window.request_failure, "kept");
    (void)take_answer();
}

TEST_F(LocalHistoryWindowTest, ResetCancelsTheJobAndForgetsTheJournal) {
    ASSERT_TRUE(request_local_history_page(window, std::nullopt, 5).ok());
    // A copy of the shared flag, so the cancellation can be seen after the reset.
    auto cancel = window.page_worker.job->cancel;
    window.page_state = LocalHistoryPage{"text", {std::make_shared<const LogRecord>()}};
    window.page_pending = true;
    window.page_failure = "Local page request cancelled.";

    reset_local_history_state(window);

    EXPECT_TRUE(cancel->load());
    EXPECT_EQ(window.page_worker.page_request_id, 0u);
    EXPECT_FALSE(window.page_state.has_value());
    EXPECT_FALSE(window.history_source.has_value());
    EXPECT_FALSE(window.page_pending);
    EXPECT_FALSE(window.page_failure.has_value());
    // The job still occupies the slot here, yet the answer is about the journal, so that check
    // comes before the busy check.
    EXPECT_EQ(request_local_history_page(window, std::nullopt, 5).error(), kNoJournal);
    (void)take_answer();  // the job still answers, as a page or as cancelled
}

}  // namespace
}  // namespace morvel
