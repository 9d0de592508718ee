// Widgets that the account, sign-in and collaboration screens share: the accent-filled action
// button and the small muted caption, with a wrapped label in any family, size and colour.
#pragma once

#include <string_view>

#include <imgui.h>

#include "ui/theme/fonts.hpp"

namespace morvel::ui {

// The accent-filled action button: text in "Inter Medium" 13 points, RGB 18,18,18, fill RGB
// 72,197,170, corner radius 6, at least 76 × 34 points. The caller decides whether it is
// enabled. True when clicked or activated from the keyboard.
bool primary_action_button(const char* label);

// A caption at 12 points, RGB 183,183,183, wrapped at the available width.
void small_muted_label(std::string_view text);

// A label in a family at a size and colour, wrapped at the available width; also in the
// toolkit's text log.
void wrapped_label(std::string_view text, FontFamily family, float points, ImU32 colour);

}  // namespace morvel::ui
