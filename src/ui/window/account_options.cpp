/*
 * Draws a custom-painted button with a popup menu under it, and fills that menu from the
 * application state. The size function and the drawing measure the same label in the same font, so
 * layout code can reserve the room beforehand. The menu body comes from the caller; the entries
 * functions supply one that records commands and may open the linking address.
 */
#include "ui/window/account_options.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "app/shell/collaboration/sign_in_step.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"
#include "ui/window/menu_bar.hpp"

namespace morvel::ui {

// For a right edge of 200 and a centre of 50 the points are (185, 48.5), (188, 51.5) and (191,
// 48.5): a V pointing down, as y grows downwards.
std::array<ImVec2, 3> account_options_chevron(float button_right, float centre_y) {
    const float x = button_right - 12.0f;
    return {ImVec2(x - 3.0f, centre_y - 1.5f), ImVec2(x, centre_y + 1.5f),
            ImVec2(x + 3.0f, centre_y - 1.5f)};
}

namespace {

constexpr float kLabelPoints = 12.0f;
constexpr const char* kLabel = "Account options";

}  // namespace

ImVec2 account_options_button_size() {
    ImFont* font = find_font(FontFamily::InterMedium, kLabelPoints);
    const ImVec2 text = font->CalcTextSizeA(kLabelPoints, FLT_MAX, 0.0f, kLabel);
    const ImVec2 room = font->CalcTextSizeA(kLabelPoints, FLT_MAX, 0.0f, "  ");
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    // The label ends room.x + padding.x + 12 points or more before the right edge, and the chevron
    // starts 15 points before it.
    return ImVec2(std::max(120.0f, text.x + room.x + 2.0f * padding.x + 12.0f),
                  std::max(30.0f, text.y + 2.0f * padding.y));
}

void show_account_options_menu(const std::function<void()>& menu_items) {
    ImFont* font = find_font(FontFamily::InterMedium, kLabelPoints);
    const char* label = kLabel;
    const ImVec2 text = font->CalcTextSizeA(kLabelPoints, FLT_MAX, 0.0f, label);
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    const ImVec2 size = account_options_button_size();
    const bool clicked = ImGui::InvisibleButton("Account options", size);
    // Hover and rectangle describe the last item, so they are read before another is submitted.
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(min, max, hovered ? palette::kHoverFill : palette::kInactiveFill, 6.0f);
    draw->AddRect(min, max, palette::kStroke, 6.0f, 0, 1.0f);
    const float centre_y = (min.y + max.y) / 2.0f;
    draw->AddText(font, kLabelPoints, ImVec2(min.x + padding.x, centre_y - text.y / 2.0f),
                  palette::kLightText, label);
    // Text put straight into the draw list bypasses the toolkit's text logging, so the label is
    // passed on here.
    ImGui::LogRenderedText(nullptr, label);
    const std::array<ImVec2, 3> chevron = account_options_chevron(max.x, centre_y);
    draw->AddPolyline(chevron.data(), 3, palette::kSecondaryText, 0, 1.3f);

    if (clicked)
        ImGui::OpenPopup("##account_options_menu");
    ImGui::SetNextWindowPos(ImVec2(min.x, max.y));
    if (begin_popup_with_margin("##account_options_menu")) {
        // Calling an empty std::function would throw; the menu then stays without entries.
        if (menu_items)
            menu_items();
        ImGui::EndPopup();
    }
}

void show_account_options_entries(AppState& app) {
    show_account_options_entries(app, app.frame.collaboration_commands,
                                 !app.monitor_set.window_closing);
}

void show_account_options_entries(AppState& app, CollaborationCommands& commands, bool enabled) {
    const std::optional<std::string>& linking = app.google_broker_issuer;
    const AccountMenuItemsInputs entries{&commands, enabled, linking.has_value()};
    // The call comes first so that the entries are drawn even without a linking address.
    if (show_account_menu_items(entries) && linking)
        open_sign_in_address(app, *linking);
}

IconButtonResponse show_profile_account_button() {
    return icon_button(IconKind::Profile, "Profile & account", 24.0f, 24.0f, false);
}

}  // namespace morvel::ui
