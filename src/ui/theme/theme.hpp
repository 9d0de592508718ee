// The program's look: fonts, text styles, a near-black dark theme with flat grey widgets,
// and generous spacing. Installed once before the first frame; screens never change it.
//
// The toolkit keeps one text colour and one border colour for every widget, and one frame
// fill for text edits, checkboxes and combo boxes alike. The theme's per-state colours
// (lighter text and borders on hovered, pressed and open widgets; the inactive fill on
// checkboxes and combo boxes, while text edits sit on the extreme background) are applied by
// the themed widgets below, which screens use instead of the toolkit's own.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ui/theme/fonts.hpp"

namespace morvel::ui {

// Margin inside menus and popups, on every side. The toolkit pads popups like windows, so
// menus push this as their window padding.
inline constexpr float kMenuMargin = 7.0f;

// The states a widget is drawn in.
enum class WidgetState : std::uint8_t {
    NonInteractive,  // labels, frames and separators
    Inactive,        // an interactive widget at rest
    Hovered,
    Active,  // pressed
    Open,    // a menu or combo box whose list is showing
};

// The fill, border and text colours and the corner radius of one state.
struct WidgetVisuals {
    ImU32 fill;
    ImU32 border;
    ImU32 text;
    float corner_radius;
};

WidgetVisuals widget_visuals(WidgetState state);

// A colour given with premultiplied alpha, as the toolkit's straight alpha: each channel
// divided by the alpha (a channel brighter than its alpha allows is cut to full).
ImU32 straight_alpha_from_premultiplied(int r, int g, int b, int a);

// The toolkit's dark style with the program's colours, spacing and corner radii.
ImGuiStyle morvel_style();

// Installs the fonts and the style in the current context. Gives what the start-up check
// of the fonts finds: the fixed-text characters that the atlas cannot draw (none when all is
// well).
std::vector<ImWchar> install_fonts_and_theme();

// Turns the frame's window-system input into points, after the platform backend filled it
// in window pixels: the display size and the pointer are divided by the interface scale and
// the framebuffer scale is multiplied by it, so every size the screens use grows with it.
void express_frame_in_points(ImGuiIO& io, float scale);

// The state the widget with this id is in, as the last frame left it: pressed, under the
// pointer, or at rest.
WidgetState interactive_state(ImGuiID id);

// A hover text in a framed tooltip: the card fill inside a 1-point faint outline, so that it
// stands apart from the text under it, wrapped at kTooltipWrapWidth points.
inline constexpr float kTooltipWrapWidth = 360.0f;
void show_tooltip(std::string_view text);

// The toolkit's button, checkbox and combo box in the theme's per-state colours; a button
// given `text_colour` draws its label in it instead of the theme's.
bool themed_button(const char* label, ImVec2 size = ImVec2(0.0f, 0.0f),
                   std::optional<ImU32> text_colour = std::nullopt);
bool themed_checkbox(const char* label, bool* value);
// Like ImGui::BeginCombo; call ImGui::EndCombo when it gives true.
bool themed_begin_combo(const char* label, const char* preview, ImGuiComboFlags flags = 0);

// The toolkit's menus and popup menus with the menu margin on every side; each is closed as
// the toolkit's own (EndMenu, EndPopup) when it returns true.
bool begin_menu_with_margin(const char* label, bool enabled = true);
bool begin_popup_with_margin(const char* id);
bool begin_context_menu_with_margin(const char* id);

}  // namespace morvel::ui
