#include "ui/collaboration/access/access_editor.hpp"

#include <algorithm>

namespace morvel::ui {
namespace {

using ScopeKind = AdministrationScope::Kind;
using Kind = ServiceError::Kind;

bool on_members_page(const AdministrationPage<OrganizationMember>& page,
                     std::string_view principal_id) {
    return std::any_of(page.items.begin(), page.items.end(), [&](const OrganizationMember& m) {
        return m.principal_id == principal_id;
    });
}

}  // namespace

bool draft_has_unsaved_edits(const std::optional<AccessEditDraft>& draft) {
    return draft && draft->edited != draft->baseline;
}

AccessGuardStep access_guard_step(const std::optional<AccessEditDraft>& draft,
                                  const AccessNavigationRequest& request) {
    const auto* select = std::get_if<AccessNavigationRequest::SelectMember>(&request.value);
    if (select && draft && draft->member_id == select->principal_id)
        return AccessGuardStep::Ignore;
    return draft_has_unsaved_edits(draft) ? AccessGuardStep::Park : AccessGuardStep::Apply;
}

GrantPermissions default_grant(ScopeKind kind) {
    switch (kind) {
        case ScopeKind::OrganizationMembers:
            return OrganizationMembership{true, false};
        case ScopeKind::ProjectGrants:
            return ProjectGrant{};
        case ScopeKind::RecordingGrants:
            return RecordingGrant{};
        case ScopeKind::RecordingPresenterGrants:
            return PresenterGrant{};
    }
    return ProjectGrant{};
}

std::optional<AccessEditDraft> member_draft(const AdministrationState& state,
                                            std::string_view principal_id) {
    if (!state.page_scope || !state.members_page || !state.grants_page)
        return std::nullopt;
    const auto& members = *state.members_page;
    const auto& grants = *state.grants_page;
    if (!members.revision || !grants.revision || *members.revision != *grants.revision ||
        *grants.revision < 0)
        return std::nullopt;
    if (!on_members_page(members, principal_id))
        return std::nullopt;
    GrantPermissions grant = default_grant(state.page_scope->kind);
    const auto entry = std::find_if(grants.items.begin(), grants.items.end(),
                                    [&](const GrantEntry& e) { return e.principal_id == principal_id; });
    if (entry != grants.items.end())
        grant = entry->permissions;
    AccessEditDraft draft;
    draft.scope = *state.page_scope;
    draft.member_id = ResourceId(principal_id);
    draft.revision = static_cast<std::uint64_t>(*grants.revision);
    draft.edited = grant;
    draft.baseline = std::move(grant);
    return draft;
}

std::optional<FixedText> access_draft_failure(const AccessEditDraft& draft,
                                              const AdministrationState& state) {
    if (!state.page_scope || *state.page_scope != draft.scope)
        return kAccessScopeChangedNotice;
    if (state.last_error &&
        (state.last_error->kind == Kind::AccessDenied || state.last_error->kind == Kind::Unavailable))
        return kAccessNoLongerAvailableNotice;
    if (draft.scope.kind == ScopeKind::OrganizationMembers &&
        !organization_manageable(state, draft.scope.organization_id))
        return kAccessNoLongerAvailableNotice;
    if (state.grants_page &&
        state.grants_page->revision != static_cast<std::int64_t>(draft.revision))
        return kAccessRevisionChangedNotice;
    if (state.members_page && !on_members_page(*state.members_page, draft.member_id))
        return kMemberLeftPageNotice;
    return std::nullopt;
}

}  // namespace morvel::ui
