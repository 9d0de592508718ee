/*
 * Answers the questions the scope chooser asks while it draws, and turns clicks into page requests
 * without sending them. Two parts of the state are read for different purposes: the selected scope
 * settles which context the window is in, while the page scope settles which entry is marked,
 * where projects are listed and which sections have content. The click functions build on the
 * matching selected tests, so an entry drawn as selected yields no request.
 */
#include "ui/collaboration/access/access_list_decisions.hpp"

#include <algorithm>

namespace morvel::ui {
namespace {

using ScopeKind = AdministrationScope::Kind;
using PageKind = AdministrationPageRequest::Kind;

// Without a loaded organizations page no organization counts as listed, which sends
// managed_projects_place to AfterList when a scope is set.
bool organization_listed(const AdministrationState& state, std::string_view organization_id) {
    if (!state.organizations_page)
        return false;
    const auto& items = state.organizations_page->items;
    return std::any_of(items.begin(), items.end(),
                       [&](const Organization& o) { return o.id == organization_id; });
}

bool recording_kind(ScopeKind kind) {
    return kind == ScopeKind::RecordingGrants || kind == ScopeKind::RecordingPresenterGrants;
}

}  // namespace

// Organization membership has no context of its own here: any selected scope that is not one of
// the two recording kinds gives ProjectSettings.
AdministrationContext administration_context(const AdministrationState& state) {
    if (!state.selected_scope)
        return AdministrationContext::Organizations;
    return recording_kind(state.selected_scope->scope.kind)
               ? AdministrationContext::RecordingAccess
               : AdministrationContext::ProjectSettings;
}

AccessDetailsSections access_details_sections(const AdministrationState& state) {
    AccessDetailsSections sections;
    const AdministrationContext context = administration_context(state);
    const bool scope = state.page_scope.has_value();
    sections.recording_tabs = context == AdministrationContext::RecordingAccess;
    // The chooser and the collapsed "Change scope" exclude each other, as one needs the page scope
    // to be absent and the other needs it present. In the project and recording contexts both stay
    // off.
    if (context == AdministrationContext::Organizations) {
        sections.chooser = !scope;
        sections.change_scope = scope && change_scope_offered(state);
    }
    // Both pages are required, because a member's row is made from the member and the grant
    // together.
    sections.members = scope && state.members_page && state.grants_page;
    sections.activity = scope;
    return sections;
}

// Worked case: one organization on a single page, its membership selected and no managed projects
// gives false. Give that organization one project with the manage flag, or set a cursor on the
// projects page, and the answer becomes true.
bool change_scope_offered(const AdministrationState& state) {
    if (!state.page_scope)
        return false;
    const AdministrationScope& scope = *state.page_scope;
    if (const auto& page = state.organizations_page) {
        // Either cursor is enough: organizations exist on another page even if the loaded one
        // holds only the current organization.
        if (page->next_after || page->after)
            return true;
        if (std::any_of(page->items.begin(), page->items.end(),
                        [&](const Organization& o) { return o.id != scope.organization_id; }))
            return true;
    }
    if (scope.kind != ScopeKind::OrganizationMembers)
        return true;
    // A page may list no manageable project of this organization while other pages do, so the
    // paging fields are tested beside the filtered list.
    return !listed_managed_projects(state, scope.organization_id).empty() ||
           state.managed_projects.has_more || state.managed_projects.after.has_value();
}

// The result points into the state's own project list, so it is valid only while that list is
// neither changed nor destroyed. Use it within the same frame and do not store it.
std::vector<const ManagedProject*> listed_managed_projects(const AdministrationState& state,
                                                           std::string_view organization_id) {
    std::vector<const ManagedProject*> listed;
    for (const ManagedProject& project : state.managed_projects.projects) {
        if (project.can_manage && project.organization_id == organization_id)
            listed.push_back(&project);
    }
    return listed;
}

ManagedProjectsPlace managed_projects_place(const AdministrationState& state) {
    if (!state.page_scope)
        return ManagedProjectsPlace::Nowhere;
    // Uses the organization of the scope whatever its kind, so a project scope also finds its
    // place under the organization that owns it.
    return organization_listed(state, state.page_scope->organization_id)
               ? ManagedProjectsPlace::UnderOrganization
               : ManagedProjectsPlace::AfterList;
}

// The kind is compared as well as the id, since a project scope carries an organization id too.
// With a project of organization A selected, A's row is not marked and a click on it still opens
// the membership.
bool organization_selected(const AdministrationState& state, std::string_view organization_id) {
    return state.page_scope && state.page_scope->kind == ScopeKind::OrganizationMembers &&
           state.page_scope->organization_id == organization_id;
}

bool project_selected(const AdministrationState& state, std::string_view project_id) {
    return state.page_scope && state.page_scope->kind == ScopeKind::ProjectGrants &&
           state.page_scope->project_id == project_id;
}

// The kind is part of the match, so of the two tabs of one recording at most one is selected.
bool recording_tab_selected(const AdministrationState& state, std::string_view recording_id,
                            ScopeKind kind) {
    return state.page_scope && state.page_scope->kind == kind &&
           state.page_scope->recording_id == recording_id;
}

std::string recording_scope_label(const ManagedRecording& recording) {
    return recording.title + " \u00b7 " + (recording.restricted ? "Restricted" : "Project access");
}

std::optional<AdministrationPageRequest> organization_click(const AdministrationState& state,
                                                            std::string_view organization_id) {
    if (organization_selected(state, organization_id))
        return std::nullopt;
    return AdministrationPageRequest{PageKind::OpenOrganization, ResourceId(organization_id)};
}

std::optional<AdministrationPageRequest> project_click(const AdministrationState& state,
                                                       std::string_view project_id) {
    if (project_selected(state, project_id))
        return std::nullopt;
    return AdministrationPageRequest{PageKind::OpenProjectGrants, ResourceId(project_id)};
}

std::optional<AdministrationPageRequest> recording_tab_click(const AdministrationState& state,
                                                             std::string_view recording_id,
                                                             ScopeKind kind) {
    // Kinds other than the two recording ones are turned away first; otherwise the choice below
    // would treat them as presenter grants.
    if (!recording_kind(kind) || recording_tab_selected(state, recording_id, kind))
        return std::nullopt;
    return AdministrationPageRequest{kind == ScopeKind::RecordingGrants
                                         ? PageKind::OpenRecordingGrants
                                         : PageKind::OpenPresenterGrants,
                                     ResourceId(recording_id)};
}

// Without a page scope the answer is false, so the hint needs a selected membership and is not
// shown for project or recording scopes.
bool membership_without_management(const AdministrationState& state) {
    return state.page_scope && state.page_scope->kind == ScopeKind::OrganizationMembers &&
           !organization_manageable(state, state.page_scope->organization_id);
}

}  // namespace morvel::ui
