// Cutting a one-line text to a width with "…".
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <imgui.h>

namespace morvel::ui {

// `text` cut at a character boundary and ended with "…" so that its measure is at most
// `limit`; unchanged when it fits. When not even "…" fits, "…" alone.
std::string elide_to_width(std::string_view text, float limit,
                           const std::function<float(std::string_view)>& measure);

// The same, measured in `font` at `points`.
std::string elide_to_width(ImFont* font, float points, std::string_view text, float max_width);

}  // namespace morvel::ui
