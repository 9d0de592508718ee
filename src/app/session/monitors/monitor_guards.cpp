/*
 * Decides whether a monitor may start a capture, and adjusts its state when one mixes with
 * recovered rows or has to stop. The two state tests are separate from the refusals, so they can
 * be asked without touching the notice. A stop request leaves the drain in place, which keeps
 * capture_work_busy true, so a new capture is refused until the old one is gone.
 */
#include "app/session/monitors/monitor_guards.hpp"

#include <optional>
#include <string>

namespace morvel {

namespace {

// Replaces the monitor's current notice and returns false, so a check can refuse in one statement.
// When a state is given, the notice is tied to it and to this monitor's id.
bool refuse(MonitorSession& monitor, const char* title, const char* text,
            std::optional<WaitedState> waits = std::nullopt) {
    monitor.notice = SessionNotice{text, title, true};
    if (waits) {
        monitor.notice->wait = NoticeWait::of(*waits, monitor.id);
    }
    return false;
}

}  // namespace

bool storage_failure_unresolved(const MonitorSession& monitor) {
    return monitor.journal_status &&
           check_storage_failure_acknowledgement(*monitor.journal_status).has_value();
}

bool capture_work_busy(const MonitorSession& monitor) {
    return monitor.capture_drain || monitor.autosave_finalize_pending ||
           !is_open(monitor.close_state) || monitor.file_work || monitor.capture_stopped;
}

// The order decides which reason is shown when several hold: a storage failure hides a busy
// connection, and that hides a missing port. On success the existing notice is left alone.
bool check_session_can_capture(MonitorSession& monitor) {
    if (monitor.source_kind != MonitorSourceKind::LocalSerial) {
        return refuse(monitor, "Read-only recording",
                      "Remote recordings are read-only; connect devices from a local monitor.");
    }
    if (storage_failure_unresolved(monitor)) {
        return refuse(monitor, "Raw recovery required",
                      "Resolve the raw capture storage failure before starting another "
                      "recording. Unsaved original bytes remain owned by this session.",
                      WaitedState::StorageUnresolved);
    }
    if (capture_work_busy(monitor)) {
        return refuse(monitor, "Connection busy",
                      "Wait for the previous connection to finish disconnecting.",
                      WaitedState::ConnectionBusy);
    }
    if (monitor.port_name.empty()) {
        return refuse(monitor, "Select a port", "Select a serial port before connecting.",
                      WaitedState::NoPortChosen);
    }
    if (!monitor.next_connection_id) {
        // No waited state is passed here, unlike the three refusals above that depend on a
        // condition which can pass.
        return refuse(monitor, "Connection IDs exhausted",
                      "Connection identifiers exhausted; save this session and restart Morvel.");
    }
    return true;
}

void mark_recovered_source_mixed(MonitorSession& monitor) {
    if (!monitor.source_notes.recovery) {
        return;
    }
    monitor.source_notes.mixed_with_capture = true;
    monitor.recovery_title.reset();
    monitor.recovery_detail.reset();
    // The text is built from the notes, so this must come after the mixed flag is set.
    monitor.notes_text = source_notes_text(monitor.source_notes);
}

void request_capture_stop(MonitorSession& monitor) {
    if (monitor.stop_state) {
        // The stop is only requested here, with no wait for the capture to end. Without a stop
        // state the monitor is still marked as disconnected.
        monitor.stop_state->request_stop();
    }
    monitor.connected = false;
    monitor.control_sender.reset();
    monitor.connected_port_name.reset();
}

}  // namespace morvel
