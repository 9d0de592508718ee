/*
 * Checks the two guards around a capture: the test a monitor must pass before one starts, and the
 * request that stops one. The start check goes through its conditions in a fixed order and leaves
 * the first failure as an error notice on the monitor. The stop request ends the connection at
 * once but leaves the capture link in place, and that link in turn makes the start check refuse
 * until it is gone.
 */
#include "app/session/monitors/monitor_guards.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace morvel {
namespace {

// Holds just enough to pass the start check, so each case fails only through what it changes.
MonitorSession ready_monitor() {
    MonitorSession monitor;
    monitor.id = 1;
    monitor.port_name = "COM3";
    return monitor;
}

TEST(MonitorGuards, TheFirstFailedCheckRefusesTheCapture) {
    struct Case {
        const char* name;
        std::function<void(MonitorSession&)> change;
        const char* title;
        const char* text;
    };
    // Four different states give this same text, so the user sees one message whichever part of
    // the previous capture is still unfinished.
    const char* busy = "Wait for the previous connection to finish disconnecting.";
    // Rows that break several conditions pin the order. The first has a shared recording, no port
    // and no connection id, yet only the read-only notice may appear; a later one shows that a
    // missing port is reported before exhausted ids.
    const Case cases[] = {
        {"read-only before everything else",
         [](MonitorSession& m) {
             m.source_kind = MonitorSourceKind::SharedRecording;
             m.port_name.clear();
             m.next_connection_id.reset();
         },
         "Read-only recording",
         "Remote recordings are read-only; connect devices from a local monitor."},
        {"unacknowledged storage failure",
         [](MonitorSession& m) {
             m.journal_status = make_journal_status();
             record_journal_failure(*m.journal_status, "disk full");
         },
         "Raw recovery required",
         "Resolve the raw capture storage failure before starting another recording. Unsaved "
         "original bytes remain owned by this session."},
        {"capture link still present", [](MonitorSession& m) { m.capture_drain.emplace(); },
         "Connection busy", busy},
        {"closing", [](MonitorSession& m) { m.close_state = MonitorFinalizing{}; },
         "Connection busy", busy},
        {"autosave finalizing", [](MonitorSession& m) { m.autosave_finalize_pending = true; },
         "Connection busy", busy},
        {"stopped by the pump", [](MonitorSession& m) { m.capture_stopped = true; },
         "Connection busy", busy},
        {"no port before exhausted ids",
         [](MonitorSession& m) {
             m.port_name.clear();
             m.next_connection_id.reset();
         },
         "Select a port", "Select a serial port before connecting."},
        {"connection ids exhausted", [](MonitorSession& m) { m.next_connection_id.reset(); },
         "Connection IDs exhausted",
         "Connection identifiers exhausted; save this session and restart Morvel."},
    };
    for (const auto& c : cases) {
        MonitorSession monitor = ready_monitor();
        c.change(monitor);
        EXPECT_FALSE(check_session_can_capture(monitor)) << c.name;
        // This must stop the test on failure, because the next lines dereference the notice.
        ASSERT_TRUE(monitor.notice) << c.name;
        EXPECT_EQ(monitor.notice->title, c.title) << c.name;
        EXPECT_EQ(monitor.notice->text, c.text) << c.name;
        EXPECT_TRUE(monitor.notice->is_error);
    }
}

TEST(MonitorGuards, AnAcknowledgedFailureNoLongerBlocks) {
    MonitorSession monitor = ready_monitor();
    monitor.journal_status = make_journal_status();
    record_journal_failure(*monitor.journal_status, "disk full");
    // The failure itself stays recorded; only this flag changes, and it is set under the status's
    // lock like any access to these fields.
    monitor.journal_status->with_lock([](JournalStatusFields& f) { f.acknowledged = true; });
    EXPECT_TRUE(check_session_can_capture(monitor));
    EXPECT_FALSE(monitor.notice);
}

TEST(MonitorGuards, AStopRequestDisconnectsAtOnceAndLeavesTheLinkToDrain) {
    MonitorSession monitor = ready_monitor();
    auto [sender, receiver] = make_channel<CaptureControl>(16);
    // Moved, so that the monitor holds the only live sender. One kept in the test would hold the
    // channel open and the receiver would never see it disconnect.
    monitor.control_sender.emplace(std::move(sender));
    monitor.stop_state = std::make_shared<CaptureStopFlag>();
    monitor.capture_drain.emplace();
    monitor.connected = true;
    monitor.connected_port_name = "COM3";
    monitor.capture_port_name = "COM3";

    request_capture_stop(monitor);
    EXPECT_TRUE(monitor.stop_state->stop_requested());
    EXPECT_FALSE(monitor.connected);
    EXPECT_FALSE(monitor.control_sender);
    EXPECT_FALSE(monitor.connected_port_name);
    // The link and its port name outlast the connection, since the capture may still be ending and
    // the port is not yet free.
    EXPECT_TRUE(monitor.capture_drain);
    EXPECT_EQ(monitor.capture_port_name, "COM3");
    CaptureControl control;
    // Shows that the sender was really destroyed, and that no control message was left queued
    // before the disconnect.
    EXPECT_EQ(receiver.try_recv(control), RecvStatus::Disconnected);

    MonitorSession idle = ready_monitor();
    request_capture_stop(idle);  // nothing to stop
    EXPECT_FALSE(idle.connected);
}

}  // namespace
}  // namespace morvel
