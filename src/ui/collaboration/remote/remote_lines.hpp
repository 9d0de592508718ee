// How the remote recording window draws its own lines: the colours of LineColour, one
// wrapping line, the separator, and the toolkit ids combined with a view serial.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string_view>

#include "ui/collaboration/remote/remote_window_rules.hpp"

namespace morvel::ui {

ImU32 line_colour(LineColour colour);

// The toolkit id of `name` combined with a view serial, under the current id stack.
ImGuiID remote_id(const char* name, std::uint64_t view_serial);

// Pushes the two halves of a view serial onto the id stack (pop with PopID twice).
void push_serial_id(std::uint64_t view_serial);

// A separator with 6 points of spacing: the item above leaves the theme's 6 points, and the
// item below follows 6 points under the line.
void remote_separator();

// A line in the body font, or in the 12-point caption font when `small`; wrapping at the
// available width. The text is drawn as it is: braces and percent signs stay literal.
void remote_line(std::string_view text, LineColour colour, bool small = false);

}  // namespace morvel::ui
