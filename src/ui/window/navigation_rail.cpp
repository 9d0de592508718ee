/*
 * Draws the left rail of the main window: a caller-supplied connection section on top and a stack
 * of navigation rows pinned to the bottom. The screen height chooses one of two fixed geometries,
 * whose reserve is taken off the panel's height before the section is drawn. The rows are then
 * placed from the bottom edge upwards, each as one widget that reports its state and rectangle.
 * Settings and Projects append a session action for the caller to carry out, while Support and
 * Library use the reported rectangle to toggle and anchor a popup. The popup toggle keeps its
 * press state in ImGui's window storage between frames.
 */
#include "ui/window/navigation_rail.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <string>

#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/accessibility.hpp"
#include "ui/widgets/small_widgets.hpp"
#include "ui/window/menu_bar.hpp"

namespace morvel::ui {

bool rail_is_compact(float screen_height) { return screen_height < 520.0f; }

// The reserve has to cover the rows that show_navigation_rail_items stacks. Regular: 4 × 38 + 26
// for the separator + 12 below = 190 of 222, so 32 points stay free under the connection section.
// Compact: 4 × 28 + 6 + 4 = 122 of 148, leaving 26. Raise the reserve when a row is added or made
// taller, or the rows run into the section.
RailGeometry rail_geometry(bool compact) {
    if (compact)
        return {28.0f, 4.0f, 0.0f, 148.0f};
    return {38.0f, 12.0f, 10.0f, 222.0f};
}

// For example, a regular panel 700 points high gives the section 478, and one of 200 points gives
// it 0 instead of -22.
float connect_section_height(float available_height, bool compact) {
    return std::max(available_height - rail_geometry(compact).reserve, 0.0f);
}

namespace {

float screen_height() { return ImGui::GetMainViewport()->Size.y; }

constexpr float kPopupWidthLibrary = 208.0f;
constexpr float kPopupWidthSupport = 300.0f;

// Opens or closes the item's popup. A press on the item while another popup holds the input
// still counts: that popup closes and this one opens; a press while this one is open only
// closes it.
void toggle_popup_from(const RailItemResponse& item, const char* popup) {
    // The press and the release arrive in different frames, so both flags live in the window's
    // storage, under keys derived from the popup's name so that two items don't share them.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID pressed_key = ImGui::GetID((std::string(popup) + "##pressed").c_str());
    const ImGuiID was_open_key = ImGui::GetID((std::string(popup) + "##was_open").c_str());
    // Tested by rectangle rather than with item.hovered, because ImGui reports an item as not
    // hovered while another popup blocks its window.
    const bool over = ImGui::IsMouseHoveringRect(item.min, item.max) &&
                      ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup |
                                              ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    // Whether the popup was open is recorded at the press, since that same press can close it
    // before the release. Without this record, pressing the item of an open popup would close it
    // and the release would open it again.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && over) {
        storage->SetBool(pressed_key, true);
        storage->SetBool(was_open_key, ImGui::IsPopupOpen(popup));
    }
    // The pressed flag is cleared even when the pointer has left the item, so dragging off cancels
    // the press and a later release elsewhere opens nothing.
    if (ImGui::IsMouseReleased(ImGuiMouseButton_Left) && storage->GetBool(pressed_key)) {
        storage->SetBool(pressed_key, false);
        if (over && !storage->GetBool(was_open_key))
            ImGui::OpenPopup(popup);
    } else if (item.clicked && !ImGui::IsMouseReleased(ImGuiMouseButton_Left)) {
        // Activated from the keyboard.
        if (!ImGui::IsPopupOpen(popup))
            ImGui::OpenPopup(popup);
    }
}

// The popup of a rail item: anchored above the item, at least as wide as it.
template <class Body>
void rail_popup(const RailItemResponse& item, const char* popup, float width, Body body) {
    // The wider of the two wins: a 208-point popup over a 240-point item becomes 240 wide.
    const float w = std::max(width, item.max.x - item.min.x);
    // The pivot (0, 1) puts the popup's bottom left corner on the item's top left corner, so it
    // grows upwards whatever its height.
    ImGui::SetNextWindowPos(ImVec2(item.min.x, item.min.y), ImGuiCond_Always, ImVec2(0.0f, 1.0f));
    // Equal minimum and maximum widths fix the width, while the height follows the content.
    ImGui::SetNextWindowSizeConstraints(ImVec2(w, 0.0f), ImVec2(w, FLT_MAX));
    if (begin_popup_with_margin(popup)) {
        body();
        ImGui::EndPopup();
    }
}

}  // namespace

