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

// Escape closes an open menu of a menu button while it is the innermost popup. A click outside
// an open menu closes it here, before the frame's windows are drawn, so that the click reaches
// the control it was aimed at instead of only closing the menu; called once per frame before
// drawing.
void close_menus_under_outside_click();

// Shows `text` as the hover text of the last item while it is hovered, enabled or disabled.
void hover_text(std::string_view text);

}  // namespace morvel::ui
