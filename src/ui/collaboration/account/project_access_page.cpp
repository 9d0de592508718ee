/*
 * Draws the project access page and maps between stored project grants and the levels shown. Each
 * frame first settles which project is shown, then checks that the loaded pages belong to it; if
 * they do not, it asks for them and draws no members. Otherwise each active member's grant is
 * looked up and reduced to a role, which decides between a drop-down and plain text. Changes and
 * paging leave as appended commands, so the administration state is only read here.
 */
#include "ui/collaboration/account/project_access_page.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>

#include "ui/collaboration/account/accent_badge.hpp"
#include "ui/collaboration/account/invite_member_page.hpp"
#include "ui/collaboration/account/split_row.hpp"
#include "ui/collaboration/shown_names.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/accessibility.hpp"
#include "ui/widgets/cards.hpp"
#include "ui/widgets/collaboration_widgets.hpp"
#include "ui/widgets/layout_rows.hpp"
#include "ui/widgets/text_elide.hpp"

namespace morvel::ui {

namespace {

namespace cmd = collaboration_command;

constexpr float kWideCard = 360.0f;
constexpr float kAccessRowHeight = 34.0f;
constexpr float kDropDownWidth = 104.0f;
constexpr std::string_view kNoAccess = "No access";
constexpr std::string_view kRead = "Read";
constexpr std::string_view kWrite = "Write";
// The drop-down's entries in order. project_access_role labels its simple roles with these same
// constants, which is how the drop-down finds the selected entry and member_access_level
// recognises a choice.
constexpr std::array<std::string_view, 3> kSimpleLevels = {kNoAccess, kRead, kWrite};
constexpr char kOrganizationAdmin[] = "Organization admin";

// The scope has to match as well as both pages being present: pages loaded for another project
// would otherwise be shown, and changed, as this project's access.
bool page_loaded(const AdministrationState& administration, std::string_view organization_id,
                 std::string_view project_id) {
    return administration.page_scope &&
           *administration.page_scope ==
               AdministrationScope::project(ResourceId(organization_id), ResourceId(project_id)) &&
           administration.members_page && administration.grants_page;
}

// The name, cut to the width left beside the badge, then the badge for an administrator.
void organization_admin_badge(const std::string& name, bool administrator) {
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float badge = administrator ? accent_badge_size(kOrganizationAdmin).x : 0.0f;
    ImFont* font = find_font(FontFamily::InterMedium, 14.0f);
    const float name_full = font->CalcTextSizeA(14.0f, FLT_MAX, 0.0f, name.c_str()).x;
    // Both whole when they fit (a point to spare: the cut measures unrounded widths); else
    // the name keeps at least half the width and the badge is cut to the rest.
    float name_width = width;
    // With width 200, spacing 8 and a 120 point badge, a 60 point name fits (188) and gets 61. A
    // 100 point name does not (228): it keeps max(72, 100) = 100 and the badge shrinks to the 92
    // left.
    if (administrator)
        name_width = name_full + spacing + badge <= width
                         ? name_full + 1.0f
                         : std::min(name_full, std::max(width - badge - spacing, width / 2.0f));
    truncated_text(name, std::max(name_width, 1.0f), palette::kLightText, font,
                   TruncatedHover::Always);
    if (!administrator)
        return;
    ImGui::SameLine(0.0f, spacing);
    const float left = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    accent_badge(kOrganizationAdmin, std::min(badge, left));
}

// The level drop-down; queues a change when another level than the shown one is chosen.
void project_access_dropdown(bool enabled, std::string_view current,
                             CollaborationCommands& commands, const std::string& project_id,
                             const std::string& principal_id, const std::string& member_name) {
    ImGui::BeginDisabled(!enabled);
    ImGui::SetNextItemWidth(kDropDownWidth);
    const std::string preview(current);
    // Views one of the kSimpleLevels constants, not the loop's temporary `text`, so it is still
    // valid after the combo has closed.
    std::optional<std::string_view> chosen;
    if (ImGui::BeginCombo("##project_access_level", preview.c_str())) {
        // grant_level_selector: the three simple levels.
        for (std::string_view level : kSimpleLevels) {
            const std::string text(level);
            if (ImGui::Selectable(text.c_str(), level == current))
                chosen = level;
        }
        ImGui::EndCombo();
    }
    // The two calls below act on the last item, so they must follow the combo before another item
    // is added.
    const std::string description =
        "Project access for " + member_name + ": " + std::string(current);
    label_last_item(description);
    describe_last_item(description);
    ImGui::EndDisabled();
    // Choosing the level already shown queues nothing, which spares a needless request.
    if (chosen && *chosen != current)
        commands.push_back(cmd::TeamAction{
            cmd::SetMemberProjectAccess{project_id, principal_id, member_access_level(*chosen)}});
}

// A role that is not simple is drawn as text without a drop-down, so a mixed set of permissions
// cannot be overwritten by one of the three levels from this page.
void level_control(const ProjectAccessRole& role, bool enabled, CollaborationCommands& commands,
                   const std::string& project_id, const OrganizationMember& member,
                   const std::string& name) {
    if (!role.simple) {
        small_muted_label(role.label);
        return;
    }
    row_item(kDropDownWidth);
    ImGui::PushID("level");
    project_access_dropdown(enabled, role.label, commands, project_id, member.principal_id, name);
    ImGui::PopID();
}

// One member's card: the name cell and the level control, side by side from 360 points.
void member_role_label(const AdministrationState& administration, const OrganizationMember& member,
                       bool enabled, CollaborationCommands& commands,
                       const std::string& project_id) {
    // Members and grants come from separate pages, so a listed member's grant may not be loaded;
    // the role then says so instead of claiming "No access".
    const ProjectAccessRole role =
        project_access_role(find_loaded_grant(administration, member.principal_id));
    const std::string name = access_member_name(member);
    show_card(CardFill::Dark, [&] {
        const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
        // Too narrow for both side by side: the name is drawn first and the control after it. The
        // wide layout runs the control first, because split_row needs its left edge before it can
        // size the name.
        if (width < kWideCard) {
            organization_admin_badge(name, member.can_manage);
            level_control(role, enabled, commands, project_id, member, name);
            return;
        }
        split_row(
            "##member_name", kAccessRowHeight, ImGui::GetFrameHeight(),
            [&] { level_control(role, enabled, commands, project_id, member, name); },
            [&] {
                // The name is drawn in a child region with its own origin, so it is centred by
                // hand: a 14 point line in the 34 point row starts at 10.
                ImGui::SetCursorPosY((kAccessRowHeight - ImGui::GetTextLineHeight()) / 2.0f);
                organization_admin_badge(name, member.can_manage);
            });
    });
}

}  // namespace

// Tests the strongest permission first and calls a role simple only where a drop-down level
// describes it. View with publish is "Write" and view alone is "Read"; publish without view, or
// download with anything short of manage, is "Custom access". The labels view constants and
// literals, so they outlive the grant.
ProjectAccessRole project_access_role(const LoadedGrantLookup& grant) {
    if (!grant.on_page)
        return {"Access not on this page", false};
    // Both a missing permission set and one that holds another kind of grant give null here, and
    // read as "No access".
    const ProjectGrant* project =
        grant.permissions ? std::get_if<ProjectGrant>(&*grant.permissions) : nullptr;
    if (!project)
        return {kNoAccess, true};
    if (project->can_manage)
        return {"Project admin", false};
    if (project->can_download)
        return {"Custom access", false};
    if (project->can_publish)
        return project->can_view ? ProjectAccessRole{kWrite, true}
                                 : ProjectAccessRole{"Custom access", false};
    if (project->can_view)
        return {kRead, true};
    return {kNoAccess, true};
}

// An e-mail that is present is returned as it stands, even when empty; the fallback applies only
// when there is none.
std::string access_member_name(const OrganizationMember& member) {
    if (member.email)
        return *member.email;
    return shown_name(member.principal_id, kTeamMemberName);
}

void keep_access_project(std::optional<ResourceId>& project, const LoadedManagedProjects& projects,
                         std::string_view organization_id) {
    if (project && manageable_project(projects, organization_id, *project))
        return;
    // Cleared before the search, so a project of another organization, or one no longer
    // manageable, cannot stay chosen when nothing replaces it.
    project.reset();
    for (const ManagedProject& candidate : projects.projects) {
        if (candidate.organization_id == organization_id && candidate.can_manage) {
            project = candidate.id;
            return;
        }
    }
}

// The reverse of the labels above. A label that matches neither "Read" nor "Write" becomes
// NoAccess, so an unexpected one grants nothing.
cmd::MemberAccessLevel member_access_level(std::string_view label) {
    if (label == kRead)
        return cmd::MemberAccessLevel::Read;
    if (label == kWrite)
        return cmd::MemberAccessLevel::Write;
    return cmd::MemberAccessLevel::NoAccess;
}

void project_access_page(CollaborationViewState& view, const std::string& organization_id,
                         const AdministrationState& administration, bool enabled,
                         CollaborationCommands& commands, bool others_queued) {
    // Runs before the picker and the load check, so both work with a project that is still
    // manageable in this organization.
    keep_access_project(view.access_project_id, administration.managed_projects, organization_id);
    project_picker(organization_id, administration, view.access_project_id, std::nullopt, enabled,
                   commands);
    if (!view.access_project_id) {
        small_muted_label("Choose a project to manage access.");
        return;
    }
    // Copied once the picker has run, so the load check, the cards and the commands below all name
    // the same project.
    const std::string project_id = *view.access_project_id;
    if (!page_loaded(administration, organization_id, project_id)) {
        small_muted_label("Loading project access\u2026");
        // Started once: the worker it starts disables the page until its result arrives.
        if (enabled && commands.empty() && !others_queued)
            commands.push_back(cmd::RequestAdministrationPage{cmd::OpenProjectGrants{project_id}});
        return;
    }
    small_muted_label(
        "Read lets members view unrestricted recordings. Write also lets them "
        "publish. Individually shared recordings keep their own permissions.");
    for (const OrganizationMember& member : administration.members_page->items) {
        if (!member.active)
            continue;
        // The cards reuse the same widget ids, such as "##member_name" and "level"; the principal
        // id keeps them apart. Inactive members are skipped before the push, so pushes and pops
        // stay paired.
        ImGui::PushID(member.principal_id.c_str());
        member_role_label(administration, member, enabled, commands, project_id);
        ImGui::PopID();
    }
    if (secondary_action_button("Advanced permissions\u2026", enabled))
        commands.push_back(cmd::OpenMembersAndAccess{});
    // The two lists page separately. Moving one on can leave a member without their grant, which
    // the card then reports as not on this page.
    const auto& members = *administration.members_page;
    const auto& grants = *administration.grants_page;
    if (members.next_after && secondary_action_button("Next members", enabled))
        commands.push_back(cmd::RequestAdministrationPage{cmd::NextMembers{}});
    if (grants.next_after && secondary_action_button("Next access page", enabled))
        commands.push_back(cmd::RequestAdministrationPage{cmd::NextGrants{}});
    // Offered once either list has moved on; it repeats the request that first opened the project.
    if ((members.after || grants.after) && secondary_action_button("First page", enabled))
        commands.push_back(cmd::RequestAdministrationPage{cmd::OpenProjectGrants{project_id}});
}

}  // namespace morvel::ui
