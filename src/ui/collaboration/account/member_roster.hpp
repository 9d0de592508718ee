// The Members tab of the Team members section: the current organization's members one page
// at a time, "You" for the signed-in user, each member's role, "Manage member" for an
// organization administrator, and "Invite member", which leads to the Invitations tab. The
// members page is asked for by itself while it is missing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/collaboration/administration/administration_state.hpp"
#include "app/collaboration/collaboration_command.hpp"
#include "app/collaboration/collaboration_view_state.hpp"

namespace morvel::ui {

// The name a member row shows: the e-mail, else the subject unless it looks like an
// identifier, else "Your account" for the signed-in user and "Team member" for anyone else.
std::string roster_member_name(const OrganizationMember& member, bool is_you);

// The role a member row shows; activity decides before the administrator flag.
enum class MemberRole : std::uint8_t { Inactive, Admin, Member };
MemberRole member_role(bool active, bool can_manage);
std::string_view member_role_text(MemberRole role);

// From this available width a member row and the heading share one 34-point row.
inline constexpr float kRosterWideWidth = 360.0f;
inline bool roster_row_wide(float available_width) { return available_width >= kRosterWideWidth; }

// The members page: the page of the organization's membership when it is loaded, else
// "Loading team members…" and, while `enabled`, the request for it in `waiting` (the requests
// that go only when nothing else was clicked in the frame).
void show_members_page(CollaborationViewState& view, const Organization& organization,
                       const AdministrationState& administration,
                       std::string_view own_principal_id, bool enabled,
                       CollaborationCommands& commands, CollaborationCommands& waiting);

}  // namespace morvel::ui
