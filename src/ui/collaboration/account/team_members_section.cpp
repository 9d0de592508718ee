/*
 * Decides what the current user may see of an organization's team and draws it. Nothing is drawn
 * until account access is verified and the administration data is current; then an organization is
 * selected, its visible tabs are derived from the user's rights, and the stored tab is resolved to
 * a page. The tab row can change the stored tab, while the pages and the refresh button append
 * commands. The resolving functions are pure, so visibility must be worked out before the page.
 */
#include "ui/collaboration/account/team_members_section.hpp"

#include <imgui.h>

#include <array>

#include "ui/collaboration/account/invite_member_page.hpp"
#include "ui/collaboration/account/member_roster.hpp"
#include "ui/collaboration/account/project_access_page.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/collaboration_widgets.hpp"
#include "ui/widgets/layout_rows.hpp"

namespace morvel::ui {

namespace {

namespace cmd = collaboration_command;

constexpr ImU32 kSelectedTabFill = IM_COL32(72, 197, 170, 41);  // accent at 16 %

// `shown` points to the visibility flag that belongs to the tab, so the drawing loop can test it
// without a branch per tab. The order of kTabs is the order on screen.
struct TabButton {
    const char* label;
    TeamTab tab;
    bool TeamTabVisibility::*shown;
};
constexpr std::array<TabButton, 3> kTabs = {{
    {"Members", TeamTab::Members, &TeamTabVisibility::members},
    {"Invitations", TeamTab::Invitations, &TeamTabVisibility::invitations},
    {"Project access", TeamTab::ProjectAccess, &TeamTabVisibility::project_access},
}};

}  // namespace

// Managing the organization opens the roster and invitations, while managing one of its listed
// projects opens the roster alone. Project access can be the sole tab: with no managed project
// listed yet but more pages to load, the user still needs the picker to reach them.
TeamTabVisibility team_tab_visibility(const Organization& organization,
                                      const LoadedManagedProjects& projects) {
    const bool project_managed = organization_has_manageable_project(projects, organization.id);
    TeamTabVisibility tabs;
    tabs.members = organization.can_manage || project_managed;
    tabs.invitations = organization.can_manage;
    // The same rule as the project picker's: a listed project or another page of them.
    tabs.project_access = project_choice_offered(projects, organization.id);
    return tabs;
}

// Falls back when the stored tab is not available: Invitations for someone who does not administer
// the organization becomes Members if that tab is shown, else NoRoster. The stored tab is left
// alone, so it applies again in an organization that allows it.
TeamPage team_page(TeamTab tab, const TeamTabVisibility& tabs, bool administered) {
    if (!tabs.any())
        return TeamPage::None;
    if (tab == TeamTab::ProjectAccess && tabs.project_access)
        return TeamPage::ProjectAccess;
    if (tab == TeamTab::Invitations && administered)
        return TeamPage::Invitations;
    return tabs.members ? TeamPage::Members : TeamPage::NoRoster;
}

namespace {

// One selectable button per shown tab, in a wrapping row; a click selects its tab.
void account_team_tabs(const TeamTabVisibility& tabs, TeamTab& tab) {
    LayoutRow row(RowFlow::Wrapping);
    const float height = ImGui::GetFrameHeight();
    for (const TabButton& button : kTabs) {
        if (!(tabs.*button.shown))
            continue;
        // A Selectable adds no padding of its own, so 18 is the pushed 9 points on either side.
        // The height from GetFrameHeight likewise includes the pushed 6 points above and below.
        const ImVec2 size(ImGui::CalcTextSize(button.label).x + 18.0f, height);
        row_item(size.x);
        // Read before the click is handled, so a newly clicked tab gets its fill and outline from
        // the next frame.
        const bool selected = tab == button.tab;
        if (ImGui::Selectable(button.label, selected, ImGuiSelectableFlags_None, size))
            tab = button.tab;
        if (selected)
            ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                                palette::kAccent, 0.0f, 0, 1.0f);
    }
}

}  // namespace

void team_tab_row(bool enabled, const TeamTabVisibility& tabs, TeamTab& tab) {
    ImGui::PushID("team_tabs");
    ImGui::BeginDisabled(!enabled);
    // Selectables take their selected fill from the Header colour. These styles must be in place
    // before the tabs are measured, and the pops below match the one colour and two variables
    // pushed.
    ImGui::PushStyleColor(ImGuiCol_Header, kSelectedTabFill);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(9.0f, 6.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.5f, 0.5f));
    account_team_tabs(tabs, tab);
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    ImGui::EndDisabled();
    ImGui::PopID();
}

void show_team_members_section(CollaborationViewState& view, const AccountTeamContext& context,
                               CollaborationCommands& commands) {
    const CollaborationReadState& reads = *context.reads;
    const AdministrationState& administration = *context.administration;
    if (!account_access_verified(reads) ||
        !organization_administration_current(administration, reads))
        return;
    const bool enabled = team_controls_enabled(context.exit_pending, administration,
                                               view.members_access_window_open);
    const Organization* organization = selected_organization(view, reads, administration);
    if (!organization) {
        // No page yet means the list is still loading. A loaded but empty list gets no message
        // here, since there is nothing to choose.
        if (!administration.organizations_page)
            small_muted_label("Loading organizations\u2026");
        else if (!administration.organizations_page->items.empty())
            small_muted_label("Choose an organization to see its team.");
        return;
    }
    const TeamTabVisibility tabs =
        team_tab_visibility(*organization, administration.managed_projects);
    const bool administered = organization->can_manage;
    // Resolved before the tab row is drawn, so a click on a tab changes the page in the next frame
    // and this frame stays consistent.
    const TeamPage page = team_page(view.team_tab, tabs, administered);
    if (page == TeamPage::None) {
        small_muted_label("Your organization membership does not include roster access.");
    } else {
        team_tab_row(enabled, tabs, view.team_tab);
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing,
                            ImVec2(ImGui::GetStyle().ItemSpacing.x, 6.0f));
        ImGui::Separator();
        ImGui::PopStyleVar();
    }
    switch (page) {
        case TeamPage::ProjectAccess:
            // Told whether the frame already holds commands, because this page starts its own load
            // only when nothing else is queued.
            project_access_page(view, organization->id, administration, enabled, commands,
                                frame_holds_commands(context, commands));
            break;
        case TeamPage::Invitations:
            // Only a notice: the invitation form is still drawn on a loopback service.
            if (is_loopback_service_host(reads))
                small_muted_label(
                    "This workspace runs on this computer. Inviting someone on "
                    "another computer requires a shared Morvel service.");
            invite_member_page(view, organization->id, context, enabled, commands);
            break;
        case TeamPage::Members:
            // Without a signed-in principal an empty id is passed, and without a list of waiting
            // requests this frame's own commands stand in for it.
            show_members_page(view, *organization, administration,
                              reads.principal ? std::string_view(reads.principal->principal_id)
                                              : std::string_view(),
                              enabled, commands,
                              context.waiting_requests ? *context.waiting_requests : commands);
            break;
        case TeamPage::NoRoster:
            small_muted_label("Choose Project access to find projects you administer.");
            break;
        case TeamPage::None:
            break;
    }
    // Also drawn when no tab is available, where refreshing is the one action the section offers.
    if (page != TeamPage::Invitations && secondary_action_button("Refresh teams", enabled))
        commands.push_back(cmd::RefreshAdministration{});
}

}  // namespace morvel::ui
