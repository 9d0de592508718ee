/*
 * Draws the organization part of the window afresh each frame from the administration state, and
 * turns clicks into changes of the view or commands for the caller to run.
 * show_organization_section takes the stage from organization_stage and returns early for whatever
 * cannot show contents yet; organization_contents comes last because it dereferences the
 * organizations page. A click in the switcher's menu travels back as a ChooserResult through
 * organization_paging, organization_switcher and organization_chooser, and takes effect only in
 * apply_chooser_result. The small functions on widths, stages and paging draw nothing and depend
 * on their arguments alone.
 */
#include "ui/collaboration/account/organization_section.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <string>

#include "ui/collaboration/access/members_access_decisions.hpp"
#include "ui/collaboration/account/accent_badge.hpp"
#include "ui/collaboration/account/create_forms.hpp"
#include "ui/collaboration/account/organization_usage.hpp"
#include "ui/settings/profile_view.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/cards.hpp"
#include "ui/widgets/collaboration_widgets.hpp"
#include "ui/widgets/data_labels.hpp"
#include "ui/widgets/menu_button.hpp"
#include "ui/widgets/small_widgets.hpp"
#include "ui/widgets/text_elide.hpp"

namespace morvel::ui {

namespace {

namespace cmd = collaboration_command;

void failure_label(const std::string& text) {
    coloured_label(text, palette::kInlineErrorText);
}

// The name and the role badge, each centred on the interactive row height; a long name is cut
// so that the badge stays in the card, and shows whole on hover.
void selected_organization_row(const Organization& organization) {
    constexpr float kNamePoints = 16.0f;
    ImFont* font = find_font(FontFamily::InterMedium, kNamePoints);
    const std::string_view role = organization_role_text(organization.can_manage);
    const ImVec2 badge = accent_badge_size(role);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const std::string& name = organization.name;
    const float name_full =
        font->CalcTextSizeA(kNamePoints, FLT_MAX, 0.0f, name.data(), name.data() + name.size()).x;
    const float width =
        organization_name_width(name_full, badge.x, spacing, ImGui::GetContentRegionAvail().x);
    const float row = ImGui::GetFrameHeight();
    // The row's top is kept because both items are centred from it: with a row of 30 and a font of
    // 16 the name starts 7 points lower.
    const float top = ImGui::GetCursorPosY();
    ImGui::SetCursorPosY(top + std::max((row - font->FontSize) / 2.0f, 0.0f));
    truncated_text(name, width, palette::kLightText, font);
    ImGui::SameLine(0.0f, spacing);
    // SameLine returns to the name's lowered height, so the badge's offset is counted from the
    // saved top instead.
    ImGui::SetCursorPosY(top + std::max((row - badge.y) / 2.0f, 0.0f));
    accent_badge(role);
}

// The menu's entries: the page's organizations, then its paging buttons. At most one result.
ChooserResult organization_paging(const AdministrationPage<Organization>& page,
                                  const Organization* current) {
    // Starts as std::monostate, which means that nothing was clicked.
    ChooserResult result;
    for (std::size_t i = 0; i < page.items.size(); ++i) {
        const Organization& organization = page.items[i];
        // The index serves as the id, since ImGui derives ids from labels and two organizations
        // may share a name.
        ImGui::PushID(static_cast<int>(i));
        const bool selected = current && current->id == organization.id;
        // The entry is drawn before the result is tested, so entries after a clicked one still
        // appear in that frame; the first click wins.
        if (text_selectable(organization.name, selected) &&
            std::holds_alternative<std::monostate>(result))
            result = ChooseOrganization{i};
        ImGui::PopID();
    }
    if (page.next_after && ImGui::Button("Next organizations") &&
        std::holds_alternative<std::monostate>(result)) {
        result = NextOrganizations{};
        // A plain ImGui button leaves its popup open, so the menu is closed here.
        ImGui::CloseCurrentPopup();
    }
    if (page.after && ImGui::Button("First organizations") &&
        std::holds_alternative<std::monostate>(result)) {
        result = FirstOrganizations{};
        ImGui::CloseCurrentPopup();
    }
    return result;
}

// The contents and end_menu_button run only while begin_menu_button reports the menu open;
// otherwise the result stays empty.
ChooserResult organization_switcher(bool enabled, const AdministrationPage<Organization>& page,
                                    const Organization* current) {
    ChooserResult result;
    if (begin_menu_button("Switch organization", enabled)) {
        result = organization_paging(page, current);
        end_menu_button();
    }
    return result;
}

ChooserResult organization_chooser(const AdministrationPage<Organization>& page,
                                   const Organization* current, bool enabled) {
    if (current)
        selected_organization_row(*current);
    else
        ImGui::TextUnformatted("Choose an organization");
    // With nothing to switch to, the empty result goes back and apply_chooser_result does nothing
    // with it.
    if (!organization_switcher_offered(page))
        return {};
    return organization_switcher(enabled, page, current);
}

// The chooser card, the current organization's usage and forms, and "New organization".
void organization_contents(CollaborationViewState& view, const AccountTeamContext& context,
                           bool enabled, CollaborationCommands& commands) {
    const AdministrationState& administration = *context.administration;
    const AdministrationPage<Organization>& page = *administration.organizations_page;
    if (!page.items.empty()) {
        ChooserResult result;
        const Organization* current = selected_organization(view, *context.reads, administration);
        // The result is only carried out of the card here and applied after it, so the selection
        // does not change while the card is being drawn from `current`.
        show_card(CardFill::Dark, [&] { result = organization_chooser(page, current, enabled); });
        apply_chooser_result(result, page, view, commands);
    }
    // Looked up again because apply_chooser_result may just have changed the selection; the parts
    // below then follow the new choice in the same frame.
    if (const Organization* current = selected_organization(view, *context.reads, administration)) {
        const auto usage = administration.usage_by_organization.find(current->id);
        if (usage != administration.usage_by_organization.end())
            organization_usage_card(usage->second, enabled, commands);
        if (current->can_manage) {
            // The organization's id is part of the ImGui id, so the header and form of one
            // organization do not share widget state with those of another.
            ImGui::PushID(("profile_new_project" + current->id).c_str());
            if (aligned_collapsing_header("New project"))
                create_project_form(view, current->id, enabled, commands);
            ImGui::PopID();
        }
        if (secondary_action_button("Browse projects", enabled))
            commands.push_back(cmd::BrowseProjects{});
    }
    if (!new_organization_collapsed(page)) {
        create_organization_form(view.new_organization_name, enabled, commands);
        return;
    }
    if (aligned_collapsing_header("New organization"))
        create_organization_form(view.new_organization_name, enabled, commands);
}

}  // namespace

OrganizationStage organization_stage(const CollaborationReadState& reads,
                                     const AdministrationState& administration) {
    if (!account_access_verified(reads))
        return OrganizationStage::Hidden;
    // Tested before the error, so an error beside outdated data gives Waiting and not Failed. A
    // selected scope also means Waiting, even when the snapshot is current.
    if (!administration_snapshot_current(administration, reads) || administration.selected_scope)
        return OrganizationStage::Waiting;
    // While an access change awaits its receipt, an error does not give Failed:
    // show_organization_section has its own message and button for that case.
    return administration.last_error && !access_change_awaits_receipt(administration)
               ? OrganizationStage::Failed
               : OrganizationStage::Ready;
}

std::string_view organization_role_text(bool can_manage) {
    return can_manage ? "Admin" : "Member";
}

float organization_name_width(float name_width, float badge_width, float spacing, float available) {
    if (name_width + spacing + badge_width <= available)
        return name_width + 1.0f;
    // With 200 available, spacing 8 and a badge of 50, a name of 100 fits and gets 101, while one
    // of 180 is cut to 142. With 40 available the difference is negative and the width becomes 1.
    return std::max(available - spacing - badge_width, 1.0f);
}

bool organization_switcher_offered(const AdministrationPage<Organization>& page) {
    // A single organization on a later page still gets the menu, because `after` is set and "First
    // organizations" is the way back.
    return page.items.size() > 1 || page.next_after || page.after;
}

bool new_organization_collapsed(const AdministrationPage<Organization>& page) {
    return !page.items.empty() || page.after;
}

void apply_chooser_result(const ChooserResult& result, const AdministrationPage<Organization>& page,
                          CollaborationViewState& view, CollaborationCommands& commands) {
    if (const auto* choice = std::get_if<ChooseOrganization>(&result)) {
        // The index counts within the page the menu was drawn from, so the same page must be
        // passed here; an index beyond it is ignored.
        if (choice->index < page.items.size())
            select_organization(view, page.items[choice->index].id);
    } else if (std::holds_alternative<FirstOrganizations>(result)) {
        clear_organization_selection(view);
        // Going back uses the same general refresh as "Reload teams", whereas going on has a page
        // request of its own.
        commands.push_back(cmd::RefreshAdministration{});
    } else if (std::holds_alternative<NextOrganizations>(result)) {
        clear_organization_selection(view);
        commands.push_back(cmd::RequestAdministrationPage{cmd::NextOrganizations{}});
    }
}

void show_organization_section(CollaborationViewState& view, const AccountTeamContext& context,
                               CollaborationCommands& commands) {
    const AdministrationState& administration = *context.administration;
    const OrganizationStage stage = organization_stage(*context.reads, administration);
    if (stage == OrganizationStage::Hidden)
        return;
    const bool enabled = team_controls_enabled(context.exit_pending, administration,
                                               view.members_access_window_open);
    // The members and access window holds the change with its "Retry change": the section says
    // why its controls wait, reads nothing anew and leads to the change.
    if (access_change_awaits_receipt(administration) &&
        administration_snapshot_current(administration, *context.reads)) {
        failure_label(kResultUnknownText);
        // This button does not follow `enabled`: it stays usable while the other controls wait,
        // except during an exit or when the window it opens is already open.
        if (secondary_action_button(kOpenChangeText,
                                    !context.exit_pending && !view.members_access_window_open))
            commands.push_back(cmd::OpenMembersAndAccess{});
        // With a current snapshot, Waiting here means that a scope is selected. Returning now
        // keeps the switch below from queuing a refresh; Ready goes on to the contents.
        if (stage == OrganizationStage::Waiting)
            return;
    }
    switch (stage) {
        case OrganizationStage::Failed:
            // organization_stage gives Failed only when last_error is set, which this dereference
            // relies on.
            failure_label(format_service_error(*administration.last_error));
            if (secondary_action_button("Reload teams", enabled))
                commands.push_back(cmd::RefreshAdministration{});
            return;
        case OrganizationStage::Waiting:
            // Asked for again every frame until the worker it starts disables the controls.
            if (enabled)
                commands.push_back(cmd::RefreshAdministration{});
            small_muted_label("Loading organizations\u2026");
            return;
        default:
            break;
    }
    // Unlike last_error, a team error does not end the section: it stands above the contents,
    // which are still drawn.
    if (administration.team_error)
        failure_label(format_service_error(*administration.team_error));
    if (administration.notice) {
        const std::string_view notice = administration.notice->view();
        // Both ends are passed because a string_view need not end in a null character.
        ImGui::TextUnformatted(notice.data(), notice.data() + notice.size());
    }
    if (!administration.organizations_page) {
        // "Loading…" stands only over a read under way: organizations left unread by any read
        // that took a scope alone are asked for here.
        if (enabled)
            commands.push_back(cmd::RefreshAdministration{});
        small_muted_label("Loading organizations\u2026");
        return;
    }
    organization_contents(view, context, enabled, commands);
}

}  // namespace morvel::ui
