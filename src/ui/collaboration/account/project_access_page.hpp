// The project access page of the Team members section: one of the organization's manageable
// projects, and every active member of the organization as a card with the member's access to
// it. The three simple levels change through a drop-down; any other access is only named and
// is changed in the Members & access window ("Advanced permissions…").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/collaboration/administration/administration_state.hpp"
#include "app/collaboration/collaboration_command.hpp"
#include "app/collaboration/collaboration_view_state.hpp"

namespace morvel::ui {

// A member's access to the chosen project as a card names it; `simple` when the drop-down can
// change it ("No access", "Read", "Write").
struct ProjectAccessRole {
    std::string_view label;
    bool simple = false;
    friend bool operator==(const ProjectAccessRole&, const ProjectAccessRole&) = default;
};
ProjectAccessRole project_access_role(const LoadedGrantLookup& grant);

// The name a member card shows: the member's name (its e-mail), else the principal id unless
// it looks like an identifier, else "Team member". The subject is not shown here.
std::string access_member_name(const OrganizationMember& member);

// The project the page shows: the chosen one while it is a manageable project of the
// organization on the list, else the first such project, else none.
void keep_access_project(std::optional<ResourceId>& project, const LoadedManagedProjects& projects,
                         std::string_view organization_id);

// The drop-down's level for one of its entries.
collaboration_command::MemberAccessLevel member_access_level(std::string_view label);

// The page for `organization_id`. Its own access load starts only while the frame holds no
// other command (`others_queued` false and `commands` empty).
void project_access_page(CollaborationViewState& view, const std::string& organization_id,
                         const AdministrationState& administration, bool enabled,
                         CollaborationCommands& commands, bool others_queued);

}  // namespace morvel::ui
