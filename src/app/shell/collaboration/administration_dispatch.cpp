/*
 * Turns the administration commands recorded by the screens into calls on the administration
 * state, and puts refusals where the screens show them. Commands that open the administration
 * first pass the access editor's guard, while refresh, page and team commands are dropped when the
 * members and access window is open or no principal is known. A team action is checked against the
 * loaded pages, becomes one operation, gets an identifier if it creates something, and is handed
 * to the access-management worker. Refusals of openings, refreshes and pages become the account
 * message; those of team actions stay in the administration state, beside the outcome kind. All of
 * it reads and writes the one AppState passed in.
 */
#include "app/shell/collaboration/administration_dispatch.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "app/authentication/account_messages.hpp"
#include "app/collaboration/administration/administration_input.hpp"
#include "app/shell/app_state.hpp"
#include "support/text_rules.hpp"

namespace morvel {
namespace {

namespace cmd = collaboration_command;
using Kind = ServiceError::Kind;
using Team = TeamOperation;

inline constexpr ServiceError kEnterValidEmail =
    ServiceError::message("Enter a valid email address.");

ServiceError error_of(Kind kind) {
    return ServiceError::of(kind);
}

// A success leaves the account message as it was, so an earlier message is not cleared from here.
void show_if_failed(AppState& app, const Result<void, ServiceError>& result) {
    if (!result)
        set_account_message_from_administration_refusal(app.collaboration_view, result.error());
}

// Opens the scope and, once it opens, the members and access window.
void open_scope(AppState& app, AdministrationScope scope) {
    auto opened =
        open_administration_scope(app.administration, app.collaboration_reads, std::move(scope));
    // Only a success touches the flag: a refused opening neither opens the window nor closes one
    // that is already open.
    if (opened)
        app.collaboration_view.members_access_window_open = true;
    show_if_failed(app, opened);
}

// A command that opens the administration anew goes through the access editor's guard, as the
// window's own moves do, while the members and access window is open or a change submitted from
// it waits for its receipt check (the window was closed on it). Held, the window shows that
// change with its "Retry change", says which opening did not go on when it asked for another
// scope, and the opening goes no further, so its result is not read over; parked for the
// "Unsaved access changes" prompt while the draft holds edits; otherwise the editor's draft,
// reviewed change and notice go before the opening acts (false).
bool opening_waits_for_the_editor(AppState& app, CollaborationCommand command) {
    // Returns true when the caller must stop, whether the command was held, parked or ignored. The
    // command is taken by value because parking stores it beyond this call, while the caller still
    // needs its own copy to open the scope when the answer is false.
    CollaborationViewState& view = app.collaboration_view;
    const AdministrationState& state = app.administration;
    // A change with an unknown outcome counts only while the administration snapshot is current
    // for these reads; one left from a snapshot that is no longer current does not hold an opening
    // back.
    const bool change_awaits_receipt =
        state.unknown_outcome_change.has_value() &&
        administration_snapshot_current(state, app.collaboration_reads);
    // With neither reason to guard, the opening goes ahead and the draft is not touched;
    // drop_access_draft runs only on the Apply path below.
    if (!view.members_access_window_open && !change_awaits_receipt)
        return false;
    // Worked out before the command is moved into the request on the next statement; read
    // afterwards, it would describe a moved-from command.
    std::optional<std::string> held = held_opening_text(command, state.page_scope);
    AccessNavigationRequest request{
        AccessNavigationRequest::OpenAdministration{std::move(command)}};
    switch (access_guard_step(view.access_edit_draft, change_awaits_receipt, request)) {
        case AccessGuardStep::Hold:
            view.members_access_window_open = true;
            // Assigned even when there is no text, so that a line left by an earlier held opening
            // does not stay beside this one.
            view.held_access_opening = std::move(held);
            return true;
        case AccessGuardStep::Park:
            park_access_request(view, std::move(request));
            return true;
        case AccessGuardStep::Ignore:
            // The command ends here with no change to the view and no message.
            return true;
        case AccessGuardStep::Apply:
            break;
    }
    // Reached only through Apply, since every other step has returned. The draft goes before the
    // caller opens the new scope, so edits made for the old scope cannot carry over into it.
    drop_access_draft(view);
    return false;
}

// Refresh, page and team commands wait while the window's editor is open, and need the
// account's verified principal.
bool administration_command_dropped(const AppState& app) {
    // A dropped command is silent: the callers return before they reset any notice or error, so
    // what the screens show stays as it was.
    return app.collaboration_view.members_access_window_open ||
           !app.collaboration_reads.principal.has_value();
}

// Maps each page target to its request kind, with the id it addresses or an empty one for "next"
// and "first" pages. The target is taken by value and visited as a mutable reference, so that its
// ids can be moved out.
AdministrationPageRequest page_request_for(const AdministrationState& state,
                                           cmd::AdministrationPageTarget target) {
    using R = AdministrationPageRequest::Kind;
    return std::visit(
        [&](auto& t) -> AdministrationPageRequest {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, cmd::NextAdministrationPage>) {
                // The generic "next page" follows the scope on screen: organization members ask
                // for NextMembers, any other scope asks for NextGrants, and so does having no
                // scope at all.
                const bool members =
                    state.page_scope &&
                    state.page_scope->kind == AdministrationScope::Kind::OrganizationMembers;
                return {members ? R::NextMembers : R::NextGrants, {}};
            } else if constexpr (std::is_same_v<T, cmd::OpenOrganization>) {
                return {R::OpenOrganization, std::move(t.organization_id)};
            } else if constexpr (std::is_same_v<T, cmd::OpenProjectGrants>) {
                return {R::OpenProjectGrants, std::move(t.project_id)};
            } else if constexpr (std::is_same_v<T, cmd::OpenRecordingGrants>) {
                return {R::OpenRecordingGrants, std::move(t.recording_id)};
            } else if constexpr (std::is_same_v<T, cmd::NextOrganizations>) {
                return {R::NextOrganizations, {}};
            } else if constexpr (std::is_same_v<T, cmd::NextMembers>) {
                return {R::NextMembers, {}};
            } else if constexpr (std::is_same_v<T, cmd::NextGrants>) {
                return {R::NextGrants, {}};
            } else if constexpr (std::is_same_v<T, cmd::FirstManagedProjects>) {
                return {R::FirstManagedProjects, {}};
            } else if constexpr (std::is_same_v<T, cmd::NextManagedProjects>) {
                return {R::NextManagedProjects, {}};
            } else {
                // The remaining alternative, the presenter grants of a recording. A target type
                // added later lands here too: it fails to compile without a recording_id, and with
                // one it would be read as presenter grants, so give it a branch of its own.
                return {R::OpenPresenterGrants, std::move(t.recording_id)};
            }
        },
        target);
}

// The team operation that an action asks for, after the action's own checks. None for the
// member's project access, which submits its change itself.
using TeamRequest = Result<std::optional<Team>, ServiceError>;

// Wraps an operation as the "start this" result, which keeps it apart from the two other outcomes
// of a check: an error, and an empty optional for work that is already submitted.
template <class Operation>
TeamRequest team(Operation operation) {
    return std::optional<Team>{Team{std::move(operation)}};
}

// One overload for each team action, visited by run_team_action. The overloads are const but reach
// the state through a reference, which the member access change needs. They copy from the action
// and do not move out of it, because the dispatcher reads the invitation id again after a failure.
struct TeamActionChecks {
    AdministrationState& state;
    const CollaborationReadState& reads;

