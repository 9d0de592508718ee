// Which drawn row of a record list lies nearest to the pointer while a selection is dragged,
// and the screen rectangles the lists report their rows with.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace morvel {

struct ScreenRect {
    float min_x = 0;
    float min_y = 0;  // top
    float max_x = 0;
    float max_y = 0;  // bottom
};

// One drawn row of a record list.
struct DrawnRow {
    std::uint32_t widget_id = 0;
    std::uint64_t row_key = 0;  // the record id
    ScreenRect rect;
};

// The row whose vertical centre is nearest to y; the first of equal ones. Nothing when there
// are no rows.
std::optional<DrawnRow> nearest_row_by_centre(std::span<const DrawnRow> rows, float y);

}  // namespace morvel
