/*
 * Draws a fixed-width tab by hand and turns its clicks into session actions. The tab's rectangle
 * is submitted first and the close area over its right end second, so both can sense the pointer
 * in one frame; the two click flags then pass through one function that yields at most one action.
 * The active flag of the previous drawing is kept in ImGui's state storage under the tab's id and
 * decides whether the tab scrolls itself into view. No view is opened or closed here: actions are
 * appended to the caller's list.
 */
#include "ui/window/utility_tabs.hpp"

#include <imgui_internal.h>

#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"

namespace morvel::ui {

namespace {

// What a tab remembers in the toolkit's widget memory: nothing, or its last active flag.
enum Remembered : int { kNothing = 0, kWasInactive = 1, kWasActive = 2 };

constexpr float kUtilityTabRounding = 6.0f;
constexpr float kUtilityTabPoints = 14.0f;

}  // namespace

const char* utility_tab_label(UtilityTab tab) {
    return tab == UtilityTab::Settings ? "Settings" : "Account";
}

IconKind utility_tab_icon(UtilityTab tab) {
    return tab == UtilityTab::Settings ? IconKind::Settings : IconKind::Profile;
}

std::optional<SessionAction> utility_tab_action(UtilityTab tab, bool tab_clicked,
                                                bool close_clicked) {
    const bool settings = tab == UtilityTab::Settings;
    // Tested before the tab's own click because the close area lies inside the tab: if both flags
    // are set, closing wins and the open action is dropped.
    if (close_clicked) {
        if (settings)
            return session_action::CloseSettingsTab{};
        return session_action::CloseAccountTab{};
    }
    if (tab_clicked) {
        if (settings)
            return session_action::OpenSettings{};
        return session_action::OpenAccount{};
    }
    return std::nullopt;
}

bool utility_tab_scrolls_into_view(std::optional<bool> was_active, bool active) {
    // An empty optional compares unequal to true, so a tab with no memory counts like one that was
    // inactive: (none, active) scrolls, (true, active) does not.
    return active && was_active != true;
}

std::string tab_close_hover_text(std::string_view label) {
    return "Close " + std::string(label);
}

bool show_tab_close_button(ImGuiID id, std::string_view label, ImVec2 tab_min, ImVec2 tab_max,
                           bool show_icon) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImRect area(ImVec2(tab_max.x - kTabCloseWidth, tab_min.y), tab_max);
    // Keeps the part of a tab that is scrolled out of the strip from taking clicks. ClipWithFull
    // clamps both corners, so an area wholly outside collapses to zero size, which the next test
    // catches.
    area.ClipWithFull(window->ClipRect);
    if (area.GetWidth() <= 0.0f || area.GetHeight() <= 0.0f)
        return false;
    if (!ImGui::ItemAdd(area, id))
        return false;
    bool hovered = false;
    bool held = false;
    const bool pressed = ImGui::ButtonBehavior(area, id, &hovered, &held);
    const bool focused = ImGui::IsItemFocused();
    if (show_icon || hovered || focused) {
        const ImVec2 centre = area.GetCenter();
        // A 12-point square centred on the clipped area. For an unclipped tab starting at x = 0
        // the area runs from 90 to 118, its centre is 104 and the icon spans 98 to 110.
        paint_icon(ImVec2(centre.x - 6.0f, centre.y - 6.0f),
                   ImVec2(centre.x + 6.0f, centre.y + 6.0f), IconKind::Close, palette::kDimText);
    }
    if (hovered)
        show_tooltip(tab_close_hover_text(label));
    return pressed;
}

void show_utility_tabs(UtilityTab tab, bool open, bool active,
                       std::vector<SessionAction>& actions) {
    const char* label = utility_tab_label(tab);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGuiStorage* memory = ImGui::GetStateStorage();

    // This scope keeps the tab's id apart from the close button's, which is made from the same
    // label under another pushed string below.
    ImGui::PushID("utility_tab_selected");
    const ImGuiID id = window->GetID(label);
    if (!open) {
        // Forgetting the flag makes the next opening look like a first one, so a tab reopened as
        // active scrolls into view again. The id scope must be popped on this early way out too.
        memory->SetInt(id, kNothing);
        ImGui::PopID();
        return;
    }
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect bb(pos, ImVec2(pos.x + kUtilityTabWidth, pos.y + kTabHeight));
    // Advances the layout even when ItemAdd then reports the tab as clipped, so a tab scrolled out
    // of sight still takes up its width in the strip.
    ImGui::ItemSize(bb);
    const bool added = ImGui::ItemAdd(bb, id);
    bool hovered = false;
    bool held = false;
    bool clicked = false;
    if (added) {
        // The overlap flag lets the close button, submitted later over the same rectangle, take
        // the pointer from the tab.
        clicked = ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_AllowItemOverlap);
        ImGui::SetItemAllowOverlap();
    }
    const bool focused = added && ImGui::IsItemFocused();
    ImGui::PopID();
    // The pointer over the close area is over the tab too.
    hovered = hovered ||
              (added && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
               ImGui::IsMouseHoveringRect(bb.Min, bb.Max));

    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (active) {
        draw->AddRectFilled(bb.Min, bb.Max, palette::kCentralFill, kUtilityTabRounding,
                            ImDrawFlags_RoundCornersTop);
        draw->AddRect(bb.Min, bb.Max, palette::kStroke, kUtilityTabRounding,
                      ImDrawFlags_RoundCornersTop);
    } else {
        if (hovered)
            draw->AddRectFilled(bb.Min, bb.Max, palette::kHoverFill, kUtilityTabRounding,
                                ImDrawFlags_RoundCornersTop);
        if (focused)
            draw->AddRect(bb.Min, bb.Max, palette::kStroke, kUtilityTabRounding,
                          ImDrawFlags_RoundCornersTop);
    }
    const ImU32 colour = active ? palette::kLightText : palette::kSecondaryText;
    const float middle = (bb.Min.y + bb.Max.y) / 2.0f;
    // A 14-point icon centred 15 points from the tab's left edge: it covers 8 to 22, and the label
    // starts at 28.
    paint_icon(ImVec2(bb.Min.x + 15.0f - 7.0f, middle - 7.0f),
               ImVec2(bb.Min.x + 15.0f + 7.0f, middle + 7.0f), utility_tab_icon(tab), colour);
    ImFont* font =
        find_font(active ? FontFamily::InterBold : FontFamily::Proportional, kUtilityTabPoints);
    draw->AddText(font, kUtilityTabPoints,
                  ImVec2(bb.Min.x + 28.0f, middle - kUtilityTabPoints / 2.0f), colour, label);

    // kNothing is also the default for an id that was never stored, so a first drawing and a
    // reopening both read as an empty optional.
    const int remembered = memory->GetInt(id, kNothing);
    const std::optional<bool> was_active =
        remembered == kNothing ? std::nullopt : std::optional<bool>(remembered == kWasActive);
    if (utility_tab_scrolls_into_view(was_active, active))
        ImGui::ScrollToRect(window, bb, ImGuiScrollFlags_AlwaysCenterX);
    // Stored only after the comparison above; written earlier, the old flag would equal the new
    // one and an active tab would not scroll into view.
    memory->SetInt(id, active ? kWasActive : kWasInactive);

    ImGui::PushID("utility_tab_close");
    const ImGuiID close_id = window->GetID(label);
    const bool close_clicked =
        show_tab_close_button(close_id, label, bb.Min, bb.Max, active || hovered);
    ImGui::PopID();

    if (auto action = utility_tab_action(tab, clicked, close_clicked))
        actions.push_back(std::move(*action));
}

}  // namespace morvel::ui