    // The permission check that the organization-bound actions run first, so a caller without
    // management rights gets AccessDenied before anything about names, projects or invitations is
    // reported.
    Result<void, ServiceError> managed(std::string_view organization_id) const {
        if (!organization_manageable(state, organization_id))
            return err(error_of(Kind::AccessDenied));
        return {};
    }

    TeamRequest operator()(cmd::CreateOrganization& a) const {
        auto name = check_entity_name(a.name);
        if (!name)
            return err(name.error());
        // The empty id is a slot that give_creation_id fills later. No management check applies,
        // as the organization does not exist yet.
        return team(Team::CreateOrganization{{}, std::move(name).value()});
    }

    TeamRequest operator()(cmd::CreateProject& a) const {
        if (auto ok = managed(a.organization_id); !ok)
            return err(ok.error());
        auto name = check_entity_name(a.name);
        if (!name)
            return err(name.error());
        return team(Team::CreateProject{a.organization_id, {}, std::move(name).value()});
    }

    TeamRequest operator()(cmd::InviteMember& a) const {
        if (auto ok = managed(a.organization_id); !ok)
            return err(ok.error());
        const std::string email(trim_unicode_white_space(a.email));
        if (!is_valid_email_address(email))
            return err(kEnterValidEmail);
        std::optional<InvitationProjectAccess> project;
        if (a.project_grant) {
            const auto& projects = state.managed_projects.projects;
            // The project must be in the loaded managed projects, belong to the inviting
            // organization and be manageable. Matching the id alone would let an invitation to one
            // organization carry a project of another.
            const bool grantable =
                std::any_of(projects.begin(), projects.end(), [&](const ManagedProject& p) {
                    return p.id == a.project_grant->project_id &&
                           p.organization_id == a.organization_id && p.can_manage;
                });
            if (!grantable)
                return err(error_of(Kind::Unavailable));
            project = InvitationProjectAccess{
                a.project_grant->project_id,
                a.project_grant->level == cmd::ProjectAccessLevel::Write ? AccessLevel::Write
                                                                         : AccessLevel::Read};
        }
        return team(Team::CreateInvitation{a.organization_id, {}, email, std::move(project)});
    }

