#include "app/shell/collaboration/collaboration_dispatch.hpp"

#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "app/authentication/account_messages.hpp"
#include "app/collaboration/recording_metadata.hpp"
#include "app/collaboration/service_transport.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/collaboration/administration_dispatch.hpp"
#include "app/shell/collaboration/administration_step.hpp"
#include "app/shell/collaboration/collaboration_messages.hpp"
#include "app/shell/collaboration/collaboration_publication.hpp"
#include "app/shell/collaboration/collaboration_reset.hpp"
#include "app/shell/collaboration/collaboration_sharing.hpp"
#include "support/text_rules.hpp"

namespace morvel {

namespace {

namespace cmd = collaboration_command;
using Kind = ServiceError::Kind;

void show(AppState& app, AccountMessageSource source, const ServiceError& error) {
    set_account_message_from_service_error(app.collaboration_view, source, error);
}

void show_dispatch_failure(AppState& app, AccountMessageSource source,
                           const Result<void, ServiceError>& result) {
    if (!result)
        show(app, source, result.error());
}

// Stores a changed connection unless the environment manages it. A change that arrives
// while a preferences load or save runs waits for it in the login window's queue; one that
// the saved preferences already hold is not written again.
void persist_connection(AppState& app, AccountMessageSource source,
                        const ServerConnectionChange& change) {
    if (app.environment_overrides_active)
        return;
    auto saved = save_server_connection(app.preferences_store, app.login, change);
    if (!saved)
        set_account_message(app.collaboration_view, source, std::move(saved.error()));
    else if (*saved == ConnectionSaveOutcome::NotSaved)
        set_account_message(app.collaboration_view, source, kServerNotSavedText);
}

void run(AppState& app, AccountMessageSource source, cmd::ApplyServiceAddress& c) {
    if (auto origin = validate_service_origin(c.address); !origin)
        return show(app, source, origin.error());
    reset_collaboration_state(app);
    if (auto set = set_collaboration_service_address(app, c.address); !set)
        return show(app, source, set.error());
    app.connection_edited = true;
    persist_connection(app, source,
                       ServerConnectionChange{std::string(trim_unicode_white_space(c.address)),
                                              std::nullopt, std::nullopt});
}

// A sign-in worker runs or its message waits for the pump.
bool sign_in_in_flight(const IdentityState& identity) {
    return identity.pending.has_value() || identity.last_message.has_value();
}

// A change of identity changes the collaboration context: once the change is sure to happen,
// the administration of the account in force goes first, as for the other commands that
// change the context. A refused change leaves everything as it was.
void run(AppState& app, AccountMessageSource source, cmd::ApplyIdentitySettings& c) {
    if (sign_in_in_flight(app.identity)) {
        // Refused while the sign-in runs: said until it has ended.
        return set_account_message_text(app.collaboration_view, AccountMessageSource::SignInBusy,
                                        kIdentityChangeWhileSigningIn);
    }
    auto settings = build_identity_settings(c.issuer, c.client_id);
    if (!settings)
        return set_sign_in_failure_message(app.collaboration_view, source, settings.error());
    reset_administration_on_identity_change(app);
    apply_service_configuration(app, std::move(settings.value()), c.issuer, c.client_id);
    app.connection_edited = true;
    persist_connection(
        app, source,
        ServerConnectionChange{std::nullopt, std::string(trim_unicode_white_space(c.issuer)),
                               std::string(trim_unicode_white_space(c.client_id))});
}

void run(AppState& app, AccountMessageSource, cmd::OpenLoginWindow& c) {
    LoginForm& form = app.login.form;
    fill_login_form(form, app.preferences_store.stored->preferences.server_connection);
    if (c.server != cmd::ServerChoice::KeepSaved)
        form.self_hosted = c.server == cmd::ServerChoice::SelfHosted;
    form.failure.reset();
    app.login_prompt_pending = true;
    app.connection_form_stale = false;
}

void run(AppState& app, AccountMessageSource source, cmd::UseTrialServer&) {
    const std::string_view refusal = check_server_switch_allowed(ServerSwitchContext{
        app.environment_overrides_active, app.identity.settings.has_value(),
        app.identity.pending.has_value(), app.identity.last_message.has_value()});
    if (!refusal.empty())
        set_account_message(app.collaboration_view, source, std::string(refusal));
}

void run(AppState& app, AccountMessageSource, cmd::SignIn&) {
    start_oidc_sign_in_worker(app.identity, app.collaboration_view,
                              app.collaboration_reads.service_address.has_value(), false);
}

void run(AppState& app, AccountMessageSource, cmd::SignInWithGoogle&) {
    start_oidc_sign_in_worker(app.identity, app.collaboration_view,
                              app.collaboration_reads.service_address.has_value(), true);
}

void run(AppState& app, AccountMessageSource, cmd::SignOut&) {
    reset_collaboration_state(app);
}

void run(AppState& app, AccountMessageSource source, cmd::RefreshProjects&) {
    show_dispatch_failure(
        app, source, submit_collaboration_read(app.collaboration_reads, ProjectsPageRequest{}));
}

void run(AppState& app, AccountMessageSource source, cmd::LoadMoreProjects&) {
    auto& reads = app.collaboration_reads;
    if (reads.loaded_projects.empty() || !reads.projects_has_more)
        return show(app, source, ServiceError::of(Kind::Unavailable));
    show_dispatch_failure(
        app, source,
        submit_collaboration_read(reads, ProjectsPageRequest{reads.loaded_projects.back().id}));
}

void run(AppState& app, AccountMessageSource source, cmd::LoadMoreRecordings& c) {
    auto& reads = app.collaboration_reads;
    const bool selected = reads.selected_project && reads.selected_project->id == c.project.id &&
                          reads.selected_project->name == c.project.name;
    if (!selected || reads.recordings_next_cursor != c.after)
        return show(app, source, ServiceError::of(Kind::Unavailable));
    show_dispatch_failure(
        app, source,
        submit_collaboration_read(reads, ProjectRecordingsRequest{c.project, std::move(c.after)}));
}

// The workspace shows the projects browser (projects) or the monitor tabs; the settings page
// (which keeps its draft) and the profile view step aside.
void show_workspace(AppState& app, bool projects) {
    if (app.preferences_editor.draft)
        app.preferences_editor.hidden = true;
    app.preferences_view.hidden = true;
    app.projects_view = projects;
}

// The projects list, although a project may be selected; the recording details close.
// Browsing and opening leave the administration alone: the Account & Team window keeps the
// organization the operator chose and its half-typed forms, and the members and access window
// its draft, until the identity changes.
void run(AppState& app, AccountMessageSource, cmd::BrowseProjects&) {
    app.collaboration_view.show_projects_list = true;
    app.collaboration_view.details_recording_id.reset();
    show_workspace(app, true);
}

void open_profile_account(AppState& app, bool connection_page) {
    reset_profile_editor(app.preferences_view, app.preferences_store.stored->preferences);
    app.preferences_view.connection_mode = connection_page;
}

void run(AppState& app, AccountMessageSource, cmd::OpenConnectionSettings&) {
    open_profile_account(app, true);
}

void run(AppState& app, AccountMessageSource, cmd::OpenProfileAccount&) {
    open_profile_account(app, false);
}

// The team section is part of the view's Account & Team page.
void run(AppState& app, AccountMessageSource, cmd::OpenTeamSettings&) {
    open_profile_account(app, false);
}

void run(AppState& app, AccountMessageSource, cmd::ResetCollaboration&) {
    reset_collaboration_state(app);
}

void run(AppState& app, AccountMessageSource source, cmd::ReviewCaptureForSharing& c) {
    auto reviewed = review_capture_for_sharing(app, c.project);
    if (!reviewed) {
        // Refused while sharing work runs (or before a publish session): said until it ends.
        const bool busy = reviewed.error() == kSharingOperationBusy;
        show(app, busy ? AccountMessageSource::SharingBusy : source, reviewed.error());
    }
}

void run(AppState& app, AccountMessageSource source, cmd::OpenProjectRecordings& c) {
    auto opened = request_project_recordings_page(app.collaboration_reads, c.project);
    if (!opened)
        return show(app, source, opened.error());
    app.collaboration_view.show_projects_list = false;
}

// Steps 4 to 8 of opening a remote view in the new monitor `monitor_id`.
Result<void, ServiceError> open_remote_view_in(AppState& app, std::uint64_t monitor_id,
                                               const Recording& recording) {
    if (auto valid = validate_recording_metadata(recording); !valid)
        return valid;
    if (!recording.can_view)
        return err(ServiceError::of(Kind::AccessDenied));
    auto& reads = app.collaboration_reads;
    if (reads.open_remote_view)
        return err(kRemoteViewStillOpen);
    if (reads.remote_view_generation == std::numeric_limits<std::uint64_t>::max())
        return err(kRemoteViewIdsExhausted);
    const std::uint64_t view_id = reads.remote_view_generation + 1;
    if (auto submitted =
            submit_collaboration_read(reads, OpenRemoteRecordingRequest{recording, view_id});
        !submitted) {
        return submitted;
    }
    reads.remote_view_generation = view_id;
    reads.addressed_remote_view = view_id;
    app.remote_view_tab = RemoteViewTab{monitor_id, view_id};
    MonitorSession* monitor = find_monitor(app.monitor_set, monitor_id);
    if (monitor && monitor->source_kind == MonitorSourceKind::SharedRecording)
        monitor->remote_view_id = view_id;
    show_workspace(app, false);
    return {};
}

void run(AppState& app, AccountMessageSource source, cmd::OpenRemoteView& c) {
    if (app.remote_view_tab)
        return set_account_message_text(app.collaboration_view, source, kCloseRemoteViewFirst);
    auto added = add_monitor_session(app.monitor_set);
    if (!added) {
        // A full set refuses until a monitor has closed and made room.
        const AccountMessageSource refused = added.error().kind == SessionRefusalKind::LimitReached
                                                 ? AccountMessageSource::MonitorLimitBusy
                                                 : source;
        return set_account_message_from_session_refusal(app.collaboration_view, refused,
                                                        added.error());
    }
    const std::uint64_t monitor_id = added.value();
    MonitorSession& monitor = *find_monitor(app.monitor_set, monitor_id);
    monitor.title = std::string(kSharedViewTitlePrefix) + c.recording.title;
    monitor.source_kind = MonitorSourceKind::SharedRecording;
    monitor.remote_view_id.reset();

    auto opened = open_remote_view_in(app, monitor_id, c.recording);
    if (opened)
        return;
    auto closed =
        request_monitor_close(app.monitor_set, monitor_id, app.monitor_set.clock->monotonic_now());
    if (!closed)
        set_account_message_from_session_refusal(app.collaboration_view, source, closed.error());
    show(app, source, opened.error());
}

void run(AppState& app, AccountMessageSource source, cmd::ReadNextRemotePage& c) {
    show_dispatch_failure(app, source,
                          submit_remote_view_read(app.collaboration_reads, c.generation));
}

// A recording view closed while it was in front gives way to the projects browser it was
// opened from, not to whichever monitor tab the closing leaves active; a watched live stream
// leaves its tab for the monitors.
void run(AppState& app, AccountMessageSource, cmd::CloseRemoteView& c) {
    if (!app.remote_view_tab || app.remote_view_tab->view_id != c.generation)
        return;
    const bool recording_in_front =
        !app.projects_view && !app.live_sharing.open_stream_invitation &&
        app.monitor_set.active_monitor_id == app.remote_view_tab->monitor_id;
    close_remote_view(app);
    if (recording_in_front && !app.monitor_set.window_closing)
        show_workspace(app, true);
}

// The administration commands: tags 13, 14 and 16 to 19.
template <typename Command>
void run(AppState& app, AccountMessageSource, Command& c) {
    dispatch_administration_command(app, c);
}

}  // namespace

AccountMessageSource collaboration_command_source(const CollaborationCommand& command) {
    using S = AccountMessageSource;
    return std::visit(
        [](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, cmd::ApplyServiceAddress> ||
                          std::is_same_v<C, cmd::ApplyIdentitySettings> ||
                          std::is_same_v<C, cmd::UseTrialServer>)
                return S::Connection;
            else if constexpr (std::is_same_v<C, cmd::RefreshProjects> ||
                               std::is_same_v<C, cmd::LoadMoreProjects> ||
                               std::is_same_v<C, cmd::LoadMoreRecordings> ||
                               std::is_same_v<C, cmd::OpenProjectRecordings>)
                return S::Projects;
            else if constexpr (std::is_same_v<C, cmd::ReviewCaptureForSharing>)
                return S::ShareCapture;
            else if constexpr (std::is_same_v<C, cmd::OpenRemoteView>)
                return S::RemoteViewOpen;
            else if constexpr (std::is_same_v<C, cmd::ReadNextRemotePage>)
                return S::RemoteViewRead;
            else if constexpr (std::is_same_v<C, cmd::OpenProjectAdministration> ||
                               std::is_same_v<C, cmd::OpenRecordingAdministration> ||
                               std::is_same_v<C, cmd::OpenMembersAndAccess> ||
                               std::is_same_v<C, cmd::RefreshAdministration> ||
                               std::is_same_v<C, cmd::RequestAdministrationPage> ||
                               std::is_same_v<C, cmd::TeamAction>)
                return S::Administration;
            else
                return S::Other;  // the sign-in, the windows it opens, the view it closes
        },
        command);
}

void dispatch_collaboration_command(AppState& app, CollaborationCommands commands) {
    if (app.software_update.install_on_exit)
        return;
    for (CollaborationCommand& command : commands) {
        const AccountMessageAction action(app.collaboration_view,
                                          collaboration_command_source(command));
        std::visit([&app, &action](auto& c) { run(app, action.source(), c); }, command);
    }
}

}  // namespace morvel
