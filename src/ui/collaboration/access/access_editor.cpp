/*
 * Turns a selected member and the loaded administration pages into an editable draft, and carries
 * out every request that would move the window away from that draft. Requests enter through
 * request_access_scope_change, which either drops them, parks them in the view state or passes
 * them to apply_access_scope_change; page loads and openings leave as entries in the caller's
 * action list. A draft remembers the scope and revision it was built from, and check_access_draft
 * compares these with the current state to decide whether the draft may stay.
 */
#include "ui/collaboration/access/access_editor.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace morvel::ui {
namespace {

using ScopeKind = AdministrationScope::Kind;
using Kind = ServiceError::Kind;

// Looks at the loaded page only, so a member who sits on another page counts as absent.
bool on_members_page(const AdministrationPage<OrganizationMember>& page,
                     std::string_view principal_id) {
    return std::any_of(page.items.begin(), page.items.end(),
                       [&](const OrganizationMember& m) { return m.principal_id == principal_id; });
}

}  // namespace

// There is no default label, so a compiler can warn when a new scope kind is left out of the
// switch. The return after it covers a value outside the enumerators and falls back to an empty
// project grant.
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
    // Both pages must carry the same revision, otherwise the member list and the grants could
    // describe different moments: members at 7 with grants at 8 opens no draft. Negative revisions
    // are refused here because the draft stores the number unsigned.
    if (!members.revision || !grants.revision || *members.revision != *grants.revision ||
        *grants.revision < 0)
        return std::nullopt;
    if (!on_members_page(members, principal_id))
        return std::nullopt;
    // A member on the members page without a grants entry is a normal case, so the default is set
    // first and replaced only when an entry is found.
    GrantPermissions grant = default_grant(state.page_scope->kind);
    const auto entry =
        std::find_if(grants.items.begin(), grants.items.end(),
                     [&](const GrantEntry& e) { return e.principal_id == principal_id; });
    if (entry != grants.items.end())
        grant = entry->permissions;
    AccessEditDraft draft;
    draft.scope = *state.page_scope;
    draft.member_id = ResourceId(principal_id);
    draft.revision = static_cast<std::uint64_t>(*grants.revision);
    // The edited side is copied before the baseline takes the value by move; in the opposite order
    // the edited side would copy a moved-from grant. Both start equal, so a fresh draft holds no
    // change.
    draft.edited = grant;
    draft.baseline = std::move(grant);
    return draft;
}

// The order of the checks decides which notice is shown when several fail at once: a changed scope
// is reported before lost access, lost access before a new revision, and a missing member last. A
// page that is not loaded skips its check, so the draft survives while that page is absent.
std::optional<FixedText> access_draft_failure(const AccessEditDraft& draft,
                                              const AdministrationState& state) {
    if (!state.page_scope || *state.page_scope != draft.scope)
        return kAccessScopeChangedNotice;
    if (state.last_error && (state.last_error->kind == Kind::AccessDenied ||
                             state.last_error->kind == Kind::Unavailable))
        return kAccessNoLongerAvailableNotice;
    if (draft.scope.kind == ScopeKind::OrganizationMembers &&
        !organization_manageable(state, draft.scope.organization_id))
        return kAccessNoLongerAvailableNotice;
    // The page's revision is optional, and an empty one compares unequal to any number. A loaded
    // grants page without a revision therefore counts as changed, just as revision 9 does for a
    // draft opened at 8.
    if (state.grants_page &&
        state.grants_page->revision != static_cast<std::int64_t>(draft.revision))
        return kAccessRevisionChangedNotice;
    if (state.members_page && !on_members_page(*state.members_page, draft.member_id))
        return kMemberLeftPageNotice;
    return std::nullopt;
}

void request_access_scope_change(CollaborationViewState& view, const AdministrationState& state,
                                 AccessNavigationRequest request,
                                 std::vector<AdministrationAction>& actions) {
    // The guard sees the draft, whether a change with an unknown outcome is waiting, and the
    // request itself. For Ignore and Hold the request is discarded, with the view and the action
    // list left as they were.
    switch (access_guard_step(view.access_edit_draft, state.unknown_outcome_change.has_value(),
                              request)) {
        case AccessGuardStep::Ignore:
        case AccessGuardStep::Hold:
            return;
        case AccessGuardStep::Apply:
            apply_access_scope_change(view, state, std::move(request), actions);
            return;
        case AccessGuardStep::Park:
            park_access_request(view, std::move(request));
            return;
    }
}

void apply_access_scope_change(CollaborationViewState& view, const AdministrationState& state,
                               AccessNavigationRequest request,
                               std::vector<AdministrationAction>& actions) {
    using R = AccessNavigationRequest;
    // The request is taken by value, so the visitor can move strings and commands out of it into
    // the queued actions.
    std::visit(
        [&](auto& value) {
            using V = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<V, R::PageRequest>) {
                // Only the draft, the reviewed change and the notice go; a parked request stays,
                // unlike in check_access_draft. The load itself is only queued for the caller.
                view.access_edit_draft.reset();
                view.reviewed_access_change.reset();
                view.access_notice.reset();
                actions.push_back(
                    {AdministrationAction::LoadAdministrationPage{std::move(value.request)}});
            } else if constexpr (std::is_same_v<V, R::CloseAdministration>) {
                view.members_access_window_open = false;
                drop_access_draft(view);
            } else if constexpr (std::is_same_v<V, R::SelectMember>) {
                // The result is not needed: when no draft can be built, the current draft and
                // notice stay in place.
                select_access_member(view, state, value.principal_id);
            } else if constexpr (std::is_same_v<V, R::OpenAdministration>) {
                drop_access_draft(view);
                actions.push_back(
                    {AdministrationAction::OpenAdministration{std::move(value.command)}});
            } else {
                // This last branch takes every alternative not named above, so a new kind of
                // request would clear the draft until it gets a branch of its own.
                view.access_edit_draft.reset();
                view.access_notice.reset();
            }
        },
        request.value);
}

bool select_access_member(CollaborationViewState& view, const AdministrationState& state,
                          std::string_view principal_id) {
    // The new draft is built in a local first, so a failed selection returns before the view is
    // touched.
    std::optional<AccessEditDraft> draft = member_draft(state, principal_id);
    if (!draft)
        return false;
    view.scroll_to_draft_member = true;
    view.access_edit_draft = std::move(draft);
    view.access_notice.reset();
    return true;
}

void check_access_draft(CollaborationViewState& view, const AdministrationState& state) {
    if (!view.access_edit_draft)
        return;
    // The failure is a value of its own, so it stays usable after the draft is reset below.
    const std::optional<FixedText> failure = access_draft_failure(*view.access_edit_draft, state);
    if (!failure)
        return;
    // With the draft gone, the next call returns at once, so the notice set here is not replaced
    // by later checks and stays until a page request, a selection or another move clears it.
    view.access_edit_draft.reset();
    view.reviewed_access_change.reset();
    view.pending_access_navigation.reset();
    view.review_prompt_return_focus = kNoWidget;
    view.unsaved_prompt_return_focus = kNoWidget;
    view.access_notice = std::string(failure->view());
}

}  // namespace morvel::ui