    TeamRequest operator()(cmd::ListMyInvitations&) const {
        // No organization selects the account's own invitations, and no cursor asks for the first
        // page.
        return team(Team::ListInvitations{std::nullopt, std::nullopt});
    }

    TeamRequest operator()(cmd::ListOrganizationInvitations& a) const {
        if (auto ok = managed(a.organization_id); !ok)
            return err(ok.error());
        return team(Team::ListInvitations{a.organization_id, std::nullopt});
    }

    TeamRequest operator()(cmd::MoreMyInvitations&) const {
        // The next page starts from the loaded page's cursor, so this is refused both before a
        // first page is loaded and after the last one, which has no next_after.
        if (!state.own_invitations_page || !state.own_invitations_page->next_after)
            return err(error_of(Kind::Unavailable));
        return team(Team::ListInvitations{std::nullopt, state.own_invitations_page->next_after});
    }

    TeamRequest operator()(cmd::MoreOrganizationInvitations& a) const {
        if (auto ok = managed(a.organization_id); !ok)
            return err(ok.error());
        const LoadedOrganizationInvitations* loaded =
            loaded_invitations_for(state, a.organization_id);
        if (!loaded || !loaded->page.next_after)
            return err(error_of(Kind::Unavailable));
        return team(Team::ListInvitations{a.organization_id, loaded->page.next_after});
    }

    TeamRequest operator()(cmd::AcceptInvitation& a) const {
        if (state.own_invitations_page) {
            for (const ProjectInvitation& invitation : state.own_invitations_page->items) {
                // The organization id comes from the loaded invitation, since the operation needs
                // it beside the invitation id. An invitation that is not on the loaded page cannot
                // be accepted.
                if (invitation.id == a.invitation_id)
                    return team(Team::AcceptInvitation{invitation.id, invitation.organization_id});
            }
        }
        return err(error_of(Kind::Unavailable));
    }

    TeamRequest operator()(cmd::RevokeInvitation& a) const {
        if (auto ok = managed(a.organization_id); !ok)
            return err(ok.error());
        if (!invitation_list_has_id(loaded_invitations_for(state, a.organization_id),
                                    a.invitation_id))
            return err(error_of(Kind::Unavailable));
        return team(Team::RevokeInvitation{a.organization_id, a.invitation_id});
    }

