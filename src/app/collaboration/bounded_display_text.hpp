// The check of short display texts that come from or go to the collaboration service.
#pragma once

#include <cstdint>
#include <string_view>

namespace morvel {

// True when the text is valid UTF-8, not blank, at most `max_chars` characters (Unicode scalar
// values, counted untrimmed) and free of control characters.
bool is_bounded_display_text(std::string_view text, std::uint64_t max_chars);

}  // namespace morvel
