/*
 * Derives from the monitor set what the operator may do with one monitor, and the text that says
 * where its commands go. The monitor is looked up by id, the first state that fits chooses the
 * text, and the file permissions are built one on another. A closing window ends the work early,
 * with the permissions left at their default of false. The active-monitor variant adds a mutable
 * pointer to the same result.
 */
#include "app/session/command_destination.hpp"

#include <algorithm>

#include "platform/port_identity.hpp"

namespace morvel {

namespace {

// The pointer leads into the manager's own list, so it is good only until that list changes.
const MonitorSession* find(const SessionManager& manager, std::uint64_t id) {
    auto it = std::find_if(manager.monitors.begin(), manager.monitors.end(),
                           [id](const MonitorSession& m) { return m.id == id; });
    return it == manager.monitors.end() ? nullptr : &*it;
}

// The order of the tests decides: a connected monitor shows its port even if it has recovery
// notes, and a draining one says so before its origin is mentioned.
std::string destination_text(const MonitorSession& m) {
    if (m.source_kind != MonitorSourceKind::LocalSerial) {
        return m.title + " · remote · read-only";
    }
    if (m.connected) {
        return "Send to " + m.title + " · " + m.capture_port_name.value_or("connected device");
    }
    if (capture_draining(m)) {
        return m.title + " · capture draining";
    }
    if (m.source_notes.recovery) {
        return m.title + " · recovered raw capture · disconnected";
    }
    if (m.source_label) {
        return m.title + " · saved session · disconnected";
    }
    return m.title + " · disconnected";
}

// The refusal a connect of this monitor's port meets first, in the order the connect checks.
std::optional<SessionRefusal> port_claimed_elsewhere(const SessionManager& manager,
                                                     const MonitorSession& m) {
    // A pending auto-detect on the same port counts even when it belongs to this very monitor.
    if (manager.pending_auto_detect &&
        platform::same_port(manager.pending_auto_detect->port_name, m.port_name)) {
        return SessionRefusal::of(SessionRefusalKind::AutoDetectOpening);
    }
    if (const auto owner = find_other_session_on_port(manager.monitors, m.id)) {
        return SessionRefusal::port_owned(*owner);
    }
    return std::nullopt;
}

}  // namespace

bool capture_draining(const MonitorSession& monitor) {
    // The link alone is not enough, since a connected monitor that can send has one too.
    return !monitor.connected && monitor.capture_drain.has_value();
}

std::optional<CommandDestination> describe_command_destination(const SessionManager& manager,
                                                               std::uint64_t monitor_id) {
    const MonitorSession* found = find(manager, monitor_id);
    if (found == nullptr) {
        return std::nullopt;
    }
    const MonitorSession& m = *found;
    const bool local = m.source_kind == MonitorSourceKind::LocalSerial;
    const bool open = is_open(m.close_state);
    // A file operation runs on the monitor (save, export, open or recovery).
    const bool file_work = m.file_work.has_value();

    CommandDestination d;
    d.monitor_id = m.id;
    d.title = m.title;
    d.text = destination_text(m);
    d.accepts_input = !manager.window_closing && open;
    if (manager.window_closing) {
        return d;
    }

    d.sendable = local && m.connected && m.control_sender && open && m.capture_drain;
    if (d.sendable) {
        d.connection_id = m.connection_id;
    }
    // An auto-detect that is opening for this monitor bars a connect even if it uses another port
    // name.
    const bool connection_pending =
        manager.pending_auto_detect && manager.pending_auto_detect->monitor_id == m.id;
    d.port_claim = port_claimed_elsewhere(manager, m);
    d.can_connect = !d.port_claim && local && open && !m.port_name.empty() &&
                    !capture_draining(m) && !file_work && !connection_pending &&
                    m.next_connection_id.has_value();
    // Each flag narrows an earlier one. A connected monitor without file work gets only can_clear;
    // once disconnected it may also export and save; opening into it further needs the capture
    // link gone and no retained records.
    if (local && d.accepts_input) {
        d.can_clear = !file_work;
        d.can_export_filtered = d.can_clear && !m.connected;
        d.can_save_session = d.can_export_filtered && !file_work;
        d.can_open_into = d.can_save_session && !capture_draining(m) && m.retained.empty();
    }
    return d;
}

std::optional<ActiveMonitorDestination> active_monitor_destination(SessionManager& manager) {
    MonitorSession* monitor = find_monitor(manager, manager.active_monitor_id);
    if (monitor == nullptr)
        return std::nullopt;
    std::optional<CommandDestination> destination =
        describe_command_destination(manager, monitor->id);
    if (!destination)
        return std::nullopt;
    return ActiveMonitorDestination{monitor, std::move(*destination)};
}

}  // namespace morvel
