// Cutting a one-line text to a width with "…", and the one-line label cut so that carries
// its whole text as hover text.
#pragma once

#include <cstdint>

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

// When a cut line shows its whole text on hover: only when cut, or always.
enum class TruncatedHover : std::uint8_t { WhenCut, Always };

// One line of `text` in `colour` (and `font`, the current one when null), cut with "…" to
// `width` points; hovering it shows the whole text when cut (or always, by `hover`). Takes the
// text's width, at most `width`.
void truncated_text(std::string_view text, float width, ImU32 colour, ImFont* font = nullptr,
                    TruncatedHover hover = TruncatedHover::WhenCut);

}  // namespace morvel::ui
