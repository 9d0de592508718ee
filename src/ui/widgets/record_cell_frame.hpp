// The frame every record row is drawn in: a full-width strip that shows whether the row is
// selected and whether its record is an error, and senses clicks and drags over its whole
// rectangle. The table's own row content draws the cells inside it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <imgui.h>

#include "domain/log/log_level.hpp"

namespace morvel::ui {

// Converts a colour whose alpha is already multiplied into its channels (as given for the
// error tint) to the straight alpha the toolkit draws with.
ImU32 straight_from_premultiplied(int r, int g, int b, int a);

// The fill of a row: the selected fill, a faint red tint for an unselected error, or none.
std::optional<ImU32> record_frame_fill(LogLevel level, bool selected);

inline constexpr float kRecordFrameMarginY = 2.0f;

struct RecordFrameResponse {
    bool clicked = false;            // primary button pressed and released on the row
    bool secondary_clicked = false;  // opens the row menu
    bool hovered = false;
    ImVec2 min;
    ImVec2 max;
};

// Draws the frame at the cursor, `width` wide and `height` high, with `content` run in the
// inner rectangle (2 points in from top and bottom), and advances the cursor past it.
RecordFrameResponse show_record_cell_frame(
    const char* id, LogLevel level, bool selected, float width, float height,
    const std::function<void(ImVec2 inner_min, ImVec2 inner_max)>& content);

}  // namespace morvel::ui
