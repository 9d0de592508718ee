#include "app/shell/app_frame.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "app/authentication/sign_in_mirror.hpp"
#include "app/preferences/local_profile/local_profile.hpp"
#include "app/session/local_history_requests.hpp"
#include "app/session/monitors/background_search.hpp"
#include "app/session/monitors/copy_job.hpp"
#include "app/session/monitors/idle_monitor_scan.hpp"
#include "app/session/monitors/monitor_copy_text.hpp"
#include "app/session/monitors/monitor_pump.hpp"
#include "app/session/monitors/usb_auto_detect_monitor_set.hpp"
#include "app/session/notice_waits.hpp"
#include "app/session/sent_command_usage.hpp"
#include "app/session/session_dispatcher.hpp"
#include "app/shell/collaboration/collaboration_dispatch.hpp"
#include "app/shell/collaboration/collaboration_pump.hpp"
#include "app/shell/file_dialog_poll.hpp"
#include "app/shell/local_history_handoff.hpp"
#include "app/shell/panel_layout.hpp"
#include "app/shell/timer_wakes.hpp"
#include "app/shell/worker_drain.hpp"
#include "app/shell/workspace_close.hpp"
#include "support/text_helpers.hpp"

namespace morvel {

namespace {

// What the reconnect scan reads of one local monitor.
IdleMonitorView idle_monitor_view(const MonitorSession& monitor) {
    IdleMonitorView view;
    view.id = monitor.id;
    view.capture_requested = monitor.connected;
    view.has_capture_handle = monitor.capture_drain.has_value();
    view.autosave_finishing = monitor.autosave_finalize_pending;
    view.retained_history_limited = monitor.capture_stopped;
    view.has_autosave_failure_notice = monitor.autosave_notice.has_value();
    view.last_connection_change = monitor.last_connection_change;
    view.reconnect_port = monitor.connected_port_name;
    view.port_name = monitor.port_name;
    return view;
}

// What the reconnect step reads, built once per frame: the open device monitors and the port
// names of the frame's table (nothing when its scan failed). A monitor that shows a recovered
// capture is connected only by the operator.
struct ReconnectInputs {
    std::vector<IdleMonitorView> views;
    std::optional<std::vector<std::string>> port_names;
};

ReconnectInputs reconnect_inputs(const AppState& app) {
    ReconnectInputs inputs;
    inputs.views.reserve(app.monitor_set.monitors.size());
    for (const MonitorSession& monitor : app.monitor_set.monitors)
        if (is_device_monitor(monitor) && !monitor.recovery_title && is_open(monitor.close_state))
            inputs.views.push_back(idle_monitor_view(monitor));
    if (app.frame.ports && !app.frame.ports->error) {
        inputs.port_names.emplace();
        for (const DetectedPort& port : app.frame.ports->detected_ports)
            inputs.port_names->push_back(port.port_name);
    }
    return inputs;
}

// Reconnects the idle local monitors whose last capture's port is again in the frame's port
// table, at most one attempt per monitor every half second. Each attempted monitor's view
// is read again, so that the inputs show the monitors as the attempts left them.
void reconnect_idle_monitors(AppState& app, ReconnectInputs& inputs) {
    std::vector<std::size_t> attempts;
    std::size_t cursor = 0;
    while (next_idle_monitor(cursor, inputs.views, app.frame.now, inputs.port_names))
        attempts.push_back(cursor - 1);
    for (std::size_t index : attempts) {
        const std::uint64_t id = inputs.views[index].id;
        // The attempt's instant: the next one waits half a second, whatever this one gives.
        find_monitor(app.monitor_set, id)->last_connection_change = app.frame.now;
        static_cast<void>(connect_serial_port(app.monitor_set, id, app.capture_system));
        if (const MonitorSession* monitor = find_monitor(app.monitor_set, id))
            inputs.views[index] = idle_monitor_view(*monitor);
    }
}

// A monitor that waits only for its half second asks for a frame when that falls due, so that
// a resting window retries without input. The views are those the reconnect step left: a
// monitor that the USB hand-off starts a capture on later in the frame may still ask, for one
// frame that then finds nothing to retry.
void wake_for_next_reconnect(AppState& app, const ReconnectInputs& inputs) {
    if (auto left = next_reconnect_in(inputs.views, app.frame.now, inputs.port_names))
        request_wake_in(app.frame.window, *left);
}

// The monitors' step of the frame: worker replies, capture lines into records within the
// frame's budget, search results and each closing monitor's close-time check. True when the
// budget ran out, so that lines may still be waiting for the next frame.
bool pump_monitor_set(AppState& app) {
    return pump_monitors(app.monitor_set) >= kPumpFrameBudget;
}

// Starts a copy of rows: a small set lands on the clipboard in this frame, a large one when
// its worker is done.
void copy_rows(AppState& app, RowsToCopy rows) {
    CopyStart start = start_row_copy(app.row_copy, std::move(rows));
    if (start.clipboard_text)
        app.frame.window.clipboard_text = std::move(start.clipboard_text);
    if (start.repaint_now)
        app.frame.window.repaint_after = std::chrono::milliseconds(0);
}

// Ctrl+C copies the displayed device monitor's selected rows, unless a text field has the
// keyboard or a settings or projects view is showing.
void copy_shortcut(AppState& app, const FrameInput& input) {
    if (!input.copy_shortcut || input.keyboard_focus_taken)
        return;
    if (current_window_view(app) != WindowView::MonitorWorkspace)
        return;
    if (const MonitorSession* monitor = displayed_monitor(app))
        copy_rows(app, selected_rows_to_copy(*monitor));
}

// The copy the screens asked for in this frame, then what a copy worker left: its text goes
// to the clipboard; a worker that could not start becomes the set's notice.
void carry_out_row_copies(AppState& app) {
    WindowRequests& window = app.frame.window;
    if (window.copy_rows) {
        RowsToCopy rows = std::move(*window.copy_rows);
        window.copy_rows.reset();
        copy_rows(app, std::move(rows));
    }
    CopyOutcome outcome = take_copy_outcome(*app.row_copy.cell);
    if (outcome.clipboard_text)
        window.clipboard_text = std::move(outcome.clipboard_text);
    if (outcome.failure) {
        app.monitor_set.notice =
            SessionNotice{as_sentence(kCopyFailedPrefix + *outcome.failure), kCopyFailedTitle};
        window.repaint_after = std::chrono::milliseconds(0);
    }
}

bool holds(const std::vector<SessionAction>& actions, SessionActionKind kind) {
    return std::any_of(actions.begin(), actions.end(),
                       [kind](const SessionAction& a) { return session_action_kind(a) == kind; });
}

// The views that the frame's actions bring to the front: the projects view, or the monitor
// view for a monitor added or selected; either hides the settings page (keeping its draft)
// and the profile view.
void workspace_view_actions(AppState& app) {
    const std::vector<SessionAction>& actions = app.frame.actions;
    const bool projects = holds(actions, SessionActionKind::OpenProjects);
    const bool monitor = holds(actions, SessionActionKind::AddMonitor) ||
                         holds(actions, SessionActionKind::SelectMonitor);
    if (!projects && !monitor)
        return;
    if (app.preferences_editor.draft)
        app.preferences_editor.hidden = true;
    app.preferences_view.hidden = true;
    if (projects)
        app.projects_view = true;
    if (monitor)
        app.projects_view = false;
}

// The settings page's requests: "Manage profiles" and the rail's Settings item open the
// editor (keeping a draft that exists), the former on the Device profiles tab; leaving the
// settings asks to close it. Opening is ignored while the application closes.
void open_settings_actions(AppState& app) {
    PreferencesWindowState& editor = app.preferences_editor;
    const Preferences& accepted = app.preferences_store.stored->preferences;
    if (holds(app.frame.actions, SessionActionKind::CloseSettingsTab)) {
        // The question about unsaved changes is asked on the settings page, so that page is
        // brought in front of the profile view.
        if (request_leave_settings(editor,
                                   settings_editor_busy(editor, app.file_dialog.has_value())))
            app.preferences_view.hidden = true;
    }
    if (app.monitor_set.window_closing)
        return;
    if (holds(app.frame.actions, SessionActionKind::ManageDeviceProfiles)) {
        app.preferences_view.hidden = true;
        open_settings_editor(editor, accepted);
        editor.open_tab = SettingsTab::DeviceProfiles;
    }
    if (holds(app.frame.actions, SessionActionKind::OpenSettings)) {
        app.preferences_view.hidden = true;
        open_settings_editor(editor, accepted);
    }
}

bool is_account_tab_action(SessionActionKind kind) {
    return kind == SessionActionKind::ShowAccount || kind == SessionActionKind::OpenAccount ||
           kind == SessionActionKind::CloseAccountTab;
}

}  // namespace

// The Profile & account view's requests: the profile button and the "Account" tab bring it to
// the front over the settings page (which keeps its draft), the profile button on the profile
// rather than the connection settings; the tab's close asks to close it. Opening is ignored
// while the application closes.
void carry_out_account_tab_actions(AppState& app) {
    FrameState& frame = app.frame;
    bool show = false;
    bool open = false;
    bool close = false;
    std::size_t seen = 0;
    for (const SessionAction& action : frame.actions) {
        const SessionActionKind kind = session_action_kind(action);
        if (!is_account_tab_action(kind) || seen++ < frame.account_tab_actions_done)
            continue;
        show = show || kind == SessionActionKind::ShowAccount;
        open = open || kind == SessionActionKind::OpenAccount;
        close = close || kind == SessionActionKind::CloseAccountTab;
    }
    frame.account_tab_actions_done = seen;
    ProfileEditorState& view = app.preferences_view;
    if (show || open) {
        const bool closing = app.monitor_set.window_closing;
        if (!closing && app.preferences_editor.draft)
            app.preferences_editor.hidden = true;
        open_profile_view(view, app.preferences_store.stored->preferences, closing);
        if (show && !closing)
            view.connection_mode = false;
    }
    if (close)
        request_close_profile_view(view);
}

void update_app_frame(AppState& app, const FrameInput& input) {
    FrameState& frame = app.frame;
    frame.window = WindowRequests{};
    frame.session_notices_drawn = SessionNoticesDrawn{};
    frame.settings_page_drawn = false;
    frame.close_requested = input.close_requested;
    frame.now = app.monitor_set.clock->monotonic_now();
    frame.wall_now = app.monitor_set.clock->wall_now();
    // Messages from here on answer no window's action of this frame.
    begin_refusal_frame(app.collaboration_view);

    // The update worker's answer; on the way out its work is no longer wanted.
    apply_update_answer(app.software_update);
    if (app.monitor_set.window_closing || input.close_requested)
        request_cancel(*app.software_update.update_cancel_flag);

    // Early cancel: a close asked while a worker of the shell still runs waits for it.
    if (input.close_requested && shell_workers_running(app))
        frame.window.cancel_close = true;

    // The frame's port table. A cell left behind by a failed worker gives an empty table
    // that says discovery stopped.
    frame.ports = app.discovery_snapshot->snapshot();

    // The drain may already have answered the close request (a preferences failure holds
    // the window open).
    if (!drain_worker_results(app))
        handle_close_request(app);

    // The collaboration workers' answers and the sign-in, before the session actions.
    pump_collaboration_client(app);

    // The open file dialog; a path it gave is carried out at once. Its thread ends right after
    // the dialog closes, and the end of a worker wakes the window.
    poll_file_dialog(app);

    const bool lines_waiting = pump_monitor_set(app);
    // The active monitor's background search, after the pumps.
    if (MonitorSession* active = find_monitor(app.monitor_set, app.monitor_set.active_monitor_id)) {
        submit_background_search(*active);
        // A scan that changes nothing on show leaves a resting window asleep; its result is
        // taken by the frame that comes after the repaint interval all the same.
        if (active->search_running)
            request_wake_after(frame.window, kRepaintInterval);
    }

    std::optional<ReconnectInputs> reconnect;
    if (!app.monitor_set.window_closing) {
        reconnect = reconnect_inputs(app);
        reconnect_idle_monitors(app, *reconnect);
        remove_finished_monitors(app.monitor_set);
    }

    // The hand-offs: USB auto-detect reads the same port table and the auto-detect choice
    // of the accepted preferences; then the local history pages.
    SessionAutoDetectMonitors monitors(app.monitor_set, app.capture_system);
    poll_usb_auto_detect(app.usb_auto_detect, *frame.ports,
                         app.preferences_store.stored->preferences.auto_detect, monitors);
    hand_off_local_history_pages(app);
    carry_out_deferred_local_history_open(app.local_history, app.monitor_set);

    // The next frame comes at the latest after the repaint interval; at once (as soon as the
    // window's pacing allows) while captured lines wait beyond this frame's budget.
    frame.window.repaint_after = lines_waiting ? std::chrono::milliseconds(0) : kRepaintInterval;
    if (reconnect && !app.monitor_set.window_closing)
        wake_for_next_reconnect(app, *reconnect);
    request_timer_wakes(app);
    copy_shortcut(app, input);

    // The identity settings in force and the sign-in status, as the screens show them.
    store_connection_settings_if_changed(app.collaboration_view,
                                         app.identity.settings ? &*app.identity.settings : nullptr);
    mirror_sign_in_status(app.sign_in_status_copy, &app.identity.status);

    // A refusal because of a passing state goes once that state is gone and the window has
    // drawn it, and one whose reason was the monitor's own notice goes with that notice,
    // whichever step since the last drawing cleared it (a capture started, a command sent, file
    // work done). One recorded after the last drawing is drawn in this frame first.
    settle_session_notices(app.monitor_set, app.file_dialog);
    settle_local_history_refusal(app.local_history);

    // The drawing phase starts with empty action and command lists.
    frame.actions.clear();
    frame.collaboration_commands.clear();
    frame.collaboration_commands_dispatched = 0;
    frame.account_tab_actions_done = 0;
}

void dispatch_recorded_collaboration_commands(AppState& app) {
    FrameState& frame = app.frame;
    const CollaborationCommands& recorded = frame.collaboration_commands;
    if (frame.collaboration_commands_dispatched >= recorded.size())
        return;
    CollaborationCommands fresh(
        recorded.begin() + static_cast<std::ptrdiff_t>(frame.collaboration_commands_dispatched),
        recorded.end());
    frame.collaboration_commands_dispatched = recorded.size();
    dispatch_collaboration_command(app, std::move(fresh));
}

void finish_app_frame(AppState& app) {
    FrameState& frame = app.frame;
    // The notices that the window drew have been shown; from here on a refusal is new, and it
    // and any the window did not draw (a background tab's, the settings page's behind another
    // view) wait for a frame that draws them before their state may end them.
    note_session_notices_drawn(app.monitor_set, frame.session_notices_drawn);
    // A drawn refusal goes once its reading time is over: the window wakes for it then.
    if (const auto reading_end = next_notice_reading_end(app.monitor_set))
        request_wake_in(frame.window, *reading_end - app.monitor_set.clock->monotonic_now());
    note_local_history_refusal_drawn(app.local_history);
    note_preferences_refusal_drawn(app, frame.settings_page_drawn);
    // The commands that the windows drawn after the left panel recorded: nothing waits for a
    // later frame.
    dispatch_recorded_collaboration_commands(app);
    workspace_view_actions(app);
    open_settings_actions(app);
    // Those recorded after the dialogs were drawn; nothing waits for a later frame.
    carry_out_account_tab_actions(app);
    carry_out_local_history_requests(app.local_history, app.monitor_set, frame.actions);
    if (frame.settings_file_dialog) {
        open_preferences_file_dialog(app, *frame.settings_file_dialog);
        frame.settings_file_dialog.reset();
    }

    SessionActionSystem system;
    system.capture = app.capture_system;
    const std::vector<SentCommand> sent =
        apply_session_action(app.monitor_set, app.file_dialog, std::move(frame.actions), system);
    frame.actions.clear();
    count_sent_commands(app.preferences_store, sent);
    carry_out_row_copies(app);
    // An install chosen in a frame that did not start the exit (refused, or kept open) is
    // withdrawn and the update section shows again.
    withdraw_install_request(app.software_update, app.monitor_set.window_closing);

    if (exit_ready(app))
        frame.window.close = true;
    frame.ports.reset();
}

}  // namespace morvel
