// The list readers that read their elements in place: raw bytes and record levels. Lists of
// records use deserialize_wire_list with the record's reader.
#pragma once

#include <cstdint>
#include <vector>

#include "app/wire/wire_reader.hpp"

namespace morvel {

enum class LogLevel : std::uint8_t;

// A JSON array of integers 0 to 255, each without sign, fraction or exponent.
WireRead<std::vector<std::uint8_t>> deserialize_byte_list(WireReader& reader);

// A JSON array of level names ("Error", "Warn", "Info", "Debug", "Verbose", "Log"), matched
// exactly; the same level may occur more than once and every occurrence is kept.
WireRead<std::vector<LogLevel>> deserialize_level_list(WireReader& reader);

}  // namespace morvel