RailItemResponse show_rail_item(IconKind icon, const char* label) {
    const bool compact = rail_is_compact(screen_height());
    const float height = compact ? 28.0f : 38.0f;
    // ImGui asserts on a button of zero size, so a panel with no room left still gets 1 point.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    RailItemResponse r;
    r.clicked = ImGui::InvisibleButton(label, ImVec2(width, height));
    label_last_button(label);
    // These queries describe the item submitted last, so nothing that submits another item may
    // come between the button and them.
    r.hovered = ImGui::IsItemHovered();
    // Focus counts only while ImGui shows its navigation highlight, which keeps the outline for
    // keyboard use.
    r.focused = ImGui::IsItemFocused() && GImGui->NavDisableHighlight == false;
    r.min = ImGui::GetItemRectMin();
    r.max = ImGui::GetItemRectMax();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const bool lit = r.hovered || r.focused;
    // Picks up a disabled state set around the call; it wins over hover and focus in the choice of
    // colour.
    const bool disabled = (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) != 0;
    const ImU32 colour =
        disabled ? palette::kDimText : (lit ? palette::kLightText : palette::kSecondaryText);
    if (lit)
        draw->AddRectFilled(r.min, r.max, palette::kHoverFill, 6.0f);
    if (r.focused) {
        // Inset by 1 point on each side so that the outline stays within the row's rectangle.
        draw->AddRect(ImVec2(r.min.x + 1.0f, r.min.y + 1.0f), ImVec2(r.max.x - 1.0f, r.max.y - 1.0f),
                      palette::kSecondaryText, 6.0f, 0, 1.0f);
    }
    const float centre_y = (r.min.y + r.max.y) / 2.0f;
    const ImVec2 icon_centre(r.min.x + 12.0f, centre_y);
    paint_icon(ImVec2(icon_centre.x - 8.0f, centre_y - 8.0f),
               ImVec2(icon_centre.x + 8.0f, centre_y + 8.0f), icon, colour);
    constexpr float kLabelPoints = 14.0f;
    ImFont* font = find_font(FontFamily::InterMedium, kLabelPoints);
    const ImVec2 text_size = font->CalcTextSizeA(kLabelPoints, FLT_MAX, 0.0f, label);
    draw->AddText(font, kLabelPoints, ImVec2(r.min.x + 34.0f, centre_y - text_size.y / 2.0f),
                  colour, label);
    // Text drawn straight into the draw list bypasses ImGui's text logging, so the label is handed
    // to the log separately.
    ImGui::LogRenderedText(nullptr, label);
    return r;
}

void show_navigation_rail_items(bool compact, const RailLibrary& library,
                                std::vector<SessionAction>& actions) {
    const RailGeometry g = rail_geometry(compact);
    const ImVec2 content_min = ImGui::GetCursorScreenPos();
    // The content region's maximum is relative to the window, hence the window position added to
    // make it a screen coordinate.
    const float bottom = ImGui::GetWindowPos().y + ImGui::GetWindowContentRegionMax().y;
    float y = bottom - g.bottom_space;
    // Moves y up by the row's height before setting the cursor, so the order of the calls is the
    // order from bottom to top. With the regular geometry and a bottom of 800, y starts at 788 and
    // the rows land at 750 (Support), 712 (Settings), 686 (separator), 648 (Projects) and 610
    // (Library).
    auto place = [&](float height) {
        y -= height;
        ImGui::SetCursorScreenPos(ImVec2(content_min.x, y));
    };

    place(g.item_height);
    const RailItemResponse support = show_rail_item(IconKind::Help, "Support");
    toggle_popup_from(support, "##support_popup");
    rail_popup(support, "##support_popup", kPopupWidthSupport, [] { show_about_text(); });

    place(g.item_height);
    if (show_rail_item(IconKind::Settings, "Settings").clicked)
        actions.push_back(session_action::OpenSettings{});

    place(g.separator_pad + 6.0f + g.separator_pad);
    {
        // Half of the separator's 6 points, so the line runs through the middle of its band: 13
        // into 26, or 3 into 6 when compact.
        const float line_y = y + g.separator_pad + 3.0f;
        const float right = content_min.x + ImGui::GetContentRegionAvail().x;
        ImGui::GetWindowDrawList()->AddLine(ImVec2(content_min.x, line_y),
                                            ImVec2(right, line_y), palette::kStroke, 1.0f);
    }

    place(g.item_height);
    if (show_rail_item(IconKind::Folder, "Projects").clicked)
        actions.push_back(session_action::OpenProjects{});

    place(g.item_height);
    const RailItemResponse library_item = show_rail_item(IconKind::Folder, "Library");
    toggle_popup_from(library_item, "##library_popup");
    rail_popup(library_item, "##library_popup", kPopupWidthLibrary, [&] {
        if (library.destination != nullptr)
            show_library_popup_body(library.journal, *library.destination, actions);
    });
}

void show_left_navigation_rail(const std::function<void(ImVec2 size)>& connect_section,
                               const RailLibrary& library, std::vector<SessionAction>& actions) {
    const bool compact = rail_is_compact(screen_height());
    const ImVec2 available = ImGui::GetContentRegionAvail();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const ImVec2 section(available.x, connect_section_height(available.y, compact));
    if (connect_section)
        connect_section(section);
    // The section may leave the cursor anywhere. The items take their left edge from it, but
    // measure their height from the window's bottom.
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + section.y));
    show_navigation_rail_items(compact, library, actions);
}

}  // namespace morvel::ui
