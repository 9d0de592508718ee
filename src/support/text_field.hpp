// The check of the short free-text fields of a device profile (names, type, port, commands).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace morvel {

// Refuses control characters, trims Unicode white space at both ends and bounds the trimmed
// length in characters (Unicode scalar values), naming the field by `label` in the refusal.
// On success the field holds its trimmed text. A refused field is left unchanged. The field
// must be valid UTF-8.
Result<void, std::string> validate_text_field(std::string& field, std::string_view label,
                                              std::uint64_t max_chars);

}  // namespace morvel
