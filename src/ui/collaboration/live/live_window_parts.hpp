// Small drawing pieces the live-sharing windows share: the plain button of their button rows,
// a fixed gap, and a one-line label cut to the width with the whole text as its tooltip.
#pragma once

#include <string_view>

#include <imgui.h>

namespace morvel::ui {

// A plain button at least 64 × 34 points with corner rounding 6.
bool live_row_button(const char* label);

// A vertical gap of `points`.
void live_gap(float points);

// One line of `text` in `colour`, cut with "…" to the available width, with the whole text
// as its tooltip. Drawn as data, never as a format.
void live_one_line_label(std::string_view text, ImU32 colour);

}  // namespace morvel::ui
