// A list of rows of differing heights of which only the rows in view are built. Each row is
// measured without being drawn; rows out of view only take their room, so the scroll range,
// and what follows the list, stay where drawing every row would put them.
//
// A row just outside the view on either side is drawn as well, so that a keyboard move or Tab
// from the edge row reaches the next one (which the toolkit then scrolls into view), and so are
// the rows a page move scores. While a popup opened from the list's window is open every row
// is drawn, so that a row's open menu stays open when its row leaves the view.
#pragma once

#include <cstddef>
#include <functional>
#include <span>

namespace morvel::ui {

// The rows [first, end) of a list drawn in view.
struct ClippedRowSpan {
    std::size_t first = 0;
    std::size_t end = 0;
    friend bool operator==(const ClippedRowSpan&, const ClippedRowSpan&) = default;
};

// Row i spans [tops[i], tops[i + 1]) and the last row [tops.back(), list_end); tops ascend.
// The rows that meet [view_min, view_max), with one more row before and after them. A view
// that meets no row gives the row next to it on each side, when there is one.
ClippedRowSpan rows_in_view(std::span<const float> tops, float list_end, float view_min,
                            float view_max);

// Lays out `count` rows top to bottom at the cursor of the current window. `height(i)` gives
// row i's line height as drawing it would take it; `draw(i)` draws row i at the cursor as one
// line (a row's items placed side by side). The cursor ends below the last row.
void clipped_rows(std::size_t count, const std::function<float(std::size_t)>& height,
                  const std::function<void(std::size_t)>& draw);

}  // namespace morvel::ui
