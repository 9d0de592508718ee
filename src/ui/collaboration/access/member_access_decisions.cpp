/*
 * Turns the loaded administration pages and the access draft into the texts and yes-or-no answers
 * that the member cards draw. A card looks its member up with loaded_member_grant and hands the
 * result to grant_summary; the editor takes its title, rule note and validity from the draft's
 * scope kind. The functions keep no state and change none of their arguments, so they can be asked
 * anew in each frame.
 */
#include "ui/collaboration/access/member_access_decisions.hpp"

#include <algorithm>

#include "app/collaboration/administration/grant_rules.hpp"
#include "ui/collaboration/access/access_editor.hpp"
#include "ui/collaboration/access/access_review.hpp"

namespace morvel::ui {
namespace {

using ScopeKind = AdministrationScope::Kind;

// The sign is checked before the cast, since -1 would otherwise become the largest 64-bit value. A
// missing or negative revision matches nothing.
bool at_revision(const std::optional<std::int64_t>& revision, std::uint64_t wanted) {
    return revision && *revision >= 0 && static_cast<std::uint64_t>(*revision) == wanted;
}

}  // namespace

std::string member_page_heading(std::size_t count, bool another_page) {
    std::string heading = std::to_string(count) + (count == 1 ? " member" : " members");
    if (another_page)
        heading += " on this page";
    return heading;
}

// The last of several pages has no next page but still carries the cursor it was loaded after, so
// either cursor is enough.
bool member_page_has_others(const AdministrationPage<OrganizationMember>& page) {
    return page.next_after.has_value() || page.after.has_value();
}

MemberPaging member_paging(const AdministrationState& state) {
    MemberPaging paging;
    paging.next_members = state.members_page && state.members_page->next_after.has_value();
    const bool membership =
        state.page_scope && state.page_scope->kind == ScopeKind::OrganizationMembers;
    // For an organization's membership a further grants page is ignored, so the two paging buttons
    // cannot both appear there.
    paging.next_grants =
        !membership && state.grants_page && state.grants_page->next_after.has_value();
    return paging;
}

std::optional<GrantPermissions> loaded_member_grant(const AdministrationState& state,
                                                    std::string_view principal_id) {
    if (!state.grants_page)
        return std::nullopt;
    const auto& items = state.grants_page->items;
    const auto entry = std::find_if(items.begin(), items.end(), [&](const GrantEntry& e) {
        return e.principal_id == principal_id;
    });
    if (entry == items.end())
        return std::nullopt;
    return entry->permissions;
}

std::string grant_summary(const std::optional<GrantPermissions>& grant) {
    // An empty optional means that no loaded entry was found, which is kept apart from a loaded
    // grant with no flag set.
    if (!grant)
        return kGrantNotLoadedText;
    if (const auto* membership = std::get_if<OrganizationMembership>(&*grant)) {
        if (!membership->active)
            return "Inactive member";
        return membership->can_manage ? "Organization admin" : "Member";
    }
    std::string summary;
    for (const PermissionRow& row : grant_permission_rows(*grant)) {
        // Rows not granted are skipped before the separator is added, so it stands only between
        // two labels.
        if (!row.granted)
            continue;
        if (!summary.empty())
            summary += " \u00b7 ";
        summary += row.label;
    }
    return summary.empty() ? std::string(kNoPermissionsText) : summary;
}

std::string_view access_scope_title(ScopeKind kind) {
    switch (kind) {
        case ScopeKind::OrganizationMembers:
            return "Organization membership";
        case ScopeKind::ProjectGrants:
            return "Project grants";
        case ScopeKind::RecordingGrants:
            return "Recording grants";
        case ScopeKind::RecordingPresenterGrants:
            return "Presenter grants";
    }
    return "";
}

std::string_view access_scope_rule(ScopeKind kind) {
    switch (kind) {
        case ScopeKind::OrganizationMembers:
            return "Organization administrators manage members. Project log access is assigned "
                   "separately.";
        case ScopeKind::ProjectGrants:
            return "Project View and Download apply to unrestricted recordings only.";
        case ScopeKind::RecordingGrants:
            return "Restricted recordings need an explicit View logs grant.";
        case ScopeKind::RecordingPresenterGrants:
            return "Present permission is separate from View logs; presenters also need View.";
    }
    return "";
}

bool access_grant_valid(const GrantPermissions& grant, ScopeKind kind) {
    return grant_matches_scope(grant, kind) && grant_keeps_rules(grant);
}

bool review_change_enabled(const AccessEditDraft& draft, const AdministrationState& state) {
    // Both pages must be at the draft's revision: a draft at 7 with members at 7 and grants at 8
    // cannot be reviewed. The two presence checks come first because the operands after them
    // dereference the pages.
    return state.members_page && state.grants_page &&
           at_revision(state.members_page->revision, draft.revision) &&
           at_revision(state.grants_page->revision, draft.revision) &&
           access_grant_valid(draft.edited, draft.scope.kind) && !state.last_error;
}

bool discard_draft_enabled(const AccessEditDraft& draft) {
    return draft_has_unsaved_edits(draft);
}

}  // namespace morvel::ui
