/*
 * Takes requests from the administration screens, checks them against the signed-in account, the
 * chosen scope and the loaded pages, adjusts the administration state and starts an
 * access-management operation. The snapshot ties the state to an account: once it stops matching
 * the read state, requests are refused or the state is rebuilt. A running worker or a queued
 * reload makes the state busy, and requests that would start more work are turned away. An access
 * change is first prepared, which copies the snapshot and the grants revision into it, and then
 * submitted, which compares both again before anything is sent.
 */
#include "app/collaboration/administration/administration_state.hpp"

#include <algorithm>
#include <utility>

#include "app/collaboration/administration/grant_rules.hpp"

namespace morvel {
namespace {

using Kind = ServiceError::Kind;
using ScopeKind = AdministrationScope::Kind;
using Op = AccessManagementOperation;

ServiceError error_of(Kind kind) {
    return ServiceError::of(kind);
}

// Does not look at administration_busy itself; the request functions check it before they get
// here.
Result<void, ServiceError> start(AdministrationState& state, Op operation) {
    return start_access_management_worker(state, std::move(operation), state.os);
}

// Searches only the organizations page now held, so an organization on another page gives null and
// counts as not manageable. The pointer leads into that page and must not be kept once the page is
// replaced.
const Organization* listed_organization(const AdministrationState& state,
                                        std::string_view organization_id) {
    if (!state.organizations_page)
        return nullptr;
    for (const Organization& organization : state.organizations_page->items) {
        if (organization.id == organization_id)
            return &organization;
    }
    return nullptr;
}

// The pointer leads into state.managed_projects and ends with that list, so callers copy what they
// need before they change the state.
const ManagedProject* managed_project(const AdministrationState& state,
                                      std::string_view project_id) {
    for (const ManagedProject& project : state.managed_projects.projects) {
        if (project.id == project_id)
            return &project;
    }
    return nullptr;
}

// Prefers the selected project, then the loaded list, and falls back to the bare project id, so a
// scope can be opened before its project is listed. Both the project and the organization id must
// match.
std::string project_display_name(const CollaborationReadState& reads,
                                 const AdministrationScope& scope) {
    const auto same = [&](const Project& project) {
        return project.id == scope.project_id && project.organization_id == scope.organization_id;
    };
    if (reads.selected_project && same(*reads.selected_project))
        return reads.selected_project->name;
    auto listed = std::find_if(reads.loaded_projects.begin(), reads.loaded_projects.end(), same);
    if (listed != reads.loaded_projects.end())
        return listed->name;
    return scope.project_id;
}

// Unlike the project name there is no fallback to the id: an empty result makes
// open_administration_scope refuse the recording. The recording of the open remote view is tried
// last, for one that is not in the loaded list.
std::optional<std::string> recording_title(const CollaborationReadState& reads,
                                           std::string_view recording_id) {
    for (const Recording& recording : reads.loaded_recordings) {
        if (recording.id == recording_id)
            return recording.title;
    }
    if (reads.open_remote_view && reads.open_remote_view->recording.id == recording_id)
        return reads.open_remote_view->recording.title;
    return std::nullopt;
}

bool is_recording_scope(const AdministrationScope& scope) {
    return scope.kind == ScopeKind::RecordingGrants ||
           scope.kind == ScopeKind::RecordingPresenterGrants;
}

// Opening a scope from a page request: the recordings page survives a move between alike
// scopes, everything else of the old scope is cleared.
Result<void, ServiceError> open_page_scope(AdministrationState& state,
                                           const CollaborationReadState& reads,
                                           AdministrationScope scope) {
    // The page is taken out first because clear_administration_pages would drop it, and the
    // comparison below has to run while page_scope still holds the old scope. The scope parameter
    // is a copy, so a reload may pass the state's own page_scope.
    auto recordings = std::move(state.recordings_page);
    clear_administration_pages(state);
    if (state.page_scope && access_scope_equals(*state.page_scope, scope))
        state.recordings_page = std::move(recordings);
    state.page_scope = scope;
    // If the renewal fails, the old pages are already gone and page_scope names the new scope, but
    // no read is started.
    if (auto renewed = renew_administration_snapshot(state, reads); !renewed)
        return renewed;
    return start(state, administration_overview(state, std::move(scope)));
}

// A page that was not loaded and a last page without next_after give the same error, so callers
// need no separate check for either.
template <class Page>
Result<std::string, ServiceError> next_cursor_of(const std::optional<Page>& page) {
    if (!page || !page->next_after)
        return err(ServiceError::invalid(kNoNextAdministrationPage));
    return *page->next_after;
}

// Falls back to the id when the organization is not on the loaded page.
std::string organization_label(const AdministrationState& state, const ResourceId& id) {
    const Organization* organization = listed_organization(state, id);
    return organization ? organization->name : id;
}

// Builds the title from the outside in and stops at the level of the scope: "Org" for members,
// "Org / Project" for project grants, "Org / Project / Recording" for the recording kinds. A part
// whose name is not loaded shows its id.
std::string review_title(const AdministrationState& state, const AdministrationScope& scope) {
    // In a project or recording context the display name already holds the project and, if there
    // is one, the recording, so only the organization id goes in front.
    if (state.selected_scope)
        return scope.organization_id + " / " + state.selected_scope->display_name;
    std::string title = organization_label(state, scope.organization_id);
    if (scope.kind == ScopeKind::OrganizationMembers)
        return title;
    const ManagedProject* project = managed_project(state, scope.project_id);
    title += " / ";
    title += project ? project->name : scope.project_id;
    if (scope.kind == ScopeKind::ProjectGrants)
        return title;
    std::string recording = scope.recording_id;
    if (state.recordings_page) {
        for (const ManagedRecording& listed : state.recordings_page->items) {
            if (listed.id == scope.recording_id) {
                recording = listed.title;
                break;
            }
        }
    }
    return title + " / " + recording;
}

}  // namespace

// A failure to start is also kept in last_error, so it shows in the state even when the caller
// drops the returned error.
Result<void, ServiceError> start_organizations_read(AdministrationState& state) {
    auto started = start(state, Op{Op::LoadOrganizations{std::nullopt}});
    if (!started)
        state.last_error = started.error();
    return started;
}

// Drops what belongs to one scope and leaves the organizations, managed projects and invitations.
// The change with an unknown outcome goes too, so retry_unknown_outcome_change has nothing to send
// after another scope is opened or the same one is reloaded.
void clear_administration_pages(AdministrationState& state) {
    state.members_page.reset();
    state.grants_page.reset();
    state.recordings_page.reset();
    state.audit_page.reset();
    state.activity_page.reset();
    state.unknown_outcome_change.reset();
    state.last_receipt.reset();
}

// The destructor body runs before the members are destroyed, so a worker still running has been
// asked to stop by the time the worker member itself is torn down.
AdministrationState::~AdministrationState() {
    if (worker && worker->cancel)
        request_cancel(*worker->cancel);
}

// Everything returns to its default except the worker and os, which are moved around the
// assignment. A worker that is still held after the cancel keeps the state busy, so a reset alone
// does not make room for new work.
void reset_administration_state(AdministrationState& state) {
    cancel_access_management_worker(state.worker);
    auto worker = std::move(state.worker);
    auto os = std::move(state.os);
    state = AdministrationState{};
    state.worker = std::move(worker);
    state.os = std::move(os);
}

bool administration_snapshot_current(const AdministrationState& state,
                                     const CollaborationReadState& reads) {
    return state.snapshot && is_current_account_scope(*state.snapshot, reads);
}

// A queued reload counts although nothing runs for it yet; otherwise another request could slip in
// between the end of the organizations read and the start of the scope's own read.
bool administration_busy(const AdministrationState& state) {
    return state.worker.has_value() || state.queued_reload.has_value();
}

// An error normally means that the loaded data no longer stands. The exception is a change with an
// unknown outcome: the pages then stay current, so that the change can be retried from them.
bool organization_administration_current(const AdministrationState& state,
                                         const CollaborationReadState& reads) {
    return administration_snapshot_current(state, reads) && !state.selected_scope &&
           (!state.last_error || state.unknown_outcome_change);
}

// While a worker runs, only its kind decides: one that carries a team request or a change title is
// sending something and does not count as loading. Without a worker, a queued reload does.
bool organization_administration_loading(const AdministrationState& state,
                                         const CollaborationReadState& reads) {
    if (!administration_snapshot_current(state, reads) || state.selected_scope)
        return false;
    if (state.worker)
        return !state.worker->team_request && !state.worker->change_title;
    return state.queued_reload.has_value();
}

// An organization that is not on the loaded page is treated as not manageable, so a missing page
// can only withhold rights.
bool organization_manageable(const AdministrationState& state, std::string_view organization_id) {
    const Organization* organization = listed_organization(state, organization_id);
    return organization != nullptr && organization->can_manage;
}

// The choice depends on selected_scope alone, not on the kind of scope passed in.
Op administration_overview(const AdministrationState& state, AdministrationScope scope) {
    if (state.selected_scope)
        return Op{Op::LoadSelectedScopeOverview{std::move(scope)}};
    return Op{Op::LoadOverview{std::move(scope)}};
}

// Everything that can refuse the scope is checked before the reset, so a refused request leaves
// the former state as it was. The key, the project name and the recording title are therefore all
// worked out first.
Result<void, ServiceError> open_administration_scope(AdministrationState& state,
                                                     const CollaborationReadState& reads,
                                                     AdministrationScope scope) {
    // These two kinds cannot be a context of their own; they are reached as pages, through
    // request_administration_page.
    if (scope.kind == ScopeKind::OrganizationMembers ||
        scope.kind == ScopeKind::RecordingPresenterGrants)
        return err(error_of(Kind::Unavailable));
    auto key = clone_scope_if_current(reads, scope);
    if (!key)
        return err(key.error());
    if (administration_busy(state)) {
        // Asking again for the context that is already being read succeeds without starting a
        // second read. Any other scope has to wait until the state is idle.
        if (state.selected_scope && state.selected_scope->scope == scope &&
            administration_snapshot_current(state, reads))
            return {};
        return err(error_of(Kind::StillFinishing));
    }
    std::string name = project_display_name(reads, scope);
    if (scope.kind == ScopeKind::RecordingGrants) {
        auto title = recording_title(reads, scope.recording_id);
        if (!title)
            return err(error_of(Kind::Unavailable));
        name += " / " + *title;
    }
    reset_administration_state(state);
    state.snapshot = std::move(key).value();
    // The scope is copied here and on the next line and moved only into the operation, its last
    // use.
    state.page_scope = scope;
    state.selected_scope = SelectedAdministrationScope{scope, std::move(name)};
    return start(state, Op{Op::LoadSelectedScopeOverview{std::move(scope)}});
}

// Rebuilds the state from the organizations down. What should outlive the refresh is moved out
// before the reset and put back after it, and only if the snapshot still belongs to the current
// account; after a change of account nothing is carried over.
Result<void, ServiceError> refresh_administration(AdministrationState& state,
                                                  const CollaborationReadState& reads) {
    if (administration_busy(state))
        return err(error_of(Kind::StillFinishing));
    const bool current = administration_snapshot_current(state, reads);
    auto remembered = current ? std::move(state.remembered_team_request) : std::nullopt;
    // The scope whose pages were shown stays chosen for the same account: it is read again
    // once the organizations are in. A scope the account may not read (its read was denied or
    // found nothing) is not: read again, its refusal would stand for the organizations.
    const bool unreadable = state.last_error && (state.last_error->kind == Kind::AccessDenied ||
                                                 state.last_error->kind == Kind::Unavailable);
    auto scope = current && !unreadable ? std::move(state.page_scope) : std::nullopt;
    // A failed acceptance that may have been made after all stays in its card for the same
    // account, and the organizations this refresh reads may prove it made; one that cannot have
    // been made goes with the rest. One whose proof waited on a read of the administration (its
    // own read failed, or this reset ends it) goes on from those organizations.
    auto unproven = current && state.failed_acceptance && state.failed_acceptance->proof
                        ? std::move(state.failed_acceptance)
                        : std::nullopt;
    // A proof that waits on the projects list is left alone, since this refresh does not read that
    // list. One that waits on any other read is pointed at the organizations, the read started
    // below; otherwise it would wait for a read that the reset has ended.
    if (unproven && unproven->proof->awaiting &&
        *unproven->proof->awaiting != AcceptanceProofRead::Projects)
        unproven->proof->awaiting = AcceptanceProofRead::Organizations;
    auto shown = current ? std::move(state.shown_organization_ids) : std::nullopt;
    reset_administration_state(state);
    state.remembered_team_request = std::move(remembered);
    state.failed_acceptance = std::move(unproven);
    state.shown_organization_ids = std::move(shown);
    // The selected scope is not among the values put back, so a refresh leaves a project or
    // recording context and takes a key for the account as a whole.
    auto key = make_account_scope_key(reads, std::nullopt);
    if (!key)
        return err(key.error());
    state.snapshot = std::move(key).value();
    auto started = start_organizations_read(state);
    // The scope is queued only when the organizations read has started. With no read under way, a
    // queued reload would by itself keep administration_busy true and block further requests.
    if (started && scope) {
        state.page_scope = scope;
        state.queued_reload = std::move(scope);
    }
    return started;
}

// In a project or recording context the key is taken for that scope, otherwise for the account. On
// failure the old snapshot stays in place.
Result<void, ServiceError> renew_administration_snapshot(AdministrationState& state,
                                                         const CollaborationReadState& reads) {
    auto key = state.selected_scope ? clone_scope_if_current(reads, state.selected_scope->scope)
                                    : make_account_scope_key(reads, std::nullopt);
    if (!key)
        return err(key.error());
    state.snapshot = std::move(key).value();
    return {};
}

// Forgets all loaded data and pending team requests but keeps the selected scope, which becomes
// the page scope again even if another page had been opened within it. No read is started here;
// that is left to the caller.
Result<void, ServiceError> rewind_administration_view(AdministrationState& state,
                                                      const CollaborationReadState& reads) {
    clear_administration_pages(state);
    state.organizations_page.reset();
    state.managed_projects = LoadedManagedProjects{};
    state.own_invitations_page.reset();
    state.organization_invitations.reset();
    state.remembered_team_request.reset();
    state.team_error.reset();
    state.failed_acceptance.reset();
    state.notice.reset();
    state.page_scope.reset();
    if (state.selected_scope)
        state.page_scope = state.selected_scope->scope;
    return renew_administration_snapshot(state, reads);
}

// Is also the guard for the dereferences of page_scope in the audit and activity requests: true
// implies that a page scope is set.
bool organization_can_be_managed(const AdministrationState& state) {
    return state.page_scope && organization_manageable(state, state.page_scope->organization_id);
}

// The state holds the invitations of one organization at a time, so a request for any other gives
// null rather than the wrong list.
const LoadedOrganizationInvitations* loaded_invitations_for(const AdministrationState& state,
                                                            std::string_view organization_id) {
    if (state.organization_invitations &&
        state.organization_invitations->organization_id == organization_id)
        return &*state.organization_invitations;
    return nullptr;
}

// Three answers in one int: 1 for enabled, 0 for disabled, and 2 when this organization's
// invitations are not loaded and nothing is known yet. Testing the result as a bool would take 2
// for enabled.
int loaded_invitations_email_flag(const AdministrationState& state,
                                  std::string_view organization_id) {
    const LoadedOrganizationInvitations* loaded = loaded_invitations_for(state, organization_id);
    if (!loaded)
        return 2;
    return loaded->email_enabled ? 1 : 0;
}

// Accepts null, so the result of loaded_invitations_for can be passed straight in; a list that is
// not loaded holds no id.
bool invitation_list_has_id(const LoadedOrganizationInvitations* invitations,
                            std::string_view invitation_id) {
    if (!invitations)
        return false;
    const auto& items = invitations->page.items;
    return std::any_of(items.begin(), items.end(), [&](const ProjectInvitation& invitation) {
        return invitation.id == invitation_id;
    });
}

// Passes each request through the same gates in order: current account, limits of the selected
// context, not busy, then the checks of its own kind. Pages are cleared only after those checks,
// so a refused request leaves the view as it was.
Result<void, ServiceError> request_administration_page(AdministrationState& state,
                                                       const CollaborationReadState& reads,
                                                       AdministrationPageRequest request) {
    using R = AdministrationPageRequest::Kind;
    const R kind = request.kind;
    // Must come before the snapshot check, which would refuse a state without a snapshot; for a
    // reload that is just the case where everything has to be read from the start.
    if (kind == R::ReloadScope && !state.snapshot)
        return refresh_administration(state, reads);
    if (!administration_snapshot_current(state, reads))
        return err(error_of(Kind::SignInRequired));
    // A project or recording context may not be left through a page request: moving to other
    // organizations, projects or lists of recordings is denied. Grants and presenters open only
    // for the very recording the context was made for, while reloading and paging within the scope
    // go on to the checks below.
    if (state.selected_scope) {
        const AdministrationScope& selected = state.selected_scope->scope;
        switch (kind) {
            case R::OpenOrganization:
            case R::OpenProjectGrants:
            case R::NextOrganizations:
            case R::FirstManagedProjects:
            case R::NextManagedProjects:
            case R::NextProjectRecordings:
                return err(error_of(Kind::AccessDenied));
            case R::OpenRecordingGrants:
            case R::OpenPresenterGrants:
                if (!is_recording_scope(selected) || selected.recording_id != request.id)
                    return err(error_of(Kind::AccessDenied));
                break;
            default:
                break;
        }
    }
    if (administration_busy(state))
        return err(error_of(Kind::StillFinishing));

    // Pairs the page scope with the cursor of the given page for the three paged reads below. The
    // pair holds copies, so callers can move both parts into the operation and the state keeps its
    // page_scope.
    const auto scope_page_cursor =
        [&](const auto& page) -> Result<std::pair<AdministrationScope, std::string>, ServiceError> {
        if (!state.page_scope)
            return err(ServiceError::invalid(kChooseAdministrationScopeFirst));
        auto cursor = next_cursor_of(page);
        if (!cursor)
            return err(cursor.error());
        return std::pair{*state.page_scope, std::move(cursor).value()};
    };

    switch (kind) {
        case R::ReloadScope: {
            // Outside a project or recording context the scope's pages tell little without the
            // organizations (whether it can be managed): unread ones are read first and the
            // scope once they are in, as a refresh does.
            if (state.page_scope && (state.selected_scope || state.organizations_page))
                return open_page_scope(state, reads, *state.page_scope);
            clear_administration_pages(state);
            auto started = start_organizations_read(state);
            // page_scope stays set and a copy is queued, so the scope is read after the
            // organizations. Nothing is queued when that read did not start.
            if (started && state.page_scope)
                state.queued_reload = state.page_scope;
            return started;
        }
        case R::OpenOrganization:
            if (!listed_organization(state, request.id))
                return err(error_of(Kind::Unavailable));
            return open_page_scope(state, reads, AdministrationScope::organization(request.id));
        // The organization id comes from the listed project rather than from the request, so the
        // scope always joins a project with its own organization.
        case R::OpenProjectGrants: {
            const ManagedProject* project = managed_project(state, request.id);
            if (!project || !project->can_manage)
                return err(error_of(Kind::Unavailable));
            return open_page_scope(
                state, reads, AdministrationScope::project(project->organization_id, project->id));
        }
        case R::OpenRecordingGrants:
        case R::OpenPresenterGrants: {
            if (!state.page_scope)
                return err(ServiceError::invalid(kChooseAdministrationScopeFirst));
            const AdministrationScope& page = *state.page_scope;
            if (page.kind == ScopeKind::OrganizationMembers)
                return err(error_of(Kind::Unavailable));
            // Two things make a recording manageable here: being the recording of the selected
            // context, or standing on the loaded recordings page with can_manage set. The first is
            // needed because a recording context can be open with no recordings page loaded.
            bool manageable = state.selected_scope &&
                              is_recording_scope(state.selected_scope->scope) &&
                              state.selected_scope->scope.recording_id == request.id;
            if (!manageable && state.recordings_page) {
                for (const ManagedRecording& recording : state.recordings_page->items) {
                    if (recording.id == request.id && recording.can_manage)
                        manageable = true;
                }
            }
            if (!manageable)
                return err(error_of(Kind::Unavailable));
            // Built as a value of its own while page still refers to state.page_scope, which
            // open_page_scope overwrites.
            auto scope = kind == R::OpenRecordingGrants
                             ? AdministrationScope::recording(page.organization_id, page.project_id,
                                                              request.id)
                             : AdministrationScope::recording_presenters(
                                   page.organization_id, page.project_id, request.id);
            return open_page_scope(state, reads, std::move(scope));
        }
        case R::NextOrganizations: {
            // The cursor is read before anything is cleared, so on the last page the request fails
            // and the scope stays open. Otherwise the scope is dropped, because its organization
            // may not be on the next page and listed_organization could then no longer find it.
            auto cursor = next_cursor_of(state.organizations_page);
            if (!cursor)
                return err(cursor.error());
            state.page_scope.reset();
            clear_administration_pages(state);
            return start(state, Op{Op::LoadOrganizations{std::move(cursor).value()}});
        }
        case R::FirstManagedProjects:
            return start(state, Op{Op::LoadManagedProjects{std::nullopt}});
        // This list has no stored cursor: the id of its last project serves as one. With projects
        // p1, p2 and p3 loaded, the read continues after p3. The check for an empty list must come
        // first, since back() needs an element.
        case R::NextManagedProjects:
            if (state.managed_projects.projects.empty() || !state.managed_projects.has_more)
                return err(error_of(Kind::Unavailable));
            return start(state,
                         Op{Op::LoadManagedProjects{state.managed_projects.projects.back().id}});
        case R::NextMembers: {
            auto next = scope_page_cursor(state.members_page);
            if (!next)
                return err(next.error());
            auto [scope, after] = std::move(next).value();
            return start(state, Op{Op::LoadMembersPage{std::move(scope), std::move(after)}});
        }
        case R::NextGrants: {
            auto next = scope_page_cursor(state.grants_page);
            if (!next)
                return err(next.error());
            auto [scope, after] = std::move(next).value();
            return start(state, Op{Op::LoadScopePage{std::move(scope), std::move(after)}});
        }
        case R::NextProjectRecordings: {
            auto next = scope_page_cursor(state.recordings_page);
            if (!next)
                return err(next.error());
            auto [scope, after] = std::move(next).value();
            return start(state,
                         Op{Op::LoadProjectRecordingsPage{std::move(scope), std::move(after)}});
        }
        case R::FirstAuditEvents:
        case R::FirstActivityEvents: {
            // Audit and activity events belong to the organization, so the right to manage it is
            // required even when the page scope is a project or a recording.
            if (!organization_can_be_managed(state))
                return err(error_of(Kind::AccessDenied));
            if (kind == R::FirstAuditEvents)
                return start(state, Op{Op::LoadAuditPage{*state.page_scope, std::nullopt}});
            return start(state, Op{Op::LoadActivityPage{*state.page_scope, std::nullopt}});
        }
        case R::NextAuditEvents: {
            if (!organization_can_be_managed(state))
                return err(error_of(Kind::AccessDenied));
            auto cursor = next_cursor_of(state.audit_page);
            if (!cursor)
                return err(cursor.error());
            return start(state,
                         Op{Op::LoadAuditPage{*state.page_scope, std::move(cursor).value()}});
        }
        case R::NextActivityEvents: {
            if (!organization_can_be_managed(state))
                return err(error_of(Kind::AccessDenied));
            auto cursor = next_cursor_of(state.activity_page);
            if (!cursor)
                return err(cursor.error());
            return start(state,
                         Op{Op::LoadActivityPage{*state.page_scope, std::move(cursor).value()}});
        }
    }
    // Each case above returns, so only a kind without a case gets here.
    return err(error_of(Kind::Unavailable));
}

// Only builds the change and sends nothing. The result carries the snapshot, scope and revision it
// was made from, which is_access_change_current compares with the state again before it is
// submitted or retried.
Result<AccessChange, ServiceError> prepare_access_change(const AdministrationState& state,
                                                         const CollaborationReadState& reads,
                                                         std::string_view principal_id,
                                                         GrantPermissions proposed) {
    if (!administration_snapshot_current(state, reads))
        return err(error_of(Kind::SignInRequired));
    if (administration_busy(state))
        return err(error_of(Kind::StillFinishing));
    // After an error the pages may not match what the service holds, so no change is prepared
    // until a reload has cleared the error.
    if (state.last_error)
        return err(error_of(Kind::Conflict));
    if (!state.page_scope)
        return err(error_of(Kind::Unavailable));
    const AdministrationScope& scope = *state.page_scope;
    if (scope.kind == ScopeKind::OrganizationMembers &&
        !organization_manageable(state, scope.organization_id))
        return err(error_of(Kind::AccessDenied));
    if (!grant_matches_scope(proposed, scope.kind) || !grant_keeps_rules(proposed))
        return err(ServiceError::invalid(kAccessChangeRuleText));
    // Members and grants are read as separate pages and must show the same revision. With members
    // at 7 and grants at 8, the member and the current permissions could come from different
    // moments, so the answer is Conflict. A page without a revision is refused as well, because
    // the change needs one to expect.
    if (!state.members_page || !state.grants_page || !state.members_page->revision ||
        !state.grants_page->revision ||
        *state.members_page->revision != *state.grants_page->revision)
        return err(error_of(Kind::Conflict));
    const auto& members = state.members_page->items;
    auto member = std::find_if(members.begin(), members.end(), [&](const OrganizationMember& m) {
        return m.principal_id == principal_id;
    });
    if (member == members.end())
        return err(error_of(Kind::Unavailable));
    // Stays empty when the loaded grants page has no entry for this member.
    std::optional<GrantPermissions> current;
    for (const GrantEntry& entry : state.grants_page->items) {
        if (entry.principal_id == principal_id) {
            current = entry.permissions;
            break;
        }
    }
    AccessChange change;
    change.scope = scope;
    change.member = *member;
    change.title = review_title(state, scope);
    change.snapshot = state.snapshot;
    change.expected_revision = static_cast<std::uint64_t>(*state.grants_page->revision);
    change.proposed = std::move(proposed);
    change.current = std::move(current);
    return change;
}

// Rejects a change once the account, the scope, the right to manage the organization or the grants
// revision differs from what it was prepared with. For example, a change prepared at revision 7 is
// out of date as soon as a grants page at revision 8 is loaded.
bool is_access_change_current(const AdministrationState& state, const CollaborationReadState& reads,
                              const AccessChange& change) {
    if (!state.snapshot || state.snapshot != change.snapshot ||
        !is_current_account_scope(*state.snapshot, reads))
        return false;
    if (!state.page_scope || *state.page_scope != change.scope)
        return false;
    if (change.scope.kind == ScopeKind::OrganizationMembers &&
        !organization_manageable(state, change.scope.organization_id))
        return false;
    return state.grants_page && state.grants_page->revision &&
           *state.grants_page->revision == static_cast<std::int64_t>(change.expected_revision);
}

Result<void, ServiceError> submit_access_change(AdministrationState& state,
                                                const CollaborationReadState& reads,
                                                AccessChange change) {
    // Tested before the busy check, so an outdated change is reported as Conflict even while a
    // worker runs.
    if (!is_access_change_current(state, reads, change))
        return err(error_of(Kind::Conflict));
    if (administration_busy(state))
        return err(error_of(Kind::StillFinishing));
    // A new submission replaces the open one: from here on the earlier change can no longer be
    // retried.
    state.unknown_outcome_change.reset();
    return start(state, Op{Op::SubmitAccessChange{std::move(change)}});
}

Result<void, ServiceError> retry_unknown_outcome_change(AdministrationState& state,
                                                        const CollaborationReadState& reads) {
    if (!administration_snapshot_current(state, reads))
        return err(error_of(Kind::SignInRequired));
    if (administration_busy(state))
        return err(error_of(Kind::StillFinishing));
    if (!state.unknown_outcome_change)
        return err(error_of(Kind::Conflict));
    // Works on a copy, so the state keeps its record of the open change while the retry runs. The
    // revision must still match: a grants page loaded since with another revision ends the retry
    // with Conflict.
    SubmittedAccessChange kept = *state.unknown_outcome_change;
    if (!is_access_change_current(state, reads, kept.change))
        return err(error_of(Kind::Conflict));
    return start(state, Op{Op::RetryAccessChange{std::move(kept)}});
}

// Tells "no grant" apart from "not on this page". A page covers the ids after its after cursor up
// to and including next_after: with after "c" and next_after "m", "d" and "m" are on the page, "c"
// lies before it and "n" beyond it. A missing cursor leaves that side open.
LoadedGrantLookup find_loaded_grant(const AdministrationState& state,
                                    std::string_view principal_id) {
    if (!state.grants_page || !state.page_scope ||
        state.page_scope->kind != ScopeKind::ProjectGrants)
        return {};
    const auto& page = *state.grants_page;
    // std::string_view compares as unsigned bytes, the shorter first on a common prefix.
    if (page.after && principal_id <= std::string_view(*page.after))
        return {};
    if (page.next_after && principal_id > std::string_view(*page.next_after))
        return {};
    // The id lies within the page's range, so if the loop finds no entry, the empty permissions
    // mean that the principal has no grant.
    LoadedGrantLookup found{true, std::nullopt};
    for (const GrantEntry& entry : page.items) {
        if (entry.principal_id == principal_id) {
            found.permissions = entry.permissions;
            break;
        }
    }
    return found;
}

Result<void, ServiceError> change_member_project_access(AdministrationState& state,
                                                        const CollaborationReadState& reads,
                                                        std::string_view project_id,
                                                        std::string_view principal_id,
                                                        ProjectAccessLevel level) {
    // The page must show the grants of this very project; the checks and the proposal below are
    // worked out from it.
    if (!state.page_scope || state.page_scope->kind != ScopeKind::ProjectGrants ||
        state.page_scope->project_id != project_id)
        return err(error_of(Kind::Conflict));
    LoadedGrantLookup loaded = find_loaded_grant(state, principal_id);
    // Without this check a grant on another page would look like no grant, and rights that the
    // level cannot express would be overwritten unseen.
    if (!loaded.on_page)
        return err(ServiceError::invalid(kFindProjectGrantFirst));
    if (loaded.permissions) {
        const auto* grant = std::get_if<ProjectGrant>(&*loaded.permissions);
        // A level can express no access, view, or view with publish. A grant with other rights is
        // refused instead of flattened: for one with view and download, Write would propose view
        // and publish and lose the download right. Publish without view has no matching level
        // either.
        if (grant &&
            (grant->can_manage || grant->can_download || (grant->can_publish && !grant->can_view)))
            return err(error_of(Kind::AccessDenied));
    }
    ProjectGrant proposed;
    // NoAccess sets neither right, Write sets both, and any other level sets view alone.
    proposed.can_view = level != ProjectAccessLevel::NoAccess;
    proposed.can_publish = level == ProjectAccessLevel::Write;
    auto change = prepare_access_change(state, reads, principal_id, proposed);
    if (!change)
        return err(change.error());
    // prepare_access_change copies the member without looking at active, so an inactive one is
    // stopped here, before anything is sent.
    if (!change->member.active)
        return err(error_of(Kind::AccessDenied));
    // Cleared only once the change has passed its checks, so a refused request leaves the former
    // notice standing.
    state.notice.reset();
    return submit_access_change(state, reads, std::move(change).value());
}

// Only a review returns a change, for the caller to show and later send back as a submission;
// every other action returns an empty optional on success. The action is taken by value so that
// its payload can be moved from.
Result<std::optional<AccessChange>, ServiceError> handle_administration_action(
    AdministrationState& state, const CollaborationReadState& reads, AdministrationAction action) {
    using Reviewed = std::optional<AccessChange>;
    return std::visit(
        [&](auto& payload) -> Result<Reviewed, ServiceError> {
            using T = std::decay_t<decltype(payload)>;
            Result<void, ServiceError> done;
            if constexpr (std::is_same_v<T, AdministrationAction::ReviewAccessChange>) {
                auto change = prepare_access_change(state, reads, payload.principal_id,
                                                    std::move(payload.proposed));
                if (!change)
                    return err(change.error());
                return Reviewed{std::move(change).value()};
            } else if constexpr (std::is_same_v<T, AdministrationAction::SubmitAccessChange>) {
                done = submit_access_change(state, reads, std::move(payload.change));
            } else if constexpr (std::is_same_v<T, AdministrationAction::LoadAdministrationPage>) {
                done = request_administration_page(state, reads, std::move(payload.request));
            } else if constexpr (std::is_same_v<T, AdministrationAction::OpenAdministration>) {
                // Opening the administration asks for nothing from the state here and succeeds
                // without touching it.
                return Reviewed{};
            } else {
                // Any alternative not named above ends up here and is handled as a retry, so a new
                // kind of action needs its own branch before this one.
                done = retry_unknown_outcome_change(state, reads);
            }
            if (!done)
                return err(done.error());
            return Reviewed{};
        },
        action.value);
}

}  // namespace morvel
