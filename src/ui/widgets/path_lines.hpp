// Breaking a path into lines for a path label.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace morvel::ui {

// Splits the path `text` into lines no wider than `width` as `measure` gives widths. A line
// ends before a path separator ("/" or "\\"), so that a name is cut only when it alone is
// wider than a line; such a name is cut after the last "-", "_" or "." that the line holds,
// and where it holds none, between any two characters. Every line holds at least one
// character.
std::vector<std::string> break_path_lines(std::string_view text, float width,
                                          const std::function<float(std::string_view)>& measure);

}  // namespace morvel::ui
