// What the member cards of the members and access window decide: the member pages' heading
// and paging, each member's grant summary, whether a member is the signed-in user, and the
// access editor's scope title, rule note, validity and button states. Pure functions of the
// administration state and the draft.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/collaboration/administration/administration_state.hpp"
#include "app/collaboration/collaboration_view_state.hpp"
#include "ui/collaboration/shown_names.hpp"

namespace morvel::ui {

inline constexpr char kGrantNotLoadedText[] = "Grant not loaded";
inline constexpr char kNoPermissionsText[] = "No permissions at this scope";
inline constexpr char kInvalidGrantText[] =
    "Download requires View; inactive members cannot manage the organization.";
inline constexpr char kGrantNotLoadedWarning[] =
    "Current grant was not loaded. This replaces all permissions at this scope, including any "
    "grant on another page.";

// "1 member", "12 members", with " on this page" when the page is not the only one.
std::string member_page_heading(std::size_t count, bool another_page);
// The members page has a next page or was not the first.
bool member_page_has_others(const AdministrationPage<OrganizationMember>& page);

// "Next members" while the members page has a next page; "Next grants" while the grants page
// has one, never for an organization's membership.
struct MemberPaging {
    bool next_members = false;
    bool next_grants = false;
};
MemberPaging member_paging(const AdministrationState& state);

// The member's entry on the loaded grants page, if any.
std::optional<GrantPermissions> loaded_member_grant(const AdministrationState& state,
                                                    std::string_view principal_id);

// One line: "Grant not loaded"; for a membership "Organization admin", "Member" or "Inactive
// member"; else the granted permissions joined by " · ", or "No permissions at this scope".
std::string grant_summary(const std::optional<GrantPermissions>& grant);

// The editor's title and rule note by the draft's scope kind.
std::string_view access_scope_title(AdministrationScope::Kind kind);
std::string_view access_scope_rule(AdministrationScope::Kind kind);

// The edited grant is of the scope's form and keeps the rules (Download with View, only an
// active member manages).
bool access_grant_valid(const GrantPermissions& grant, AdministrationScope::Kind kind);

// "Review change…": both pages loaded at the draft's revision, a valid grant and no last
// administration error (also without edits). "Discard draft": only with edits.
bool review_change_enabled(const AccessEditDraft& draft, const AdministrationState& state);
bool discard_draft_enabled(const AccessEditDraft& draft);

}  // namespace morvel::ui
