/*
 * Drives the close of a monitor one check at a time, passing in the time so that the 10-second
 * limit is tested without waiting. With nothing left to do, a session goes from Draining to
 * Finalizing to Finished, one state per call. Running work holds it where it is until the limit,
 * warnings or the limit turn it to Blocked, and unsaved history leads to AwaitingDiscard. The
 * tests set the session's fields directly in place of the capture, file and autosave workers; only
 * the search worker runs on a real thread.
 */
#include "app/session/monitors/monitor_close_check.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

#include "app/session/monitors/background_search.hpp"
#include "app/session/search/background_search_worker.hpp"

namespace morvel {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using namespace std::chrono_literals;

// Shared start of each timed close here, so a check at kStart + x sees x as the time elapsed.
const platform::MonotonicTime kStart{seconds(100)};

MonitorSession closing_monitor() {
    MonitorSession monitor;
    monitor.id = 1;
    monitor.close_state = MonitorDraining{kStart};
    return monitor;
}

// Waits, with a deadline instead of a pause, until `done` holds.
bool close_check_eventually(const std::function<bool()>& done) {
    // The 20 seconds only bound a failing run; a condition that holds returns at once.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// The names are picked by variant index, so their order must match the alternatives of
// MonitorCloseState. A state added or moved there must be added or moved here too.
const char* state_name(const MonitorCloseState& state) {
    constexpr const char* kNames[] = {"Open",    "Draining",        "Finalizing",
                                      "Blocked", "AwaitingDiscard", "Finished"};
    return kNames[state.index()];
}

// Returns a marker for other states, so a wrong state shows up as a text mismatch.
std::string blocked_text(const MonitorCloseState& state) {
    const auto* blocked = std::get_if<MonitorBlocked>(&state);
    return blocked ? blocked->warnings : std::string("(not blocked)");
}

// One check from a given state: where it goes, and the text of Blocked.
struct Transition {
    const char* name;
    MonitorCloseState from;
    std::function<void(MonitorSession&)> setup;
    platform::MonotonicTime now;
    // The expected state, spelled as state_name gives it.
    const char* to;
    std::string text;  // for Blocked
};

TEST(CheckMonitorClose, EveryTransitionOfOneCheck) {
    const auto nothing = [](MonitorSession&) {};
    // An engaged capture_drain is what the check takes for a capture still running; nothing has to
    // run behind it.
    const auto capture_running = [](MonitorSession& m) { m.capture_drain.emplace(); };
    const auto unsaved_history = [](MonitorSession& m) {
        m.unsaved_history = true;
        m.retained.push_back(std::make_shared<const LogRecord>());
    };
    const auto file_work_running = [](MonitorSession& m) {
        // Only the receiving end is kept. The sender dies with the temporary pair, so no reply can
        // come and the file work stays outstanding.
        m.file_work.emplace(make_channel<SessionSaveReply>(1).second);
    };
    const auto file_work_failed = [](MonitorSession& m) { m.file_work_error = "Save failed."; };
    const auto pending_command = [](MonitorSession& m) { m.pending_command = AutosaveShutdown{}; };
    // One millisecond on either side of the decision: 9999 ms still waits, 10000 ms blocks.
    const platform::MonotonicTime just_before = kStart + milliseconds(9999);
    const platform::MonotonicTime at_limit = kStart + milliseconds(10000);

    // Rows differ in one condition where possible. Open and Finished ignore running work and
    // failures, and a warning blocks at once, even at kStart. Blocked and AwaitingDiscard have no
    // time limit: at 10 seconds without warnings both stay as they are, and Blocked keeps its
    // older text.
    const Transition table[] = {
        {"open stays", MonitorOpen{}, capture_running, kStart, "Open", ""},
        {"finished stays", MonitorFinished{}, file_work_failed, kStart, "Finished", ""},
        {"draining waits for the capture", MonitorDraining{kStart}, capture_running, just_before,
         "Draining", ""},
        {"draining to finalizing", MonitorDraining{kStart}, nothing, kStart, "Finalizing", ""},
        {"draining at the limit", MonitorDraining{kStart}, capture_running, at_limit, "Blocked",
         kShutdownIncompleteText},
        {"draining with a warning", MonitorDraining{kStart}, file_work_failed, kStart, "Blocked",
         "Save failed."},
        {"finalizing to finished", MonitorFinalizing{kStart}, nothing, kStart, "Finished", ""},
        {"finalizing to awaiting the decision", MonitorFinalizing{kStart}, unsaved_history, kStart,
         "AwaitingDiscard", ""},
        {"finalizing waits for file work", MonitorFinalizing{kStart}, file_work_running,
         just_before, "Finalizing", ""},
        {"finalizing waits for autosave", MonitorFinalizing{kStart}, pending_command, just_before,
         "Finalizing", ""},
        {"finalizing at the limit", MonitorFinalizing{kStart}, file_work_running, at_limit,
         "Blocked", kShutdownIncompleteText},
        {"blocked takes the newer text", MonitorBlocked{"older"}, file_work_failed, kStart,
         "Blocked", "Save failed."},
        {"blocked without warnings stays", MonitorBlocked{"older"}, nothing, at_limit, "Blocked",
         "older"},
        {"awaiting the decision without warnings", MonitorAwaitingDiscard{}, unsaved_history,
         at_limit, "AwaitingDiscard", ""},
        {"awaiting the decision with a warning", MonitorAwaitingDiscard{}, file_work_failed, kStart,
         "Blocked", "Save failed."},
    };
    for (const Transition& row : table) {
        SCOPED_TRACE(row.name);
        // A fresh session per row keeps one row's setup from leaking into the next.
        MonitorSession monitor;
        monitor.close_state = row.from;
        row.setup(monitor);
        check_monitor_close(monitor, row.now);
        EXPECT_STREQ(state_name(monitor.close_state), row.to);
        // The string_view makes this a comparison of characters; two `const char*` would compare
        // addresses. Text is checked for Blocked alone, the one state that carries it.
        if (std::string_view(row.to) == "Blocked") {
            EXPECT_EQ(blocked_text(monitor.close_state), row.text);
        }
    }
}

TEST(CheckMonitorClose, WithNothingRunningClosesInTwoChecks) {
    MonitorSession monitor = closing_monitor();
    check_monitor_close(monitor, kStart);
    ASSERT_TRUE(std::holds_alternative<MonitorFinalizing>(monitor.close_state));
    EXPECT_EQ(std::get<MonitorFinalizing>(monitor.close_state).started, kStart);
    // There is no autosave link to shut down, so autosave counts as finished on entering
    // Finalizing, and the next check can end the close.
    EXPECT_TRUE(monitor.autosave_finished);
    check_monitor_close(monitor, kStart);
    EXPECT_TRUE(std::holds_alternative<MonitorFinished>(monitor.close_state));
    // A minute is far past the limit, yet a finished close is not turned into a blocked one.
    check_monitor_close(monitor, kStart + seconds(60));  // Finished stays
    EXPECT_TRUE(std::holds_alternative<MonitorFinished>(monitor.close_state));
}

TEST(CheckMonitorClose, UnsavedRetainedHistoryAwaitsTheDiscardDecision) {
    MonitorSession monitor = closing_monitor();
    monitor.unsaved_history = true;
    monitor.retained.push_back(std::make_shared<const LogRecord>());
    // The first check only leaves Draining; unsaved history is not a warning and matters in the
    // second, when Finalizing would otherwise finish.
    check_monitor_close(monitor, kStart);
    check_monitor_close(monitor, kStart);
    EXPECT_TRUE(std::holds_alternative<MonitorAwaitingDiscard>(monitor.close_state));
}

// A capture that never stops blocks the close exactly when 10 seconds have passed.
TEST(CheckMonitorClose, TheTenSecondLimitBlocksExactlyAtTenSeconds) {
    MonitorSession monitor = closing_monitor();
    monitor.capture_drain.emplace();
    check_monitor_close(monitor, kStart + milliseconds(9999));
    EXPECT_TRUE(std::holds_alternative<MonitorDraining>(monitor.close_state));
    // The limit is inclusive, so the check at exactly 10 seconds already blocks.
    check_monitor_close(monitor, kStart + seconds(10));
    ASSERT_TRUE(std::holds_alternative<MonitorBlocked>(monitor.close_state));
    EXPECT_EQ(std::get<MonitorBlocked>(monitor.close_state).warnings, kShutdownIncompleteText);
    // An empty warning list never unblocks.
    monitor.capture_drain.reset();
    check_monitor_close(monitor, kStart + seconds(11));
    EXPECT_TRUE(std::holds_alternative<MonitorBlocked>(monitor.close_state));
}

TEST(CheckMonitorClose, WarningsAreJoinedInOrderWithABlankLine) {
    MonitorSession monitor = closing_monitor();
    monitor.capture_drain.emplace();
    // Each field set from here on feeds one warning. The notice contributes its first string, and
    // the expected text below fixes the order: capture notice, capture drain, autosave, file work,
    // journal.
    monitor.capture_notice = SessionNotice{"Capture queue full.", "Capture stopped", true};
    // In the table a running drain alone gives no warning before the limit; here, with the capture
    // also marked stopped, its own text joins the list.
    monitor.capture_stopped = true;
    // One unsaved payload, even a default one, is enough for the general autosave text.
    monitor.unsaved_payloads.emplace_back();
    monitor.file_work_error = "Could not write the session file.";
    monitor.journal_status = make_journal_status();
    record_journal_failure(*monitor.journal_status, "Raw storage failed.");
    // No time has passed, so the shutdown-incomplete text is absent and the state is Blocked
    // through the warnings alone.
    check_monitor_close(monitor, kStart);
    ASSERT_TRUE(std::holds_alternative<MonitorBlocked>(monitor.close_state));
    EXPECT_EQ(std::get<MonitorBlocked>(monitor.close_state).warnings,
              std::string("Capture queue full.\n\n") + kCaptureDrainIncompleteText + "\n\n" +
                  kAutosaveIncompleteText +
                  "\n\nCould not write the session file.\n\nRaw storage failed.");
    monitor.file_work_error.reset();
    monitor.journal_status.reset();

    // A standing autosave notice replaces the general autosave text; a later list replaces
    // the text of Blocked.
    monitor.capture_drain.reset();
    // The unsaved payload is still there, so without this notice the general text would be due.
    // The capture notice is not cleared either, yet it no longer appears once the drain is gone.
    monitor.autosave_notice = SessionNotice{"Autosave failed: disk full.", "Autosave", true};
    check_monitor_close(monitor, kStart);
    EXPECT_EQ(std::get<MonitorBlocked>(monitor.close_state).warnings,
              "Autosave failed: disk full.");
}

TEST(CheckMonitorClose, UnsavedPayloadsKeepFinalizingFromFinishing) {
    MonitorSession monitor = closing_monitor();
    monitor.close_state = MonitorFinalizing{kStart};
    // The flag alone, with no payload stored, gives the general autosave text and blocks before
    // the limit.
    monitor.autosave_blocked = true;
    check_monitor_close(monitor, kStart);
    ASSERT_TRUE(std::holds_alternative<MonitorBlocked>(monitor.close_state));
    EXPECT_EQ(std::get<MonitorBlocked>(monitor.close_state).warnings, kAutosaveIncompleteText);
}

// Once the capture is gone the autosave worker is told to shut down, once.
TEST(CheckMonitorClose, FinalizingSendsTheAutosaveWorkerItsShutdown) {
    MonitorSession monitor = closing_monitor();
    // The test keeps the worker's end of the command channel, so it can see exactly what the check
    // sends.
    auto [commands, worker_side] = make_channel<AutosaveCommand>(4);
    // `replies_tx` stays in scope for the whole test, so the reply channel is not closed from the
    // worker's side.
    auto [replies_tx, replies] = make_channel<AutosaveReply>(4);
    monitor.autosave_link.emplace(
        AutosaveLink{std::move(commands), std::move(replies), WorkerHandle<void>{}});
    monitor.autosave_active = true;

    check_monitor_close(monitor, kStart);
    ASSERT_TRUE(std::holds_alternative<MonitorFinalizing>(monitor.close_state));
    EXPECT_TRUE(monitor.autosave_shutdown_requested);
    EXPECT_TRUE(monitor.autosave_finalize_pending);
    EXPECT_FALSE(monitor.autosave_active);
    // The shutdown has been requested but the link still stands, so autosave is not finished yet,
    // unlike in a session without a link.
    EXPECT_FALSE(monitor.autosave_finished);
    std::optional<AutosaveCommand> sent = worker_side.try_recv();
    ASSERT_TRUE(sent.has_value());
    EXPECT_TRUE(std::holds_alternative<AutosaveShutdown>(*sent));

    // The link still stands: finalizing waits, and nothing is sent again.
    check_monitor_close(monitor, kStart + seconds(1));
    EXPECT_TRUE(std::holds_alternative<MonitorFinalizing>(monitor.close_state));
    EXPECT_FALSE(worker_side.try_recv().has_value());

    // The pump released the link after the worker's answer.
    monitor.autosave_link.reset();
    // Dropping the link is the only change since the last check, so it alone was holding the close
    // back.
    check_monitor_close(monitor, kStart + seconds(2));
    EXPECT_TRUE(std::holds_alternative<MonitorFinished>(monitor.close_state));
}

// The close waits for the search worker's thread to end, then releases it.
TEST(CheckMonitorClose, FinalizingWaitsForTheSearchWorkerAndReleasesIt) {
    std::promise<void> gate;
    // A shared future can be copied into the lambdas, which std::function requires, and waited on
    // from the worker thread.
    std::shared_future<void> opened = gate.get_future().share();
    // Starts a real thread under the given name but holds it at the gate before its body, so the
    // worker cannot end until the test allows it.
    platform::SpawnThread held = [opened](std::string name, std::function<void()> body) {
        return platform::spawn_thread(std::move(name), [opened, body = std::move(body)] {
            opened.wait();
            body();
        });
    };
    Result<SearchWorker, std::string> started = spawn_background_search(held);
    ASSERT_TRUE(started.ok());

    MonitorSession monitor = closing_monitor();
    monitor.search_worker.emplace(std::move(*started));
    // The stop is only a request here: the thread is still at the gate, so thread_ended() cannot
    // hold yet.
    stop_background_search(monitor);  // as the start of the close does

    // Two checks would finish a session with nothing running; this one must still be Finalizing
    // and must keep its worker.
    check_monitor_close(monitor, kStart);
    check_monitor_close(monitor, kStart + seconds(1));
    EXPECT_TRUE(std::holds_alternative<MonitorFinalizing>(monitor.close_state));
    EXPECT_TRUE(monitor.search_worker.has_value());

    gate.set_value();
    // No check runs during this wait, so search_worker is still engaged when the lambda
    // dereferences it. Waiting for the thread's end first makes the next check certain to find it
    // over.
    ASSERT_TRUE(close_check_eventually([&] { return monitor.search_worker->thread_ended(); }));
    // The made-up time is only 2 seconds in, however long the real wait took, so the limit cannot
    // interfere.
    check_monitor_close(monitor, kStart + seconds(2));
    EXPECT_TRUE(std::holds_alternative<MonitorFinished>(monitor.close_state));
    EXPECT_FALSE(monitor.search_worker.has_value());
}

}  // namespace
}  // namespace morvel
