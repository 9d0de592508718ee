#include "ui/widgets/menu_button.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <vector>

#include "ui/theme/theme.hpp"
#include "ui/widgets/accessibility.hpp"
#include "ui/widgets/layout_rows.hpp"

namespace morvel::ui {

namespace {

// How each open menu button was opened, innermost last: true for a submenu entry.
std::vector<bool>& open_menu_kinds() {
    static std::vector<bool> kinds;
    return kinds;
}

// The current window is a menu: a popup menu, a submenu, or a window's menu bar being drawn.
bool inside_menu() {
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->DC.MenuBarAppending)
        return true;
    const ImGuiWindowFlags menu = ImGuiWindowFlags_Popup | ImGuiWindowFlags_ChildMenu;
    return (window->Flags & menu) != 0 && (window->Flags & ImGuiWindowFlags_Modal) == 0;
}

// Notes the last item's accessible label: `given`, or the visible part of `label`.
void note_label(const char* label, std::string_view given) {
    if (given.empty())
        given = std::string_view(
            label, static_cast<std::size_t>(ImGui::FindRenderedTextEnd(label) - label));
    label_last_item(given);
}

}  // namespace

bool begin_menu_button(const char* label, bool enabled, std::string_view hover,
                       std::string_view accessible_label) {
    if (inside_menu()) {
        const bool open = begin_menu_with_margin(label, enabled);
        note_label(label, accessible_label);
        if (!hover.empty())
            hover_text(hover);
        if (open)
            open_menu_kinds().push_back(true);
        return open;
    }
    row_item(button_width(label));
    ImGui::BeginDisabled(!enabled);
    const bool clicked = themed_button(label);
    ImGui::EndDisabled();
    note_label(label, accessible_label);
    if (!hover.empty())
        hover_text(hover);
    const ImGuiViewport* screen = ImGui::GetMainViewport();
    const MenuPlacement place = menu_placement(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().x,
                                               screen->Pos.x, screen->Pos.x + screen->Size.x);
    const ImVec2 below(place.x, ImGui::GetItemRectMax().y);
    // The menu's id is made under the button's; the id scope ends before the menu begins,
    // whose window has an id stack of its own.
    ImGui::PushID(static_cast<int>(ImGui::GetItemID()));
    const ImGuiID menu = ImGui::GetID("##menu");
    ImGui::PopID();
    if (clicked)
        ImGui::OpenPopupEx(menu);
    if (ImGui::IsPopupOpen(menu, ImGuiPopupFlags_None)) {
        // Every frame: a menu ending at the button's right edge is placed by its width, which
        // is known only once it has been laid out.
        ImGui::SetNextWindowPos(below, ImGuiCond_Always,
                                ImVec2(place.right_aligned ? 1.0f : 0.0f, 0.0f));
    }
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kMenuMargin, kMenuMargin));
    const bool open =
        ImGui::BeginPopupEx(menu, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                      ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar();
    if (open)
        open_menu_kinds().push_back(false);
    return open;
}

MenuPlacement menu_placement(float button_left, float button_right, float screen_left,
                             float screen_right) {
    if (button_right > (screen_left + screen_right) * 0.5f)
        return MenuPlacement{button_right, true};
    return MenuPlacement{button_left, false};
}

void end_menu_button() {
    auto& kinds = open_menu_kinds();
    if (kinds.empty())
        return;
    const bool submenu = kinds.back();
    kinds.pop_back();
    if (submenu)
        ImGui::EndMenu();
    else
        ImGui::EndPopup();
}

void hover_text(std::string_view text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        show_tooltip(text);
}

}  // namespace morvel::ui
