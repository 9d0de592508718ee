// The settings screens' shared widgets: the field caption, the two labelled single-line text
// fields, the framed areas (cards and tiles) and the two cards of the Profile & account
// view. They keep no state between frames. (The limited text edit and the one-line cut label
// they use come from ui/widgets.)
#pragma once

#include <imgui.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "ui/theme/fonts.hpp"
#include "ui/widgets/limited_text_field.hpp"
#include "ui/widgets/text_elide.hpp"

namespace morvel::ui {

// A frame around a body: fill, stroke, corner radius, inner margin, and a minimum height.
// The frame takes `width` (the available width when 0) and grows to its body's height.
struct FrameLook {
    ImU32 fill = 0;
    ImU32 stroke = 0;  // 0: no stroke
    float rounding = 0;
    ImVec2 margin;
    float min_height = 0;
};

void framed_area(const char* id, const FrameLook& look, const std::function<void()>& body,
                 float width = 0.0f);

// A card or tile of the settings tabs: fill 26,26,26 with a 48,48,48 stroke and radius 10.
FrameLook settings_tab_card_look(float margin);

// The caption above a settings field: "Inter Medium" 13, RGB 183,183,183.
void settings_field_caption(std::string_view text);

// The caption, then the caller's single-line text edit drawn by `edit` with the field look
// set: inner margin 10 × 7, at least 34 high, fill 34,34,34, the whole available width.
// Gives what `edit` gives (whether the text changed).
bool settings_text_field(std::string_view caption, const std::function<bool()>& edit);

// The inner margin of the operator profile form's text edits: left and right, top and bottom.
inline constexpr float kPreferencesFieldMarginX = 9.0f;
inline constexpr float kPreferencesFieldMarginY = 7.0f;

// The operator profile form's field: a 12-point caption, then a text edit whose id derives
// from ("application_preferences", field_name), at most `max_chars` characters, placed with
// show_fixed_width_child_ui `width` wide (the available width when 0) with the margin above.
bool preferences_text_field(std::string_view caption, const char* field_name, std::string& text,
                            std::size_t max_chars, const char* hint, float width = 0.0f);

// The Profile & account view's cards: a notice frame (fill 24,32,30, stroke 49,76,68, radius
// 12) and a section frame (fill 26,26,26, stroke 48,48,48, radius 12) whose body draws the
// heading with the card's title, then the section.
void settings_notice_card(const std::function<void()>& body);
void settings_section_card(int index,
                           const std::function<void(int index, const char* title)>& body);

// The section card's title and the section code its body receives, by index 0, 1 or 2.
const char* settings_section_title(int index);
int settings_section_code(int index);

// Text in a font, in a colour.
void styled_text(std::string_view text, ImFont* font, ImU32 colour);

// One line of text at exactly `points` in a family (the nearest baked font scaled).
void sized_text(std::string_view text, FontFamily family, float points, ImU32 colour);
// The same line standing in the middle of a row `row_height` tall, the row's whole height
// taken: beside a button of that height, its text and the button's label share a middle line.
void sized_text_in_row(std::string_view text, FontFamily family, float points, ImU32 colour,
                       float row_height);

}  // namespace morvel::ui
