// The local history window's requests: which ones are acted on, the refusals with their
// texts, and the pages they ask for over a real journal file.
#include "app/session/local_history_requests.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "domain/journal/journal_samples.hpp"
#include "monitor_set_fixture.hpp"
#include "platform/temp_folder.hpp"

namespace morvel {
namespace {

using namespace std::chrono_literals;
using testing::sample_identity;
using testing::SampleJournal;
using testing::TempFolder;

// Monitor 1 with a capture journal of five lines, all committed, of which `records` became
// records; the history window state beside it.
struct World {
    World() {
        set.opened();
        journal.checkpoint()
            .block("one\ntwo\nthree\n")
            .checkpoint()
            .block("four\nfive\n")
            .checkpoint();
        testing::write_file(path, journal.bytes());
        MonitorSession& m = monitor();
        m.window_journal = make_journal_status();
        m.window_journal->with_lock([&](JournalStatusFields& f) {
            f.identity = sample_identity();
            f.journal_path = path;
            f.committed_position = Position{2, 24};
        });
        m.journal_first_id = 100;
        m.journal_record_count = 5;
    }
    MonitorSession& monitor() { return set.monitor(1); }

    void request(LocalHistoryRequestKind kind, std::uint64_t monitor_id = 1,
                 std::optional<std::uint64_t> id = {}) {
        open_local_history_window(window, set.manager,
                                  {kind, monitor_id, id.value_or(window.history_window_id)});
    }
    // Waits for the running job and installs its page as the frame's hand-off does.
    void finish_job() {
        ASSERT_TRUE(window.page_worker.job.has_value());
        LocalPageResult answer;
        ASSERT_EQ(window.page_worker.job->reply.recv_for(20s, answer), RecvStatus::Received);
        window.page_worker.job->worker.join();
        window.page_worker.job.reset();
        window.page_pending = false;
        LocalPage& page = std::get<LocalPage>(answer);
        LocalHistoryPage loaded;
        loaded.records = page.rows;
        loaded.page_first_sequence = page.first_row_sequence;
        loaded.next_sequence = page.next_page_sequence;
        loaded.reached_cutoff = !page.next_page_sequence && !page.reached_end;
        window.page_state = std::move(loaded);
    }
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        for (const auto& r : window.page_state->records)
            out.emplace_back(r->raw());
        return out;
    }

