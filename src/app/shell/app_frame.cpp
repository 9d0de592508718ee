#include "app/shell/app_frame.hpp"

#include <vector>

#include "app/session/idle_monitor_scan.hpp"
#include "app/session/usb_auto_detect_monitor_set.hpp"
#include "app/shell/local_history_handoff.hpp"
#include "app/shell/workspace_close.hpp"
#include "app/shell/worker_drain.hpp"

namespace morvel {

namespace {

// The reconnect candidates: idle local monitors whose last capture's port is again in the
// frame's port table, at most one attempt per monitor every half second.
std::vector<std::uint64_t> reconnect_candidates(const AppState& app) {
    std::vector<IdleMonitorView> views;
    views.reserve(app.monitor_set.monitors.size());
    for (const MonitorSession& monitor : app.monitor_set.monitors) {
        if (monitor.source_kind != MonitorSourceKind::LocalSerial || !is_open(monitor.close_state))
            continue;
        IdleMonitorView view;
        view.id = monitor.id;
        view.capture_requested = monitor.connected;
        view.has_capture_handle = monitor.capture_drain.has_value();
        view.autosave_finishing = monitor.autosave_finalize_pending;
        view.last_connection_change = monitor.last_connection_change;
        view.reconnect_port = monitor.connected_port_name;
        view.port_name = monitor.port_name;
        views.push_back(std::move(view));
    }
    std::optional<std::vector<std::string>> port_names;
    if (app.frame.ports && !app.frame.ports->error) {
        port_names.emplace();
        for (const DetectedPort& port : app.frame.ports->detected_ports)
            port_names->push_back(port.port_name);
    }
    std::vector<std::uint64_t> ids;
    std::size_t cursor = 0;
    while (auto id = next_idle_monitor(cursor, views, app.frame.now, port_names))
        ids.push_back(*id);
    return ids;
}

}  // namespace

void update_app_frame(AppState& app, const FrameInput& input) {
    FrameState& frame = app.frame;
    frame.window = WindowRequests{};
    frame.close_requested = input.close_requested;

    // Early cancel: a close asked while a worker of the shell still runs waits for it.
    if (input.close_requested && shell_workers_running(app))
        frame.window.cancel_close = true;

    // The frame's port table. A cell left behind by a failed worker gives an empty table
    // that says discovery stopped.
    frame.ports = app.discovery_snapshot->snapshot();

    // The drain may already have answered the close request (a preferences failure holds
    // the window open).
    const bool close_answered = drain_worker_results(app);
    static_cast<void>(close_answered);

    frame.now = app.monitor_set.clock->monotonic_now();

    if (!app.monitor_set.window_closing) {
        for (std::uint64_t id : reconnect_candidates(app))
            static_cast<void>(connect_serial_port(app.monitor_set, id, app.capture_system));
    }

    // The hand-offs: USB auto-detect reads the same port table and the auto-detect choice
    // of the accepted preferences; then the local history pages.
    SessionAutoDetectMonitors monitors(app.monitor_set, app.capture_system);
    poll_usb_auto_detect(app.usb_auto_detect, *frame.ports,
                         app.preferences_store.stored->preferences.auto_detect, monitors);
    hand_off_local_history_pages(app);

    frame.window.repaint_after = kRepaintInterval;
}

void finish_app_frame(AppState& app) {
    FrameState& frame = app.frame;
    frame.ports.reset();
}

}  // namespace morvel
