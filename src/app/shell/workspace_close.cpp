/*
 * Turns a close request into an orderly exit: handle_close_request cancels the request and starts
 * the shutdown of the monitors, and exit_ready reports when nothing holds the window any more.
 * Both rely on window_closing and on the same test of the monitors, so a request passes only while
 * a shutdown is under way. Workers and unsaved usage are checked by exit_ready alone.
 */
#include "app/shell/workspace_close.hpp"

#include <algorithm>
#include <variant>

#include "app/shell/collaboration/collaboration_publication.hpp"

namespace morvel {

bool shell_workers_running(const AppState& app) {
    if (app.usb_auto_detect.attempt_running() || update_worker_running(app.software_update) ||
        has_pending_background_work(app)) {
        return true;
    }
    const std::optional<LocalPageJob>& job = app.local_history.page_worker.job;
    // A job that is still stored but whose worker has finished does not hold the exit.
    return job && !job->worker.is_finished();
}

namespace {

bool every_monitor_finished(const SessionManager& monitors) {
    return std::all_of(monitors.monitors.begin(), monitors.monitors.end(),
                       [](const MonitorSession& m) {
                           return std::holds_alternative<MonitorFinished>(m.close_state);
                       });
}

// The monitors no longer hold the exit: the operator chose to leave without waiting, or
// every monitor has closed.
bool monitors_let_go(const SessionManager& monitors) {
    return monitors.force_exit || monitors.monitors.empty() || every_monitor_finished(monitors);
}

}  // namespace

void handle_close_request(AppState& app) {
    FrameState& frame = app.frame;
    SessionManager& monitors = app.monitor_set;
    if (!frame.close_requested)
        return;
    // While window_closing is unset, even a window without monitors has its request cancelled and
    // goes through the shutdown below.
    if (monitors.window_closing && monitors_let_go(monitors))
        return;  // let through: nothing is left to wait for
    // Cancelled before the shutdown is tried, so a refused start also keeps the window open.
    frame.window.cancel_close = true;
    if (auto started = begin_monitors_shutdown(monitors, frame.now); !started)
        note_manager_refusal(monitors, started.error());
}

bool exit_ready(const AppState& app) {
    const SessionManager& monitors = app.monitor_set;
    const PreferencesStoreState& store = app.preferences_store;
    if (!monitors.window_closing || !monitors_let_go(monitors))
        return false;
    if (store.worker)
        return false;
    if (unsaved_usage_at_risk(store))
        return false;
    return !shell_workers_running(app);
}

}  // namespace morvel
