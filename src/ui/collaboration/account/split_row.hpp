// The wide row of the Team members card: items laid out from the right end, and a region
// filling the rest of the width from the left (a member's name beside their role, a heading
// beside its button).
#pragma once

#include <functional>

namespace morvel::ui {

// A row of the available width and `height` points. `right` adds its items into a
// right-to-left row (its first item at the right end), placed to centre items
// `right_height` points high; `left` draws in the region `id` that fills the width left of
// them. The cursor ends below the row.
void split_row(const char* id, float height, float right_height,
               const std::function<void()>& right, const std::function<void()>& left);

}  // namespace morvel::ui