    TeamRequest operator()(cmd::SendInvitationEmail& a) const {
        if (auto ok = managed(a.organization_id); !ok)
            return err(ok.error());
        const LoadedOrganizationInvitations* loaded =
            loaded_invitations_for(state, a.organization_id);
        // The lines below rely on this check: it stands for both a loaded list and a match in it,
        // so loaded can be dereferenced and the search cannot end at items.end().
        if (!invitation_list_has_id(loaded, a.invitation_id))
            return err(error_of(Kind::Unavailable));
        const auto& items = loaded->page.items;
        const auto invitation =
            std::find_if(items.begin(), items.end(),
                         [&](const ProjectInvitation& i) { return i.id == a.invitation_id; });
        const bool resendable = invitation->email_delivery == EmailDelivery::NotSent ||
                                invitation->email_delivery == EmailDelivery::Failed;
        // A resend needs the organization's email flag to be exactly 1 and a delivery that is
        // NotSent or Failed. Any other delivery state gives Conflict.
        if (loaded_invitations_email_flag(state, a.organization_id) != 1 || !resendable)
            return err(error_of(Kind::Conflict));
        return team(Team::RequestInvitationEmail{a.organization_id, a.invitation_id});
    }

    TeamRequest operator()(cmd::SetMemberProjectAccess& a) const {
        // Starts from NoAccess, so a level that is neither Read nor Write takes access away and
        // does not grant it.
        ProjectAccessLevel level = ProjectAccessLevel::NoAccess;
        if (a.level == cmd::MemberAccessLevel::Read)
            level = ProjectAccessLevel::Read;
        else if (a.level == cmd::MemberAccessLevel::Write)
            level = ProjectAccessLevel::Write;
        auto changed =
            change_member_project_access(state, reads, a.project_id, a.principal_id, level);
        if (!changed)
            return err(changed.error());
        // An empty optional tells run_team_action that the change is submitted and that no team
        // operation is left to start.
        return std::optional<Team>{};
    }
};

// Creations reach the service under an identifier made once per distinct request: it is
// remembered with the request as it was before the identifier went in, so that the same
// action sent again carries the same identifier.
Result<void, ServiceError> give_creation_id(AdministrationState& state, Team& operation) {
    auto* organization = std::get_if<Team::CreateOrganization>(&operation.value);
    auto* project = std::get_if<Team::CreateProject>(&operation.value);
    auto* invitation = std::get_if<Team::CreateInvitation>(&operation.value);
    // Lists, acceptances, revocations and email requests already name what they act on and pass
    // through unchanged.
    if (!organization && !project && !invitation)
        return {};
    // The operation must still have its empty id here. Two requests to create "Lab" then compare
    // equal and share one identifier; with the id filled in first, the second would look like a
    // new request.
    auto id = mutation_id_for_request(state.remembered_team_request, operation, state.os.random);
    if (!id)
        return err(kNoSecureRandomError);
    // Exactly one of the three pointers is set at this point, so the last branch may dereference
    // invitation without a check.
    ResourceId& slot = organization ? organization->id : project ? project->id : invitation->id;
    slot = std::move(id).value();
    return {};
}

Result<void, ServiceError> run_team_action(AppState& app, cmd::TeamActionKind& action) {
    AdministrationState& state = app.administration;
    const CollaborationReadState& reads = app.collaboration_reads;
    // The order of these refusals decides which one is reported: a snapshot that is not current
    // comes first, as the busy and pending-change state below is only meaningful for the present
    // sign-in.
    if (!administration_snapshot_current(state, reads))
        return err(error_of(Kind::SignInRequired));
    if (administration_busy(state))
        return err(error_of(Kind::StillFinishing));
    // While a change has an unknown outcome, every team action is refused, the invitation lists
    // included.
    if (state.unknown_outcome_change)
        return err(error_of(Kind::AccessDenied));
    auto request = std::visit(TeamActionChecks{state, reads}, action);
    if (!request)
        return err(request.error());
    if (!request->has_value())
        return {};
    Team operation = std::move(**request);
    // Runs after all checks, so a refused action does not replace the remembered request and its
    // identifier.
    if (auto given = give_creation_id(state, operation); !given)
        return given;
    return start_access_management_worker(
        state, AccessManagementOperation{AccessManagementOperation::Team{std::move(operation)}},
        state.os);
}

}  // namespace

