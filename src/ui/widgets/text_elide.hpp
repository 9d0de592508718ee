// Cutting a one-line text to a width with "…".
#pragma once

#include <string>
#include <string_view>

#include <imgui.h>

namespace morvel::ui {

// The longest prefix of `text` (whole UTF-8 characters) that fits `max_width` at `points`,
// ending with "…", or the text itself when it fits.
std::string elide_to_width(ImFont* font, float points, std::string_view text, float max_width);

}  // namespace morvel::ui
