// Small shared widgets that carry a fixed text or colour.
#pragma once

#include <string_view>

namespace morvel::ui {

// The body of a status notice's hover: the notice's full text, then, unless `without_hint`,
// "Click or press Enter for details.".
void show_notice_hover_body(std::string_view text, bool without_hint);

// The "Manage profiles" button in the accent colour. True when it was clicked or activated
// from the keyboard.
bool draw_manage_profiles_button();

// "Edit access" while not editing, "Done editing" while editing. True when clicked.
bool draw_access_edit_toggle(bool editing);

// A small turning arc, one text line tall, in the secondary text colour: work is under way.
// It takes its place in the layout like a label and has no id.
void show_spinner();

}  // namespace morvel::ui
