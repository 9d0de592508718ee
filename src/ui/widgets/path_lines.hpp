// Breaking a path into lines for a path label.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace morvel::ui {

// Splits the path `text` into lines no wider than `width` as `measure` gives widths. A line
// ends before a path separator ("/" or "\\"), so that a name is cut only when it alone is
// wider than a line; then, and where no separator follows the line's start, it breaks between
// any two characters. Every line holds at least one character.
std::vector<std::string> break_path_lines(std::string_view text, float width,
                                          const std::function<float(std::string_view)>& measure);

}  // namespace morvel::ui
