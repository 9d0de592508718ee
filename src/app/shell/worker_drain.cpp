#include "app/shell/worker_drain.hpp"

#include <utility>

#include "app/authentication/identity_settings.hpp"
#include "app/collaboration/service_transport.hpp"
#include "app/session/monitors/monitor_port_choice.hpp"
#include "app/shell/collaboration/collaboration_reset.hpp"
#include "app/shell/preferences_follow.hpp"

namespace morvel {

namespace {

// Takes the preferences worker's answer, or its loss, once its thread has finished: the
// answer is in the channel by then, and the thread is not left running without a handle.
// The store keeps the usage bookkeeping and starts a usage-only save when counts wait.
void drain_preferences_worker(PreferencesStoreState& store) {
    if (!store.worker || !store.worker->thread.is_finished())
        return;
    poll_preferences_worker(store);
}

// Leaves the collaboration client without a service: everything reset, then each request
// client forgets its address and token and advances its generation, and the identity
// settings go.
void clear_collaboration_connection(AppState& app) {
    reset_collaboration_state(app);

    CollaborationReadState& reads = app.collaboration_reads;
    reads.service_address.reset();
    reads.sign_in_credential.reset();
    if (auto cancelled = cancel_collaboration_reads(reads); !cancelled)
        reads.last_error = cancelled.error();

    app.publish_request.service_address.reset();
    next_publish_request_generation(app.publish_request);

    app.download_request.service_address.reset();
    next_download_request_generation(app.download_request);

    app.identity.settings.reset();
    app.collaboration_view.account_message.reset();
    app.collaboration_view.sign_in_error.reset();
    refresh_collaboration_account_text(app);
}

// Whether the saved connection may be applied at launch: nothing else chose the connection
// in this launch and no account is signed in or signing in.
bool launch_connection_allowed(const AppState& app) {
    if (app.connection_edited || app.environment_overrides_active)
        return false;
    if (read_service_overrides(app.monitor_set.environment).any_present())
        return false;
    if (app.collaboration_reads.sign_in_credential ||
        app.identity.status.kind == SignInStatus::Kind::SignedIn)
        return false;
    const IdentityState& identity = app.identity;
    return !identity.settings || (!identity.pending && !identity.last_message);
}

// Once, after the first successful load: a saved self-hosted connection is applied; one
// that is incomplete or refused leaves the collaboration client without a connection.
void apply_launch_connection(AppState& app) {
    app.launch_connection_done = true;
    if (!launch_connection_allowed(app))
        return;
    const ServerConnectionPreferences& saved =
        app.preferences_store.stored->preferences.server_connection;
    if (saved.mode != DeploymentMode::SelfHosted)
        return;
    if (!saved.self_hosted_service_url.empty() && !saved.self_hosted_oidc_issuer.empty() &&
        !saved.self_hosted_oidc_client_id.empty() &&
        validate_service_origin(saved.self_hosted_service_url)) {
        auto settings = build_identity_settings(saved.self_hosted_oidc_issuer,
                                                saved.self_hosted_oidc_client_id);
        if (settings) {
            apply_collaboration_connection_settings(app, saved.self_hosted_service_url,
                                                    std::move(settings).value());
            return;
        }
    }
    clear_collaboration_connection(app);
}

// Once the preferences are accepted and no worker runs: the launch connection, the login
// form, the startup view and the monitor defaults (which open the first monitor).
void follow_idle_preferences(AppState& app) {
    const Preferences& accepted = app.preferences_store.stored->preferences;
    if (!app.launch_connection_done && app.preferences_store.settled)
        apply_launch_connection(app);
    flush_queued_connection_save(app.preferences_store, app.login);
    if (app.connection_form_stale) {
        app.connection_form_stale = false;
        fill_login_form(app.login.form, accepted.server_connection);
        if (accepted.server_connection.skip_launch_sign_in)
            app.login_prompt_pending = false;
    }
    follow_accepted_preferences(app);
}

// The avatar picker's answer, once its thread has ended.
void drain_avatar_worker(ProfileEditorState& view) {
    if (!view.picker || !view.picker->thread.is_finished())
        return;
    AvatarWorker worker = std::move(*view.picker);
    view.picker.reset();
    std::optional<AvatarPickResult> answer = worker.thread.join();  // finished: does not wait
    AvatarPickResult pick =
        answer ? std::move(*answer) : AvatarPickResult(std::string(kAvatarWorkerStoppedText));
    if (worker.withdrawn->load(std::memory_order_acquire))
        return;
    if (auto* picture = std::get_if<AvatarPixels>(&pick)) {
        if (view.open) {
            view.draft.avatar = std::move(*picture);
            view.saved_notice = false;
        }
    } else if (auto* error = std::get_if<std::string>(&pick)) {
        view.error_text = std::move(*error);
    }
}

// Whether a close of the window must be held back for the preferences, and the flags that
// keep the exit waiting for a running preferences worker.
bool decide_close_hold(AppState& app, bool profile_failed, bool editor_failed) {
    ProfileEditorState& view = app.preferences_view;
    PreferencesStoreState& store = app.preferences_store;
    FrameState& frame = app.frame;
    const bool closing = frame.close_requested || view.exit_waiting_for_preferences ||
                         app.monitor_set.window_closing;

    PreferencesCloseInputs in;
    in.closing = closing;
    in.usage_at_risk = unsaved_usage_at_risk(store);
    in.preferences_failed = view.preferences_failed;
    in.usage_dialog_raised = view.command_usage_failure_open;
    const PreferencesCloseDecision decision = decide_preferences_close(in);
    view.command_usage_failure_open = decision.usage_dialog_raised;
    const bool hold = decision.hold;

    if (profile_failed) {
        if (app.preferences_editor.draft)
            app.preferences_editor.hidden = true;
        reset_profile_editor(view, store.stored->preferences);
        view.profile_subwindow_open = false;
    } else if (editor_failed) {
        // The page comes to the front with the operator's draft, which the failed save left
        // in place.
        view.hidden = true;
        open_settings_editor(app.preferences_editor, store.stored->preferences);
    }

    if (hold) {
        if (app.monitor_set.window_closing)
            cancel_monitors_shutdown(app.monitor_set);
        frame.window.cancel_close = true;
    }

    if (store.worker) {
        if (frame.close_requested) {
            frame.window.cancel_close = true;
            view.exit_waiting_for_preferences = true;
        }
        if (app.monitor_set.window_closing)
            view.exit_waiting_for_preferences = true;
    } else if (!app.monitor_set.window_closing) {
        view.exit_waiting_for_preferences = false;
    }
    return hold;
}

// The accepted UI scale, applied to the window once per change.
void follow_ui_scale(AppState& app) {
    const std::uint16_t percent = app.preferences_store.stored->preferences.ui_scale_percent;
    std::optional<std::uint16_t>& applied = app.preferences_view.applied_ui_scale;
    if (applied == percent)
        return;
    applied = percent;
    app.frame.window.ui_scale = static_cast<float>(percent) / 100.0f;
}

}  // namespace

PreferencesCloseDecision decide_preferences_close(const PreferencesCloseInputs& in) {
    PreferencesCloseDecision decision;
    decision.usage_dialog_raised = in.usage_at_risk && (in.closing || in.usage_dialog_raised);
    decision.hold = in.closing && (in.preferences_failed || decision.usage_dialog_raised);
    return decision;
}

void follow_accepted_preferences(AppState& app) {
    // The startup view decides the workspace only until the first monitor opens: a later
    // load or save of the preferences never moves the workspace under the operator.
    const Preferences& accepted = app.preferences_store.stored->preferences;
    if (app.monitor_set.monitors.empty() && !app.monitor_set.window_closing)
        app.projects_view = accepted.startup_view == StartupView::Projects;
    apply_monitor_defaults(app.monitor_set, accepted.monitor_defaults);
}

bool drain_worker_results(AppState& app) {
    drain_preferences_worker(app.preferences_store);

    // What follows the accepted preferences waits while a load or save runs (a usage-only
    // save started by the answer above included). A failed load leaves the defaults.
    if (!app.preferences_store.worker)
        follow_idle_preferences(app);

    // Every frame: a monitor's chosen device profile follows the accepted profiles.
    follow_device_profiles(app.monitor_set.monitors,
                           app.preferences_store.stored->preferences.device_profiles);

    drain_avatar_worker(app.preferences_view);
    const bool profile_failed = follow_profile_view(app);
    const bool editor_failed = follow_preferences_editor(app);
    app.preferences_view.preferences_failed = profile_failed || editor_failed;

    const bool hold = decide_close_hold(app, profile_failed, editor_failed);
    follow_ui_scale(app);
    return hold;
}

}  // namespace morvel
