#include "ui/window/workspace_sidebar.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/icons.hpp"
#include "ui/widgets/small_widgets.hpp"
#include "ui/window/menu_bar.hpp"
#include "ui/window/navigation_rail.hpp"

namespace morvel::ui {

namespace {

constexpr const char* kProductName = "Morvel";
constexpr const char* kProductMark = "M";

}  // namespace

float workspace_list_height(float available_height) {
    return std::max(available_height - 94.0f, 0.0f);
}

bool account_button_is_icon_only(float available_width) { return available_width < 80.0f; }

void show_account_menu_button() {
    const bool icon_only = account_button_is_icon_only(ImGui::GetContentRegionAvail().x);
    const char* label = icon_only ? " ###account_menu_button" : "Account###account_menu_button";
    const bool clicked = ImGui::Button(label, ImVec2(icon_only ? 32.0f : 0.0f, 32.0f));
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
    ImGui::SetNextWindowPos(ImVec2(min.x, min.y), ImGuiCond_Always, ImVec2(0.0f, 1.0f));
    if (ImGui::BeginPopup("##account_menu")) {
        show_account_menu_items();
        ImGui::EndPopup();
    }
}

void show_header_account_area(const SidebarInputs& in) {
    if (in.narrow) {
        if (add_sized_label(kProductMark, FontFamily::InterBold, 23.0f, palette::kLightText))
            ImGui::SetTooltip("%s", kProductName);
    } else {
        add_sized_label(kProductName, FontFamily::InterMedium, 28.0f, palette::kLightText);
    }
    ImGui::Dummy(ImVec2(0.0f, 20.0f));

    const ImVec2 list(ImGui::GetContentRegionAvail().x,
                      workspace_list_height(ImGui::GetContentRegionAvail().y));
    ImGui::BeginChild("##workspace_list", list, false);
    if (in.workspace_list)
        in.workspace_list(ImGui::GetContentRegionAvail());
    ImGui::EndChild();
    ImGui::Separator();

    bool settings = false;
    if (in.narrow) {
        settings = icon_button(IconKind::Settings, "Settings", 32.0f, 32.0f, false).clicked;
    } else {
        settings = show_rail_item(IconKind::Settings, "Settings").clicked;
    }
    if (settings) {
        ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
        in.actions->push_back(session_action::OpenSettings{});
    }
    show_account_menu_button();
}

}  // namespace morvel::ui