void dispatch_administration_command(AppState& app, cmd::OpenProjectAdministration& command) {
    // The guard receives a copy of the command, which is why its ids can still be moved into the
    // scope below.
    if (opening_waits_for_the_editor(app, command))
        return;
    open_scope(app, AdministrationScope::project(std::move(command.organization_id),
                                                 std::move(command.project_id)));
}

void dispatch_administration_command(AppState& app, cmd::OpenRecordingAdministration& command) {
    if (opening_waits_for_the_editor(app, command))
        return;
    Recording& recording = command.recording;
    open_scope(app, AdministrationScope::recording(std::move(recording.organization_id),
                                                   std::move(recording.project_id),
                                                   std::move(recording.id)));
}

void dispatch_administration_command(AppState& app, cmd::OpenMembersAndAccess& command) {
    if (opening_waits_for_the_editor(app, command))
        return;
    // The organization administration of this sign-in is being read already: the window opens
    // onto that reading instead of being refused until it ends.
    if (organization_administration_loading(app.administration, app.collaboration_reads)) {
        // Only the window flag changes; no second read is started, and the answer of the running
        // one fills the window.
        app.collaboration_view.members_access_window_open = true;
        return;
    }
    auto refreshed = refresh_administration(app.administration, app.collaboration_reads);
    if (refreshed)
        app.collaboration_view.members_access_window_open = true;
    show_if_failed(app, refreshed);
}

void dispatch_administration_command(AppState& app, cmd::RefreshAdministration&) {
    if (administration_command_dropped(app))
        return;
    show_if_failed(app, refresh_administration(app.administration, app.collaboration_reads));
}

void dispatch_administration_command(AppState& app, cmd::RequestAdministrationPage& command) {
    if (administration_command_dropped(app))
        return;
    // The target is moved away here, so the command must not be read after this line.
    auto request = page_request_for(app.administration, std::move(command.target));
    show_if_failed(app, request_administration_page(app.administration, app.collaboration_reads,
                                                    std::move(request)));
}

void dispatch_administration_command(AppState& app, cmd::TeamAction& command) {
    if (administration_command_dropped(app))
        return;
    AdministrationState& state = app.administration;
    // Cleared before the action is tried, so a refusal below is not shown beside the error or
    // notice of an earlier action.
    state.team_error.reset();
    // A read of the account's own invitations ("Refresh invitations", "More invitations")
    // leaves the failure of an acceptance that may have been made in its card, for a later
    // organizations or projects read to prove it made (or for its awaited invitations read to
    // prove it not made). Any other team request replaces it.
    const bool own_invitations_read =
        std::holds_alternative<cmd::ListMyInvitations>(command.action) ||
        std::holds_alternative<cmd::MoreMyInvitations>(command.action);
    // An own-invitations read keeps the failed acceptance only if it carries a proof; without one
    // it is cleared, as it is for any other action.
    if (!own_invitations_read || (state.failed_acceptance && !state.failed_acceptance->proof))
        state.failed_acceptance.reset();
    state.notice.reset();
    state.last_team_outcome_kind = kNoTeamOutcome;
    auto done = run_team_action(app, command.action);
    // Success is 0 and a failure is its error kind plus one, so that the kind numbered 0 is stored
    // as 1 and cannot be taken for success. Success here means that the checks passed and the work
    // was started, not that the service has answered.
    state.last_team_outcome_kind =
        done ? 0 : static_cast<std::uint16_t>(static_cast<std::uint16_t>(done.error().kind) + 1);
    if (done)
        return;
    // A refused acceptance is said in its invitation's card.
    if (const auto* accept = std::get_if<cmd::AcceptInvitation>(&command.action))
        state.failed_acceptance =
            FailedAcceptance{accept->invitation_id, done.error(), std::nullopt};
    else
        state.team_error = done.error();
}

}  // namespace morvel
