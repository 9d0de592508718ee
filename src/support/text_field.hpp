// The check of short free-text fields the operator types: device profiles (names, type,
// port, commands), imported device commands and the self-hosted server connection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace morvel {

// Refuses control characters ("<label> cannot contain control characters.") and trims
// Unicode white space at both ends. Tabs, CR and LF count as control characters, also at the
// ends: refused, never trimmed. The field must be valid UTF-8.
Result<void, std::string> trim_text_field(std::string& field, std::string_view label);

// trim_text_field, and the trimmed text must hold 1..max_chars characters (Unicode scalar
// values): "<label> must contain 1–<max> characters." On success the field holds its
// trimmed text; a refused field is left unchanged.
Result<void, std::string> validate_text_field(std::string& field, std::string_view label,
                                              std::uint64_t max_chars);

}  // namespace morvel
