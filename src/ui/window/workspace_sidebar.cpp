/*
 * Lays out the sidebar from top to bottom: product name, a child area filled by the caller's
 * callback, Settings and the account button, each in a wide or a narrow form. Apart from popups
 * and keyboard focus, clicks change nothing here; they are appended to the caller's command and
 * action lists. Order matters throughout, because ImGui reports the id, rectangle and hover state
 * of the last submitted item, so these are read right after the button they belong to.
 */
#include "ui/window/workspace_sidebar.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "app/collaboration/service_error.hpp"
#include "ui/collaboration/account_menu.hpp"
#include "ui/collaboration/refusal_line.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/accessibility.hpp"
#include "ui/widgets/data_labels.hpp"
#include "ui/widgets/icons.hpp"
#include "ui/widgets/layout_rows.hpp"
#include "ui/widgets/small_widgets.hpp"
#include "ui/window/menu_bar.hpp"
#include "ui/window/navigation_rail.hpp"

namespace morvel::ui {

namespace {

constexpr const char* kProductName = "Morvel";
constexpr const char* kProductMark = "M";
// The sidebar's interactive items are at least this wide and high.
constexpr float kLeastItemSide = 32.0f;

}  // namespace

void caption_label(const char* text) {
    ImGui::PushFont(find_font(FontFamily::InterMedium, 12.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, palette::kDimText);
    // Zero wraps at the right edge of the content region, so a long caption breaks into lines in a
    // thin sidebar instead of being cut off.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void open_monitor_menu_items(const std::vector<MonitorSession>& monitors,
                             std::vector<SessionAction>& actions) {
    for (const MonitorSession& monitor : monitors) {
        // PushID takes an int, so the id is pushed in two halves. Ids 1 and 4294967297 share the
        // low half 1 but differ in the high half, 0 and 1; monitors with equal titles stay apart
        // as well.
        ImGui::PushID(static_cast<int>(monitor.id));
        ImGui::PushID(static_cast<int>(monitor.id >> 32));
        if (text_button(monitor.title, kLeastItemSide)) {
            actions.push_back(session_action::SelectMonitor{monitor.id});
            // Closes the popup that holds this list in the narrow layout. Where no popup has been
            // begun around the list, the call does nothing.
            ImGui::CloseCurrentPopup();
        }
        ImGui::PopID();
        ImGui::PopID();
    }
}

// The refusal is recognised by its text, so the comparison formats the same error again instead of
// repeating its wording. Only the navigation rail's own line can be outdated, and not while
// administration is still busy.
bool rail_refusal_outdated(const CollaborationViewState& view, bool administration_busy) {
    const auto& line = view.refusal_line;
    return !administration_busy && line && line->window == CollaborationWindow::NavigationRail &&
           line->text == format_service_error(ServiceError::of(ServiceError::Kind::StillFinishing));
}

void show_workspace_navigation(const WorkspaceNavigationInputs& in) {
    if (!in.narrow) {
        caption_label("Shared workspace");
        if (show_rail_item(IconKind::Folder, "Projects").clicked)
            in.commands->push_back(collaboration_command::BrowseProjects{});
        // The name is drawn unformatted, up to its stored length, so a percent sign in a project
        // name appears as it is.
        if (in.project_name) {
            ImGui::PushStyleColor(ImGuiCol_Text, palette::kSecondaryText);
            ImGui::PushTextWrapPos(0.0f);
            ImGui::TextUnformatted(in.project_name->c_str(),
                                   in.project_name->c_str() + in.project_name->size());
            ImGui::PopTextWrapPos();
            ImGui::PopStyleColor();
        }
        // The closing flag is tested last on purpose of the short circuit: the entry is still
        // drawn while monitors are closing and only its click is ignored. Tested first, it would
        // make the entry disappear.
        if (in.account_bound && show_rail_item(IconKind::Profile, "Members & access").clicked &&
            !in.monitors_closing) {
            // With a view, the command is recorded under the navigation rail, the same window
            // value that the refusal line below is drawn for. Without one it goes straight into
            // the list.
            if (in.view)
                record_collaboration_command(*in.view, CollaborationWindow::NavigationRail,
                                             *in.commands,
                                             collaboration_command::OpenMembersAndAccess{});
            else
                in.commands->push_back(collaboration_command::OpenMembersAndAccess{});
        }
        // A refused opening is said under the entry; the line goes once the window is open, and
        // "still finishing" goes once the work it waited for has ended (undrawn, it is dropped).
        if (in.account_bound && in.view && !in.view->members_access_window_open &&
            !rail_refusal_outdated(*in.view, in.administration_busy))
            show_refusal_line(*in.view, CollaborationWindow::NavigationRail);
        // The spacers add up to 22 points above the line and 14 below it, plus the style's item
        // spacing.
        ImGui::Dummy(ImVec2(0.0f, 16.0f));
        ImGui::Dummy(ImVec2(0.0f, 6.0f));
        ImGui::Separator();
        ImGui::Dummy(ImVec2(0.0f, 6.0f));
        ImGui::Dummy(ImVec2(0.0f, 8.0f));
        caption_label("Open monitors");
        open_monitor_menu_items(*in.monitors, *in.actions);
        return;
    }
    if (icon_button(IconKind::Folder, "Projects", kLeastItemSide, kLeastItemSide,
                    !in.showing_recording)
            .clicked)
        in.commands->push_back(collaboration_command::BrowseProjects{});
    // Only the space before ### is visible text; the rest forms the id. The icon is painted over
    // the empty button afterwards.
    if (themed_button(" ###workspace_menu", ImVec2(kLeastItemSide, kLeastItemSide)))
        ImGui::OpenPopup("##workspace_menu");
    label_last_button("Workspace");
    // Read before anything else is submitted; the rectangle places both the icon and the popup,
    // whose top left corner goes to the button's bottom left.
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Workspace");
    paint_icon(ImVec2(min.x + 6.0f, min.y + 6.0f), ImVec2(max.x - 6.0f, max.y - 6.0f),
               IconKind::SidebarToggle, palette::kSecondaryText);
    ImGui::SetNextWindowPos(ImVec2(min.x, max.y));
    if (begin_popup_with_margin("##workspace_menu")) {
        open_monitor_menu_items(*in.monitors, *in.actions);
        ImGui::EndPopup();
    }
}

float workspace_list_height(float available_height) {
    // Holds back 94 points for what is drawn below the list and stops at zero: 600 gives 506, and
    // 80 gives 0.
    return std::max(available_height - 94.0f, 0.0f);
}

// Depends on the width really available, not on the sidebar's narrow flag: 79 points give the
// icon, 80 the text.
bool account_button_is_icon_only(float available_width) { return available_width < 80.0f; }

void show_account_menu_button(const AccountMenuInputs& in) {
    const bool icon_only = account_button_is_icon_only(ImGui::GetContentRegionAvail().x);
    // Both labels share the part after ###, so the button keeps its id when the sidebar's width
    // switches it between icon and text.
    const char* label = icon_only ? " ###account_menu_button" : "Account###account_menu_button";
    const float width = icon_only ? kLeastItemSide : std::max(button_width(label), kLeastItemSide);
    const bool clicked = ImGui::Button(label, ImVec2(width, kLeastItemSide));
    label_last_button("Account menu");
    // Kept for giving the keyboard focus back below, and stored in the view, when there is one,
    // for code outside this function.
    const ImGuiID button = ImGui::GetItemID();
    if (in.view)
        in.view->account_menu_button = button;
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Account");
    if (icon_only) {
        paint_icon(ImVec2(min.x + 8.0f, min.y + 8.0f), ImVec2(max.x - 8.0f, max.y - 8.0f),
                   IconKind::Profile, palette::kSecondaryText);
    }
    if (clicked)
        ImGui::OpenPopup("##account_menu");
    // The pivot (0, 1) puts the popup's bottom left corner on the button's top left, so the menu
    // grows upwards from the button.
    ImGui::SetNextWindowPos(ImVec2(min.x, min.y), ImGuiCond_Always, ImVec2(0.0f, 1.0f));
    bool account_view_requested = false;
    // Taken before the popup begins, because inside it the current window is the popup, while the
    // focus call at the end needs the window that owns the button.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (begin_popup_with_margin("##account_menu")) {
        // Without both facts and view the plain item list is drawn; the request flag then stays
        // false and the focus is not moved.
        if (in.facts && in.view) {
            show_account_menu(*in.facts, *in.view, in.closing, *in.commands,
                              account_view_requested);
        } else {
            show_account_menu_items(AccountMenuItemsInputs{in.commands, !in.closing, false});
        }
        ImGui::EndPopup();
    }
    if (account_view_requested)
        ImGui::SetFocusID(button, window);
}

void show_header_account_area(const SidebarInputs& in) {
    // The sidebar's buttons are at least 32 × 32 points: their frame padding grows to the
    // height, and the buttons sized to their text are given the width.
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    // A framed button is as high as its text plus twice the padding: a 14-point font gives (32 -
    // 14) / 2 = 9, and 14 + 18 = 32. The larger of this and the style's padding is used, so a
    // roomier style is not reduced.
    const float least_padding_y = (kLeastItemSide - ImGui::GetFontSize()) * 0.5f;
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(padding.x, std::max(padding.y, least_padding_y)));
    if (in.narrow) {
        if (add_sized_label(kProductMark, FontFamily::InterBold, 23.0f, palette::kLightText))
            ImGui::SetTooltip("%s", kProductName);
    } else {
        add_sized_label(kProductName, FontFamily::InterMedium, 28.0f, palette::kLightText);
    }
    ImGui::Dummy(ImVec2(0.0f, 20.0f));

    const ImVec2 list(ImGui::GetContentRegionAvail().x,
                      workspace_list_height(ImGui::GetContentRegionAvail().y));
    // EndChild has to follow whatever BeginChild returns, so the result is not tested. With no
    // callback the empty child still takes up its height and the buttons below keep their place.
    ImGui::BeginChild("##workspace_list", list, false);
    if (in.workspace_list)
        in.workspace_list(ImGui::GetContentRegionAvail());
    ImGui::EndChild();
    menu_separator();

    bool settings = false;
    if (in.narrow) {
        settings = icon_button(IconKind::Settings, "Settings", kLeastItemSide, kLeastItemSide,
                               false)
                       .clicked;
    } else {
        settings = show_rail_item(IconKind::Settings, "Settings").clicked;
    }
    if (settings) {
        // Relies on the Settings item still being the last one submitted, in either layout, so
        // nothing may be drawn between it and this line.
        ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
        in.actions->push_back(session_action::OpenSettings{});
    }
    // The account button sizes itself 32 high; its menu keeps the menus' own padding.
    ImGui::PopStyleVar();
    show_account_menu_button(in.account);
}

}  // namespace morvel::ui
