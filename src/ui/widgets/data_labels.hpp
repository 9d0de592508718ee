// Widgets that show data (names and titles from the service, the operator's own texts) as
// their visible text. The toolkit reads "##" in a label as the start of the widget's hidden
// id and does not draw what follows, so such text is never given as a label: each widget
// here takes an id of its own ("##…") and draws the text over itself, as it is.
#pragma once

#include <string_view>

#include <imgui.h>

namespace morvel::ui {

// A selectable row that shows `text`; its id is "##" and the text. The row is `width` points
// wide (0: the text's width or the available width, whichever is more), the text cut with
// "…" to it and shown whole on hover when cut. Gives whether it was clicked.
bool text_selectable(std::string_view text, bool selected, float width = 0.0f);

// A button of the theme that shows `text`, sized to it and at least `least_width` wide; its id
// is "##" and the text, its accessible label the text. Gives whether it was clicked.
bool text_button(std::string_view text, float least_width = 0.0f);

// A checkbox whose label is `text`: box and text are one item, so a click on either ticks
// it. The item is at most `width` points wide (0: as wide as box and text), the text cut
// with "…" to it. Telling the whole text on hover is left to the caller. Gives whether it
// was clicked (`ticked` then flipped).
bool text_checkbox(const char* id, std::string_view text, bool& ticked, float width = 0.0f);

// A combo box whose closed box shows `preview`, cut with "…" to the box and shown whole on
// hover when cut. Gives what BeginCombo gives: the list is open (close it with EndCombo).
bool text_combo(const char* id, std::string_view preview, ImGuiComboFlags flags = 0);

// A collapsing section whose header shows `text`, cut with "…" to the header. Gives whether
// it is open.
bool text_collapsing_header(const char* id, std::string_view text);

}  // namespace morvel::ui
