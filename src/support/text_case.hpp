// Letter case of text for searches that ignore it.
#pragma once

#include <string>
#include <string_view>

namespace morvel {

// The full Unicode lower case of UTF-8 text (one character may become several), independent
// of the locale. Invalid UTF-8 sequences become U+FFFD.
std::string lowercase_text(std::string_view text);

}  // namespace morvel
