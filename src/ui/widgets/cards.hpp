// Framed regions of the collaboration screens: the card that grows with its content, and the
// vertical scroll area that is as tall as its content up to a limit.
#pragma once

#include <cstdint>
#include <functional>

namespace morvel::ui {

// The two card fills: RGB 18,18,18 and RGB 26,26,26.
enum class CardFill : std::uint8_t { Dark, Raised };

inline constexpr float kCardRounding = 12.0f;
inline constexpr float kCardMargin = 12.0f;
// A card width: as wide as its content.
inline constexpr float kCardFitsContent = -1.0f;

// A card around `body`: the fill, a 1-point outline RGB 48,48,48, corner radius 12 and an
// inner margin of 12 points, as tall as its content in the same frame. `width` is its outer
// width: the available width when 0, its content's width when kCardFitsContent. Inside, the
// available width and text wrapping end at the card's inner right edge.
void show_card(CardFill fill, const std::function<void()>& body, float width = 0.0f);

// A vertical scroll area with the fixed identity `id` (under the current id stack), as wide
// as the available width and as tall as its content, but at most `max_height` points; once
// the content is taller it scrolls, at least `min_scrolled_height` tall. The content's height
// is the one measured in the frame before (at first `max_height`): from the area's top to the
// bottom of its lowest item. In a window that sizes itself to its content, the window stays
// unseen as it appears until the area's height and scrollbar are those of its content (a few
// frames at most), so that it shows first at its settled size.
void bounded_scroll_area(const char* id, float max_height, const std::function<void()>& body,
                         float min_scrolled_height = 0.0f);

// The height such an area takes for content `content` points tall.
float bounded_scroll_height(float content, float max_height, float min_scrolled_height);

// The toolkit's collapsing header with its frame kept to the available width, lined up with
// the cards and buttons above and below it (the toolkit's own frame reaches half the window
// padding further out on each side).
bool aligned_collapsing_header(const char* label);

}  // namespace morvel::ui
