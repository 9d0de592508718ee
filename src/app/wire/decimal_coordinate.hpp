// DecimalCoordinate: a 64-bit counter, ordinal, offset, size or time as the service writes it,
// a JSON string of 1 to 19 decimal digits (leading zeros allowed) whose value is at most
// 2^63 - 1. A JSON number is never accepted in its place.
//
// Every reader gives "invalid decimal coordinate" for a text that is empty, longer than 19
// bytes or holds a byte other than a digit (the length is tested first), and "coordinate
// outside supported range" for 19 digits above the bound. Escapes are resolved first.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/wire/wire_reader.hpp"
#include "app/wire/wire_value.hpp"
#include "support/json_writer.hpp"

namespace morvel {

using DecimalCoordinate = std::uint64_t;

inline constexpr DecimalCoordinate kDecimalCoordinateMax = 9223372036854775807ULL;

// The text of a coordinate string, already unescaped.
WireRead<DecimalCoordinate> parse_decimal_coordinate(std::string_view text);

// At the cursor of a reply.
WireRead<DecimalCoordinate> deserialize_decimal_coordinate(WireReader& reader);
// The same, with null read as absent.
WireRead<std::optional<DecimalCoordinate>> deserialize_optional_decimal_coordinate(
    WireReader& reader);
// From a value that was read before.
WireRead<DecimalCoordinate> deserialize_decimal_coordinate_from_value(WireValueRef value);
// From a member that a record's reader buffered before reading the record that holds it.
WireRead<DecimalCoordinate> deserialize_buffered_decimal_coordinate(const WireValue& member);

// Writes the value's decimal digits (no sign, no leading zeros) as a JSON string. Any 64-bit
// value is written; the reading bound is not applied.
void serialize_decimal_coordinate(std::uint64_t value, JsonWriter& writer);

}  // namespace morvel
