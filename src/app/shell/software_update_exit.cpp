/*
 * Collects the unsaved edits and open picker that block an install, and passes the prepared
 * package on when the application ends. Both functions read the shared AppState; the second also
 * takes the hand-off out of it, and only after one gate has found the exit complete and the
 * install chosen.
 */
#include "app/shell/software_update_exit.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <variant>

#include "app/shell/workspace_close.hpp"

namespace morvel {

InstallBlockerInputs install_blocker_inputs(const AppState& app) {
    InstallBlockerInputs in;
    in.settings_draft_differs = preferences_draft_differs(app.preferences_editor);
    in.profile_changes =
        app.preferences_view.open && profile_editor_has_changes(app.preferences_view);
    in.file_picker_open = app.file_dialog.has_value();
    return in;
}

namespace {

// An empty monitor list counts as closed, because all_of is true for no elements.
bool every_monitor_closed(const SessionManager& monitors) {
    return std::all_of(monitors.monitors.begin(), monitors.monitors.end(),
                       [](const MonitorSession& m) {
                           return std::holds_alternative<MonitorFinished>(m.close_state);
                       });
}

bool exit_completed_for_install(const AppState& app) {
    const SessionManager& monitors = app.monitor_set;
    if (!monitors.window_closing)
        return false;
    if (monitors.force_exit || !every_monitor_closed(monitors))
        return false;
    if (update_worker_running(app.software_update))
        return false;
    if (app.preferences_store.worker)
        return false;
    if (unsaved_usage_at_risk(app.preferences_store))
        return false;
    // The USB open worker and the local page job.
    if (shell_workers_running(app))
        return false;
    return app.software_update.install_on_exit;
}

}  // namespace

void finish_app_on_exit(AppState& app) {
    if (!exit_completed_for_install(app))
        return;
    SoftwareUpdateState& update = app.software_update;
    // Moving from an optional leaves it engaged, so exchange also empties the state and a second
    // call finds nothing to send.
    std::optional<UpdateHandoff> handoff = std::exchange(update.prepared_handoff, std::nullopt);
    if (!handoff || !update.handoff_sender.valid())
        return;  // a hand-off without a sender is released here, with its package
    // A package still held here after the send is deleted when handoff goes out of scope.
    if (update.handoff_sender.try_send(*handoff) == SendStatus::Disconnected)
        std::fputs("Morvel update handoff unavailable\n", stderr);
}

}  // namespace morvel
