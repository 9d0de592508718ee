// The frame's hand-off of local history pages: the window's view stays while its journal is
// the same (also as it grows), lets go of it and says so when the capture source changed, and
// a finished page job is installed, refused or dropped.
#include "app/shell/local_history_handoff.hpp"

#include <gtest/gtest.h>

#include "app/session/local_history_requests.hpp"

#include "startup_fixtures.hpp"

namespace morvel {
namespace {

using testing::run_frame;

// Two identities built here differ only in their epoch, so any difference the code sees between
// identity(1) and identity(2) comes from the epoch alone.
JournalIdentity identity(std::uint64_t epoch) {
    JournalIdentity id;
    id.recording[0] = 1;
    id.stream[0] = 2;
    id.epoch = epoch;
    return id;
}

// An application whose local history window is already open on its first monitor's journal. The
// window's source equals what current() gives, so a frame has nothing to let go of until a test
// changes the journal, the monitor or the application.
struct HandoffFixture {
    std::unique_ptr<AppState> app;
    // Points into the monitor list that app owns, so it is good only while that list keeps its
    // first element in place.
    MonitorSession* monitor = nullptr;

    HandoffFixture() {
        auto [sender, receiver] = make_channel<UpdateHandoff>(1);
        app = create_app_state(std::move(sender), testing::startup_without_folders());
        monitor = &app->monitor_set.monitors.front();
        monitor->window_journal = make_journal_status();
        // The journal, the first id and the record count must all be set before current() is
        // called below, because the snapshot is made from these three.
        set_journal(identity(1), "/data/captures/a.mvlraw", 100);
        monitor->journal_first_id = 7;
        monitor->journal_record_count = 3;
        LocalHistoryWindowState& window = app->local_history;
        window.history_open = true;
        window.history_visible = true;
        window.history_window_id = 1;
        window.history_monitor_id = monitor->id;
        window.history_title = monitor->title;
        window.history_source = current();
    }
    // The three fields change under one lock, so a reader never sees a new identity beside an old
    // path or length. The same identity and path with a larger byte count is how the tests let a
    // journal grow.
    void set_journal(JournalIdentity id, const char* path, std::uint64_t committed_bytes) {
        monitor->window_journal->with_lock([&](JournalStatusFields& f) {
            f.identity = id;
            f.journal_path = path;
            f.committed_position.bytes = committed_bytes;
        });
    }
    // The snapshot is dereferenced unchecked, so the monitor must have a journal that a snapshot
    // can be taken of.
    LocalHistorySource current() const {
        return *committed_journal_snapshot(monitor->window_journal, monitor->journal_first_id,
                                           monitor->journal_record_count);
    }
    // A finished page job answering `result`, under the window's latest request number.
    void finished_job(std::optional<LocalPageResult> result, bool cancelled = false) {
        LocalHistoryWindowState& window = app->local_history;
        auto [sender, receiver] = make_channel<LocalPageResult>(1);
        // Without a result the channel is closed empty, which is how a worker that died without an
        // answer looks to the frame.
        if (result)
            sender.try_send(std::move(*result));
        sender.reset();
        LocalPageJob job;
        job.reply = std::move(receiver);
        // The flag is set before the frame looks at the job, so a job can carry a good page and
        // still count as cancelled.
        job.cancel = std::make_shared<std::atomic<bool>>(cancelled);
        job.request_id = ++window.page_worker.page_request_id;
        window.page_worker.job = std::move(job);
        // Marks the window as waiting for this page. Without it the frame takes the job and drops
        // its page.
        window.page_pending = true;
    }
    // Whether a page is accepted depends on the source it carries, so callers pass the window's
    // own snapshot, an older one or a foreign one. The single record only keeps the page from
    // being empty.
    LocalPage page_of(LocalHistorySource source) const {
        LocalPage page;
        page.page_source = std::move(source);
        page.rows.push_back(std::make_shared<const LogRecord>());
        return page;
    }
};

// The window after its journal is let go of: shown, with neither journal nor page nor a page
// waited for, saying why.
void expect_shown_without_journal(const LocalHistoryWindowState& window, const std::string& text) {
    EXPECT_TRUE(window.history_open);
    EXPECT_TRUE(window.history_visible);
    EXPECT_FALSE(window.history_source.has_value());
    EXPECT_FALSE(window.page_state.has_value());
    EXPECT_FALSE(window.page_pending);
    EXPECT_EQ(local_history_failure_text(window), text);
}

TEST(LocalHistoryHandoff, AGrowingJournalKeepsTheViewAndANewIdentityIsSaidInIt) {
    HandoffFixture f;
    // Only the committed length differs from the fixture's, 4096 bytes instead of 100, so the
    // window must keep its source.
    f.set_journal(identity(1), "/data/captures/a.mvlraw", 4096);  // the capture wrote on
    run_frame(*f.app);
    EXPECT_TRUE(f.app->local_history.history_source.has_value());
    EXPECT_EQ(local_history_failure_text(f.app->local_history), std::nullopt);

    // Reconnected (new epoch) while a page of the old journal loads and an earlier refusal
    // is on show: the page is stopped and dropped, and the window says why it let go.
    f.app->local_history.page_state = LocalHistoryPage{};
    // This older text must give way: the window is expected to show the source change and not the
    // refusal.
    f.app->local_history.request_failure = kHistoryLastPageText;
    // The page is made before the journal changes, while current() still answers with epoch 1.
    // Made after the next line, it would belong to the new journal and test something else.
    f.finished_job(LocalPageResult(f.page_of(f.current())));
    // Path and length stay as they were, so the new epoch alone makes the window let go.
    f.set_journal(identity(2), "/data/captures/a.mvlraw", 4096);
    run_frame(*f.app);
    const LocalHistoryWindowState& window = f.app->local_history;
    expect_shown_without_journal(window, kCaptureSourceChangedText);
    EXPECT_FALSE(window.page_worker.job.has_value()) << "the stopped job was taken";
    EXPECT_EQ(window.history_title, "Monitor 1");

    // It stays until closed.
    run_frame(*f.app);
    expect_shown_without_journal(window, kCaptureSourceChangedText);
    // The request names the monitor and the window it is meant for. It is taken in the next frame,
    // which hides the window as well as closing it.
    f.app->local_history.request_slot = LocalHistoryRequest{
        LocalHistoryRequestKind::Close, window.history_monitor_id, window.history_window_id};
    run_frame(*f.app);
    EXPECT_FALSE(window.history_open);
    EXPECT_FALSE(window.history_visible);
}

TEST(LocalHistoryHandoff, AClosingMonitorIsSaidInTheWindowAndAClosingApplicationClosesIt) {
    HandoffFixture f;
    // The journal is untouched here: a monitor that has begun to close is reason enough to let go
    // of it.
    f.monitor->close_state = MonitorDraining{};
    run_frame(*f.app);
    expect_shown_without_journal(f.app->local_history, kCaptureSourceChangedText);

    HandoffFixture closing;
    // When the whole application closes, the window goes too, and no failure text is left behind
    // for a window nobody will see.
    closing.app->monitor_set.window_closing = true;
    run_frame(*closing.app);
    EXPECT_FALSE(closing.app->local_history.history_open);
    EXPECT_FALSE(closing.app->local_history.history_source.has_value());
    EXPECT_FALSE(closing.app->local_history.page_failure.has_value());
}

// Each case leaves a finished job in the window and runs one frame. The job is taken and the wait
// ends in all of them; what differs is whether a page is installed and which failure text is set.
TEST(LocalHistoryHandoff, FinishedJobsAreInstalledRefusedOrReported) {
    struct Case {
        const char* name;
        std::function<void(HandoffFixture&)> job;
        bool installed;
        std::optional<std::string> failure;
    };
    const Case cases[] = {
        {"page of the shown journal",
         [](HandoffFixture& f) { f.finished_job(LocalPageResult(f.page_of(f.current()))); }, true,
         std::nullopt},
        {"page of the shown journal, grown since",
         [](HandoffFixture& f) {
             // Taken at 100 committed bytes, before the journal grows to 8192. The page is still
             // installed, so the lengths need not agree.
             LocalHistorySource older = f.current();
             f.set_journal(identity(1), "/data/captures/a.mvlraw", 8192);
             f.finished_job(LocalPageResult(f.page_of(older)));
         },
         true, std::nullopt},
        {"page of another snapshot",
         [](HandoffFixture& f) {
             // Only the identity is changed, to epoch 9 against the window's 1, and that is enough
             // for the page to be refused.
             LocalHistorySource other = f.current();
             other.expected_identity = identity(9);
             f.finished_job(LocalPageResult(f.page_of(other)));
         },
         false, kPageOfOtherSnapshotText},
        {"failure text",
         [](HandoffFixture& f) { f.finished_job(LocalPageResult(std::string("Bad."))); }, false,
         "Bad."},
        {"cancelled",
         [](HandoffFixture& f) { f.finished_job(LocalPageResult(f.page_of(f.current())), true); },
         false, kLocalPageCancelledOutcomeText},
        {"worker lost", [](HandoffFixture& f) { f.finished_job(std::nullopt); }, false,
         kLocalPageWorkerLostText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandoffFixture f;
        c.job(f);
        run_frame(*f.app);
        const LocalHistoryWindowState& window = f.app->local_history;
        EXPECT_FALSE(window.page_worker.job.has_value());
        EXPECT_FALSE(window.page_pending);
        EXPECT_EQ(window.page_state.has_value(), c.installed);
        EXPECT_EQ(window.page_failure, c.failure);
    }
}

TEST(LocalHistoryHandoff, APageNoLongerWaitedForIsDroppedSilently) {
    HandoffFixture f;
    f.finished_job(LocalPageResult(f.page_of(f.current())));
    // Must come after finished_job(), which sets the flag. The page itself would fit the window,
    // so only the ended wait explains why it is dropped.
    f.app->local_history.page_pending = false;
    run_frame(*f.app);
    EXPECT_FALSE(f.app->local_history.page_worker.job.has_value());
    EXPECT_FALSE(f.app->local_history.page_state.has_value());
    EXPECT_FALSE(f.app->local_history.page_failure.has_value());
}

// A close asked while a page job still runs is cancelled in the frame's first step.
TEST(LocalHistoryHandoff, ARunningPageJobHoldsTheClose) {
    HandoffFixture f;
    // The sender stays in scope to the end of the test, so the channel is open and empty and the
    // job does not look like one whose worker was lost.
    auto [sender, receiver] = make_channel<LocalPageResult>(1);
    LocalPageJob job;
    job.reply = std::move(receiver);
    job.cancel = std::make_shared<std::atomic<bool>>(false);
    // The thread reads this by reference, so it has to be joined before the variable goes out of
    // scope; the join below does that.
    std::atomic<bool> release{false};
    auto thread = spawn_worker("morvel-local-page", [&release] {
        while (!release.load())
            std::this_thread::yield();
    });
    ASSERT_TRUE(thread.ok());
    job.worker = std::move(*thread);
    f.app->local_history.page_worker.job = std::move(job);
    EXPECT_TRUE(run_frame(*f.app, FrameInput{true}).requests.cancel_close);
    // With the monitor finished, the page job is the only thing left that can hold back the close.
    f.app->monitor_set.monitors.front().close_state = MonitorFinished{};
    EXPECT_FALSE(run_frame(*f.app).requests.close);  // the page job still runs
    release = true;
    // Joining makes sure that the thread has ended before the last frame looks. The job itself
    // stays in the window, so a finished worker no longer holds the close.
    f.app->local_history.page_worker.job->worker.join();
    EXPECT_TRUE(run_frame(*f.app).requests.close);
}

}  // namespace
}  // namespace morvel
