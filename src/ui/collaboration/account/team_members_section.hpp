// The Team members section of the Account & Team window: the tabs Members, Invitations and
// Project access of the current organization, the selected tab's page, and "Refresh teams".
#pragma once

#include "ui/collaboration/account/account_team_window.hpp"

namespace morvel::ui {

// Which tabs the current organization shows.
struct TeamTabVisibility {
    bool members = false;
    bool invitations = false;
    bool project_access = false;
    bool any() const { return members || invitations || project_access; }
    friend bool operator==(const TeamTabVisibility&, const TeamTabVisibility&) = default;
};
TeamTabVisibility team_tab_visibility(const Organization& organization,
                                      const LoadedManagedProjects& projects);

// The page a tab selection shows, once the shown tabs are known.
enum class TeamPage : std::uint8_t { None, Members, Invitations, ProjectAccess, NoRoster };
TeamPage team_page(TeamTab tab, const TeamTabVisibility& tabs, bool administered);

// The tab row: a selectable button per shown tab; a click stores its tab.
void team_tab_row(bool enabled, const TeamTabVisibility& tabs, TeamTab& tab);

// Draws the section into `commands`.
void show_team_members_section(CollaborationViewState& view, const AccountTeamContext& context,
                               CollaborationCommands& commands);

}  // namespace morvel::ui