    testing::MonitorSetFixture set;
    TempFolder dir;
    std::filesystem::path path = dir / "capture.mvlraw";
    SampleJournal journal;
    LocalHistoryWindowState window;
};

class LocalHistoryRequestsTest : public ::testing::Test, public World {};

TEST_F(LocalHistoryRequestsTest, OpenPinsTheMonitorAndAsksForTheNewestPage) {
    monitor().journal_record_count = 4;  // the fifth line has not become a record yet
    request(LocalHistoryRequestKind::Open);
    EXPECT_TRUE(window.history_open);
    EXPECT_TRUE(window.history_visible);
    EXPECT_EQ(window.history_window_id, 1u);
    EXPECT_EQ(window.history_title, "Monitor 1");
    ASSERT_TRUE(window.history_source.has_value());
    EXPECT_EQ(window.history_source->line_limit, 4u);
    EXPECT_TRUE(window.page_pending);
    finish_job();
    EXPECT_EQ(rows(), (std::vector<std::string>{"one", "two", "three", "four"}));
    EXPECT_EQ(window.page_state->page_first_sequence, 1u);
    EXPECT_EQ(window.page_state->records.front()->id, 100u);
    EXPECT_FALSE(window.page_state->next_sequence);
    EXPECT_TRUE(window.page_state->reached_cutoff);  // stopped at the record count, not the end

    // A second open takes a new window id.
    request(LocalHistoryRequestKind::Open);
    EXPECT_EQ(window.history_window_id, 2u);
    finish_job();
}

TEST_F(LocalHistoryRequestsTest, PagingRequestsAndTheirRefusals) {
    request(LocalHistoryRequestKind::Open);
    // While the page is loading every request is refused with the same text.
    request(LocalHistoryRequestKind::FirstPage);
    EXPECT_EQ(local_history_failure_text(window), kHistoryPageBusyText);
    finish_job();
    EXPECT_FALSE(window.page_state->reached_cutoff);  // the reading reached the journal's end

    // The newest page starts at record 1: no older page, and no newer one.
    request(LocalHistoryRequestKind::PreviousPage);
    EXPECT_FALSE(window.page_pending);
    request(LocalHistoryRequestKind::NextPage);
    EXPECT_EQ(local_history_failure_text(window), kHistoryLastPageText);

    // A page from record 2 backward asks for the record before it; an accepted request
    // clears the failure text.
    window.page_state->page_first_sequence = 3;
    request(LocalHistoryRequestKind::PreviousPage);
    EXPECT_EQ(local_history_failure_text(window), std::nullopt);
    finish_job();
    EXPECT_EQ(rows(), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(window.page_state->next_sequence, 3u);

    request(LocalHistoryRequestKind::NextPage);
    finish_job();
    EXPECT_EQ(rows(), (std::vector<std::string>{"three", "four", "five"}));

    request(LocalHistoryRequestKind::FirstPage);
    finish_job();
    EXPECT_EQ(window.page_state->page_first_sequence, 1u);

    window.page_state.reset();
    request(LocalHistoryRequestKind::PreviousPage);
    EXPECT_EQ(local_history_failure_text(window), kHistoryLoadPageFirstText);
}

// "Journal history…" asked again while the page loads is refused because of that page; the
// refusal goes in the first frame that finds the page come after the window has shown it,
// while a refusal that tells a fact stays.
TEST_F(LocalHistoryRequestsTest, ABusyRefusalGoesOnceThePageItWaitedForHasCome) {
    request(LocalHistoryRequestKind::Open);
    request(LocalHistoryRequestKind::Open);
    ASSERT_EQ(local_history_failure_text(window), kHistoryPageBusyText);
    note_local_history_refusal_drawn(window);
    settle_local_history_refusal(window);
    EXPECT_EQ(local_history_failure_text(window), kHistoryPageBusyText);  // still loading

    finish_job();
    settle_local_history_refusal(window);
    EXPECT_EQ(local_history_failure_text(window), std::nullopt);

    // Refused again, and the page comes before the window is drawn: shown once all the same.
    request(LocalHistoryRequestKind::Open);
    request(LocalHistoryRequestKind::Open);
    ASSERT_EQ(local_history_failure_text(window), kHistoryPageBusyText);
    finish_job();
    settle_local_history_refusal(window);
    EXPECT_EQ(local_history_failure_text(window), kHistoryPageBusyText);
    note_local_history_refusal_drawn(window);
    settle_local_history_refusal(window);
    EXPECT_EQ(local_history_failure_text(window), std::nullopt);

    request(LocalHistoryRequestKind::NextPage);
    settle_local_history_refusal(window);
    EXPECT_EQ(local_history_failure_text(window), kHistoryLastPageText);
}

TEST_F(LocalHistoryRequestsTest, RequestsNamingAnotherWindowAreIgnoredWithoutAText) {
    request(LocalHistoryRequestKind::Open);
    finish_job();
    const std::vector<std::string> before = rows();
    for (LocalHistoryRequest other : {LocalHistoryRequest{LocalHistoryRequestKind::FirstPage, 1, 0},
                                      LocalHistoryRequest{LocalHistoryRequestKind::FirstPage, 2, 1},
                                      LocalHistoryRequest{LocalHistoryRequestKind::Close, 1, 7}}) {
        open_local_history_window(window, set.manager, other);
        EXPECT_TRUE(window.history_open);
        EXPECT_FALSE(window.page_pending);
        EXPECT_EQ(local_history_failure_text(window), std::nullopt);
        EXPECT_EQ(rows(), before);
    }
    request(LocalHistoryRequestKind::Close);
    EXPECT_FALSE(window.history_open);
    EXPECT_FALSE(window.page_state.has_value());
    EXPECT_FALSE(window.history_source.has_value());
}

// A refresh that finds the monitor on another journal lets go of the one shown, and the window
// stays to say so until it is closed.
TEST_F(LocalHistoryRequestsTest, RefreshGrowsWithTheCaptureAndSaysWhenItsJournalChanged) {
    monitor().journal_record_count = 2;
    request(LocalHistoryRequestKind::Open);
    finish_job();
    EXPECT_EQ(rows().size(), 2u);

    monitor().journal_record_count = 5;  // the capture went on
    request(LocalHistoryRequestKind::RefreshLatest);
    EXPECT_EQ(window.history_source->line_limit, 5u);
    finish_job();
    EXPECT_EQ(rows().size(), 5u);

    // A monitor whose journal window is gone cannot be refreshed; the view stays.
    SharedJournalStatus journal = std::exchange(monitor().window_journal, nullptr);
    request(LocalHistoryRequestKind::RefreshLatest);
    EXPECT_EQ(local_history_failure_text(window), kHistoryJournalUnavailableText);
    EXPECT_TRUE(window.history_open);
    EXPECT_FALSE(window.page_worker.job.has_value());
    monitor().window_journal = std::move(journal);

    // The monitor started a new capture journal.
    monitor().window_journal->with_lock(
        [](JournalStatusFields& f) { f.identity = sample_identity(9); });
    request(LocalHistoryRequestKind::RefreshLatest);
    EXPECT_TRUE(window.history_open);
    EXPECT_TRUE(window.history_visible);
    EXPECT_FALSE(window.history_source.has_value());
    EXPECT_FALSE(window.page_state.has_value());
    EXPECT_FALSE(window.page_pending);
    EXPECT_EQ(window.history_title, "Monitor 1");
    EXPECT_EQ(local_history_failure_text(window), kCaptureSourceChangedText);
    note_local_history_refusal_drawn(window);
    settle_local_history_refusal(window);
    EXPECT_EQ(local_history_failure_text(window), kCaptureSourceChangedText) << "it stays";

    request(LocalHistoryRequestKind::Close);
    EXPECT_FALSE(window.history_open);
    EXPECT_FALSE(window.history_visible);

    // Opened again, the window pins the new journal.
    request(LocalHistoryRequestKind::Open);
    ASSERT_TRUE(window.history_source.has_value());
    EXPECT_EQ(window.history_source->expected_identity, sample_identity(9));
    EXPECT_EQ(local_history_failure_text(window), std::nullopt);
    window.page_worker.job->worker.join();
}

// An open refused while no window shows a journal opens the window without one, to say why;
// only a closing application's refusal opens nothing.
TEST(LocalHistoryRequests, OpenRefusals) {
    struct Case {
        const char* name;
        std::function<void(World&)> arrange;
        std::uint64_t monitor_id;
        std::string text;
        bool shown;
        std::optional<std::string> title;
    };
    const std::vector<Case> cases = {
        {"no such monitor", [](auto&) {}, 9, kHistoryMonitorUnavailableText, true, std::nullopt},
        {"monitor closing", [](auto& t) { t.monitor().close_state = MonitorFinished{}; }, 1,
         kHistoryMonitorUnavailableText, true, std::nullopt},
        {"no journal", [](auto& t) { t.monitor().window_journal.reset(); }, 1,
         kHistoryNoJournalText, true, "Monitor 1"},
        {"ordinal exhausted",
         [](auto& t) {
             t.monitor().journal_record_count = std::numeric_limits<std::uint64_t>::max();
         },
         1, kHistoryOrdinalExhaustedText, true, "Monitor 1"},
        {"window ids exhausted",
         [](auto& t) { t.window.history_window_id = std::numeric_limits<std::uint64_t>::max(); }, 1,
         kHistoryWindowIdsExhaustedText, true, "Monitor 1"},
        {"application closing", [](auto& t) { t.set.manager.window_closing = true; }, 1,
         kHistoryApplicationClosingText, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World t;
        c.arrange(t);
        t.request(LocalHistoryRequestKind::Open, c.monitor_id);
        EXPECT_EQ(t.window.history_open, c.shown);
        EXPECT_EQ(t.window.history_visible, c.shown);
        EXPECT_FALSE(t.window.history_source.has_value());
        EXPECT_FALSE(t.window.page_worker.job.has_value());
        EXPECT_EQ(local_history_failure_text(t.window), c.text);
        note_local_history_refusal_drawn(t.window);
        EXPECT_EQ(t.window.request_failure_drawn, c.shown) << "drawn only by a shown window";
        if (!c.shown)
            continue;
        EXPECT_EQ(t.window.history_monitor_id, c.monitor_id);
        EXPECT_EQ(t.window.history_title, c.title);
        // The window's own requests reach it: Close closes it.
        t.request(LocalHistoryRequestKind::Close, c.monitor_id);
        EXPECT_FALSE(t.window.history_open);
    }

    // A refused open while a window shows a journal is said there; the journal stays.
    World t;
    t.request(LocalHistoryRequestKind::Open);
    t.finish_job();
    t.request(LocalHistoryRequestKind::Open, 9);
    EXPECT_EQ(local_history_failure_text(t.window), kHistoryMonitorUnavailableText);
    EXPECT_EQ(t.window.history_monitor_id, 1u);
    EXPECT_TRUE(t.window.history_source.has_value());
    EXPECT_TRUE(t.window.page_state.has_value());
}

TEST_F(LocalHistoryRequestsTest, TheFrameOpensForEachJournalHistoryActionThenTakesTheSlot) {
    std::vector<SessionAction> actions = {session_action::OpenLocalHistory{1}};
    carry_out_local_history_requests(window, set.manager, actions);
    EXPECT_TRUE(window.history_open);
    finish_job();

    window.request_slot =
        LocalHistoryRequest{LocalHistoryRequestKind::Close, 1, window.history_window_id};
    carry_out_local_history_requests(window, set.manager, {});
    EXPECT_FALSE(window.history_open);
    EXPECT_FALSE(window.request_slot.has_value());
}

// The operator closes the window while its page loads and asks for "Journal history…" again at
// once: the closed window's page is still being stopped, and no window shows a refusal, so the
// open waits for that page to end and then opens, rather than being refused unseen. A refusal
// said while no window was shown is not taken as drawn, and a window that opens starts without
// it.
TEST_F(LocalHistoryRequestsTest, AnOpenRightAfterACloseWaitsForTheClosedWindowsPage) {
    request(LocalHistoryRequestKind::Open);
    ASSERT_TRUE(window.page_worker.job.has_value());
    request(LocalHistoryRequestKind::Close);
    ASSERT_FALSE(window.history_open);
    ASSERT_TRUE(window.page_worker.job.has_value()) << "the closed window's page is stopping";

    request(LocalHistoryRequestKind::Open);
    EXPECT_EQ(local_history_failure_text(window), std::nullopt);
    EXPECT_FALSE(window.history_open);
    carry_out_deferred_local_history_open(window, set.manager);
    EXPECT_FALSE(window.history_open) << "the page has not been taken yet";

    // The frame takes the stopped page; the open goes on.
    window.page_worker.job->worker.join();
    window.page_worker.job.reset();
    carry_out_deferred_local_history_open(window, set.manager);
    EXPECT_TRUE(window.history_open);
    EXPECT_EQ(window.history_monitor_id, 1u);
    EXPECT_EQ(local_history_failure_text(window), std::nullopt);
    finish_job();
    EXPECT_EQ(rows().size(), 5u);

    // A refusal said while no window is shown stays undrawn; the next window starts without it.
    request(LocalHistoryRequestKind::Close);
    window.page_worker.job.reset();
    set.manager.window_closing = true;
    request(LocalHistoryRequestKind::Open);
    ASSERT_EQ(local_history_failure_text(window), kHistoryApplicationClosingText);
    note_local_history_refusal_drawn(window);
    EXPECT_FALSE(window.request_failure_drawn);
    set.manager.window_closing = false;
    request(LocalHistoryRequestKind::Open);
    EXPECT_TRUE(window.history_open);
    EXPECT_EQ(local_history_failure_text(window), std::nullopt);
    finish_job();
}

// The window is closed while its page loads, "Journal history…" is asked for another monitor,
// and that monitor closes before the stopped page has ended: the waited open is refused, and
// the window opens without a journal to say so. Close closes it; an open afterwards works.
TEST_F(LocalHistoryRequestsTest, AWaitedOpenRefusedLaterIsSaidInTheWindow) {
    std::uint64_t second = 0;
    {
        auto added = add_monitor_session(set.manager);
        ASSERT_TRUE(added.ok());
        second = *added;
    }
    request(LocalHistoryRequestKind::Open);
    request(LocalHistoryRequestKind::Close);
    ASSERT_TRUE(window.page_worker.job.has_value());
    request(LocalHistoryRequestKind::Open, second);
    ASSERT_EQ(window.deferred_open, second);

    set.monitor(second).close_state = MonitorFinished{};
    window.page_worker.job->worker.join();
    window.page_worker.job.reset();
    carry_out_deferred_local_history_open(window, set.manager);
    EXPECT_TRUE(window.history_open);
    EXPECT_TRUE(window.history_visible);
    EXPECT_FALSE(window.history_source.has_value());
    EXPECT_EQ(window.history_monitor_id, second);
    EXPECT_EQ(local_history_failure_text(window), kHistoryMonitorUnavailableText);
    note_local_history_refusal_drawn(window);
    EXPECT_TRUE(window.request_failure_drawn);

    request(LocalHistoryRequestKind::Close, second);
    EXPECT_FALSE(window.history_open);
    request(LocalHistoryRequestKind::Open);
    EXPECT_TRUE(window.history_open);
    EXPECT_EQ(window.history_monitor_id, 1u);
    EXPECT_EQ(local_history_failure_text(window), std::nullopt);
    finish_job();
    EXPECT_EQ(rows().size(), 5u);
}

// While the window that let go of its journal still stops that journal's page, "Journal
// history…" waits for the page to end instead of being refused as busy, and then opens.
TEST_F(LocalHistoryRequestsTest, AnOpenFromTheWindowWithoutAJournalWaitsForItsStoppingPage) {
    request(LocalHistoryRequestKind::Open);
    ASSERT_TRUE(window.page_worker.job.has_value());
    show_local_history_without_source(window, kCaptureSourceChangedText);
    request(LocalHistoryRequestKind::Open);
    EXPECT_EQ(local_history_failure_text(window), kCaptureSourceChangedText);
    EXPECT_EQ(window.deferred_open, 1u);

    window.page_worker.job->worker.join();
    window.page_worker.job.reset();
    carry_out_deferred_local_history_open(window, set.manager);
    EXPECT_TRUE(window.history_source.has_value());
    EXPECT_EQ(local_history_failure_text(window), std::nullopt);
    finish_job();
}

}  // namespace
}  // namespace morvel
