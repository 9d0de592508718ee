// The operator's place in a scroll area whose content shrinks for a while, as the Account &
// Team view does while its administration data is read again (and for a frame or two after,
// while its cards measure themselves): the toolkit pulls the area up to what is left, and
// without help the area stays there once the content is back. The place the operator stood
// at when the reading began is held, and the area returns to it whenever the content reaches
// it again, until the operator scrolls.
#pragma once

#include <cstdint>
#include <optional>

namespace morvel::ui {

struct HeldScrollPlace {
    float last_y = 0.0f;        // where the area stood when the last frame was drawn
    std::optional<float> held;  // the operator's place, while it is held
};

enum class ScrollHold : std::uint8_t {
    Forget,  // nothing is held (the content is gone for good)
    Keep,    // a held place stays held; none is taken
    Hold,    // the content is being read again: the operator's place is held
};

// One frame: `y` is where the area stands now (the toolkit has already pulled it up to the
// content of the frame before) and `max` the lowest place that content allows. Gives the
// place to scroll back to, when the content allows it again.
std::optional<float> keep_scroll_place(HeldScrollPlace& place, float y, float max, ScrollHold hold);

// keep_scroll_place for the current toolkit window, its state kept in the window's memory.
void keep_window_scroll_place(ScrollHold hold);

}  // namespace morvel::ui
