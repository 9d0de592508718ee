// A button that opens a menu, which becomes a submenu entry when drawn inside a menu, and
// hover texts that show on disabled items too.
#pragma once

#include <string_view>

namespace morvel::ui {

// A button with `label` that opens a menu below it, with `hover_text` (none when empty). Drawn
// inside a menu (a popup menu or a menu bar) it is a submenu entry with the same label instead.
// Disabled when `enabled` is false. Its accessible label is `accessible_label`, or its text
// when that is empty. True while the menu is open: draw its entries, then call
// end_menu_button().
bool begin_menu_button(const char* label, bool enabled = true, std::string_view hover_text = {},
                       std::string_view accessible_label = {});
void end_menu_button();

// Where a button's menu opens: its top corner at (`x`, the button's bottom), the menu's left
// edge there (`right_aligned` false) or its right edge. A button whose right edge lies in the
// right half of the screen [screen_left, screen_right] opens its menu leftwards, ending at
// that edge, so that the menu keeps the window's edge clear; another opens it rightwards from
// its left edge.
struct MenuPlacement {
    float x = 0;
    bool right_aligned = false;
    friend bool operator==(const MenuPlacement&, const MenuPlacement&) = default;
};
MenuPlacement menu_placement(float button_left, float button_right, float screen_left,
                             float screen_right);

// Shows `text` as the hover text of the last item while it is hovered, enabled or disabled.
void hover_text(std::string_view text);

}  // namespace morvel::ui
