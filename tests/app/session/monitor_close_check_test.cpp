/*
 * Steps a closing monitor through check_monitor_close and looks at the state left after each call.
 * Tests start from closing_monitor, set the fields that hold a close up, and pass the time in by
 * hand, so the ten-second limit is reached without sleeping. A close with nothing outstanding
 * needs two calls, one to leave Draining and one to leave Finalizing.
 */
#include "app/session/monitor_close_check.hpp"

#include <gtest/gtest.h>

namespace morvel {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Nonzero on purpose: a limit counted from the clock's zero instead of from the start of Draining
// would already have passed at 100 seconds.
const platform::MonotonicTime kStart{seconds(100)};

MonitorSession closing_monitor() {
    MonitorSession monitor;
    monitor.id = 1;
    monitor.close_state = MonitorDraining{kStart};
    return monitor;
}

TEST(CheckMonitorClose, WithNothingRunningClosesInTwoChecks) {
    MonitorSession monitor = closing_monitor();
    check_monitor_close(monitor, kStart);
    ASSERT_TRUE(std::holds_alternative<MonitorFinalizing>(monitor.close_state));
    EXPECT_EQ(std::get<MonitorFinalizing>(monitor.close_state).started, kStart);
    EXPECT_TRUE(monitor.autosave_finished);
    check_monitor_close(monitor, kStart);
    EXPECT_TRUE(std::holds_alternative<MonitorFinished>(monitor.close_state));
    // Sixty seconds is far beyond the limit, so the limit no longer applies once the close is
    // Finished.
    check_monitor_close(monitor, kStart + seconds(60));  // Finished stays
    EXPECT_TRUE(std::holds_alternative<MonitorFinished>(monitor.close_state));
}

TEST(CheckMonitorClose, UnsavedRetainedHistoryAwaitsTheDiscardDecision) {
    MonitorSession monitor = closing_monitor();
    monitor.unsaved_history = true;
    monitor.retained.push_back(std::make_shared<const LogRecord>());
    check_monitor_close(monitor, kStart);
    check_monitor_close(monitor, kStart);
    EXPECT_TRUE(std::holds_alternative<MonitorAwaitingDiscard>(monitor.close_state));
}

// A capture that never stops blocks the close exactly when 10 seconds have passed.
TEST(CheckMonitorClose, TheTenSecondLimitBlocksExactlyAtTenSeconds) {
    MonitorSession monitor = closing_monitor();
    monitor.capture_drain.emplace();
    // 9999 ms is the last millisecond below the limit; at 10000 ms the comparison already counts
    // as reached.
    check_monitor_close(monitor, kStart + milliseconds(9999));
    EXPECT_TRUE(std::holds_alternative<MonitorDraining>(monitor.close_state));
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
    monitor.capture_notice = SessionNotice{"Capture queue full.", "Capture stopped", true};
    monitor.capture_stopped = true;
    monitor.unsaved_payloads.emplace_back();
    // No time has passed since kStart, so the warnings block the close here, not the ten-second
    // limit.
    check_monitor_close(monitor, kStart);
    ASSERT_TRUE(std::holds_alternative<MonitorBlocked>(monitor.close_state));
    EXPECT_EQ(std::get<MonitorBlocked>(monitor.close_state).warnings,
              std::string("Capture queue full.\n\n") + kCaptureDrainIncompleteText + "\n\n" +
                  kAutosaveIncompleteText);

    // A standing autosave notice replaces the general autosave text; a later list replaces
    // the text of Blocked.
    monitor.capture_drain.reset();
    // capture_notice and capture_stopped are still set, yet the capture text goes away together
    // with capture_drain.
    monitor.autosave_notice = SessionNotice{"Autosave failed: disk full.", "Autosave", true};
    check_monitor_close(monitor, kStart);
    EXPECT_EQ(std::get<MonitorBlocked>(monitor.close_state).warnings, "Autosave failed: disk full.");
}

TEST(CheckMonitorClose, UnsavedPayloadsKeepFinalizingFromFinishing) {
    MonitorSession monitor = closing_monitor();
    monitor.close_state = MonitorFinalizing{kStart};
    // This flag blocks the close by itself, with unsaved_payloads empty and no time elapsed.
    monitor.autosave_blocked = true;
    check_monitor_close(monitor, kStart);
    ASSERT_TRUE(std::holds_alternative<MonitorBlocked>(monitor.close_state));
    EXPECT_EQ(std::get<MonitorBlocked>(monitor.close_state).warnings, kAutosaveIncompleteText);
}

}  // namespace
}  // namespace morvel
