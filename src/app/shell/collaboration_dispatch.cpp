/*
 * Runs queued collaboration commands in order, with std::visit choosing the `run` overload for
 * each command's type. A type without an overload of its own falls to the empty template and does
 * nothing, so a misspelt overload would go unnoticed by the compiler. Failures become the account
 * message, and a failed command does not stop those after it.
 */
#include "app/shell/collaboration_dispatch.hpp"

#include <string>
#include <utility>

#include "app/authentication/account_messages.hpp"
#include "app/collaboration/service_transport.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/collaboration_reset.hpp"
#include "support/text_rules.hpp"

namespace morvel {

namespace {

namespace cmd = collaboration_command;
using Kind = ServiceError::Kind;

void show(AppState& app, const ServiceError& error) {
    set_account_message_from_service_error(app.collaboration_view, error);
}

void show_if_failed(AppState& app, const Result<void, ServiceError>& result) {
    if (!result)
        show(app, result.error());
}

// Stores a changed connection unless the environment manages it. A change that arrives
// while a preferences load or save runs waits for it in the login window's queue.
void persist_connection(AppState& app, const ServerConnectionChange& change) {
    if (app.environment_overrides_active)
        return;
    // Has two ways to disappoint: an error with its own text, and a NotSaved outcome that needs
    // the fixed text. Other outcomes are silent.
    auto saved = save_server_connection(app.preferences_store, app.login, change);
    if (!saved)
        set_account_message(app.collaboration_view, std::move(saved.error()));
    else if (*saved == ConnectionSaveOutcome::NotSaved)
        set_account_message(app.collaboration_view, kServerNotSavedText);
}

void run(AppState& app, cmd::ApplyServiceAddress& c) {
    // Checked before the reset, so a mistyped address does not cost the operator the running
    // session.
    if (auto origin = validate_service_origin(c.address); !origin)
        return show(app, origin.error());
    // The old session's work ends before the address changes, so none of it carries over to the
    // new service.
    reset_collaboration_state(app);
    if (auto set = set_collaboration_service_address(app, c.address); !set)
        return show(app, set.error());
    app.connection_edited = true;
    // Stored without surrounding white space; only the address is given, and the other two parts
    // of the change stay empty.
    persist_connection(app,
                       ServerConnectionChange{std::string(trim_unicode_white_space(c.address)),
                                              std::nullopt, std::nullopt});
}

void run(AppState& app, cmd::UseTrialServer&) {
    const std::string_view refusal = check_server_switch_allowed(ServerSwitchContext{
        app.environment_overrides_active, app.identity.settings.has_value(),
        app.identity.pending.has_value(), app.identity.last_message.has_value()});
    if (!refusal.empty())
        set_account_message(app.collaboration_view, std::string(refusal));
}

void run(AppState& app, cmd::SignIn&) {
    start_oidc_sign_in_worker(app.identity, app.collaboration_view,
                              app.collaboration_reads.service_address.has_value(), false);
}

void run(AppState& app, cmd::SignInWithGoogle&) {
    start_oidc_sign_in_worker(app.identity, app.collaboration_view,
                              app.collaboration_reads.service_address.has_value(), true);
}

void run(AppState& app, cmd::SignOut&) { reset_collaboration_state(app); }

void run(AppState& app, cmd::RefreshProjects&) {
    show_if_failed(app, submit_collaboration_read(app.collaboration_reads, ProjectsPageRequest{}));
}

void run(AppState& app, cmd::LoadMoreProjects&) {
    auto& reads = app.collaboration_reads;
    // The id of the last loaded project is where the next page starts, so an empty list has no
    // starting point and `back()` would be undefined.
    if (reads.projects.empty() || !reads.projects_has_more)
        return show(app, ServiceError::of(Kind::Unavailable));
    show_if_failed(app,
                   submit_collaboration_read(reads, ProjectsPageRequest{reads.projects.back().id}));
}

void run(AppState& app, cmd::LoadMoreRecordings& c) {
    auto& reads = app.collaboration_reads;
    // The command may have been recorded before the selection changed. Project and position must
    // both still match; once a page has moved the position on, a second request for that page is
    // refused instead of loading it twice.
    const bool selected = reads.selected_project && reads.selected_project->id == c.project.id &&
                          reads.selected_project->name == c.project.name;
    if (!selected || reads.recordings_next_after != c.after)
        return show(app, ServiceError::of(Kind::Unavailable));
    show_if_failed(app, submit_collaboration_read(
                            reads, ProjectRecordingsRequest{c.project, std::move(c.after)}));
}

void run(AppState& app, cmd::OpenProjectRecordings& c) {
    // The administration selections are reset here once the application holds them.
    auto opened = request_project_recordings_page(app.collaboration_reads, c.project);
    if (!opened)
        return show(app, opened.error());
    // The view switches only after the request was accepted, so a refusal leaves the projects list
    // on screen.
    app.projects_view = false;
}

void run(AppState& app, cmd::ReadNextRemotePage& c) {
    show_if_failed(app, submit_remote_view_read(app.collaboration_reads, c.generation));
}

void run(AppState& app, cmd::CloseRemoteView& c) {
    // A close recorded for view 7 must not close view 8 if that has been opened in the meantime.
    if (app.remote_view_tab && app.remote_view_tab->view_id == c.generation)
        close_remote_view(app);
}

// The administration commands come with the administration state; until then they are
// dropped without a message. The commands below have no runner here yet either.
template <typename Command>
void run(AppState&, Command&) {}

}  // namespace

void dispatch_collaboration_command(AppState& app, CollaborationCommands commands) {
    // The whole batch is dropped, not postponed, once an update is to be installed on exit.
    if (app.software_update.install_on_exit)
        return;
    // Taken by non-const reference because a runner may move parts out of its command, as loading
    // more recordings does with its position.
    for (CollaborationCommand& command : commands)
        std::visit([&app](auto& c) { run(app, c); }, command);
}

}  // namespace morvel
