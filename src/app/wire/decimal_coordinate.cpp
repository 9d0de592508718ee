/*
 * Turns decimal strings into 64-bit values and back. The readers differ in where the text comes
 * from, a cursor or a buffered value. Apart from the null that the optional reader takes, each
 * refuses anything but a string, then hands the text to parse_decimal_coordinate, which alone
 * applies the length, digit and range rules.
 */
#include "app/wire/decimal_coordinate.hpp"

#include <string>

namespace morvel {

namespace {
constexpr std::string_view kExpected = "a decimal coordinate string";
}

WireRead<DecimalCoordinate> parse_decimal_coordinate(std::string_view text) {
    if (text.empty() || text.size() > 19) {
        return err(WireDecodeError{"invalid decimal coordinate"});
    }
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return err(WireDecodeError{"invalid decimal coordinate"});
        }
        // Nineteen digits give at most 9999999999999999999, which fits in 64 bits, so this can't
        // wrap and the bound can wait until after the loop; 9223372036854775808 gets through here
        // and is refused there.
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > kDecimalCoordinateMax) {
        return err(WireDecodeError{"coordinate outside supported range"});
    }
    return value;
}

WireRead<DecimalCoordinate> deserialize_decimal_coordinate(WireReader& reader) {
    const JsonEvent event = reader.cursor().next();
    if (event != JsonEvent::String) {
        return err(wire_type_error(reader, event, kExpected));
    }
    return parse_decimal_coordinate(reader.cursor().text());
}

WireRead<std::optional<DecimalCoordinate>> deserialize_optional_decimal_coordinate(
    WireReader& reader) {
    if (reader.cursor().peek() == JsonEvent::Null) {
        // peek() leaves the null in place, so it has to be consumed before the caller reads on.
        reader.cursor().next();
        return std::optional<DecimalCoordinate>();
    }
    auto value = deserialize_decimal_coordinate(reader);
    if (!value) {
        return err(std::move(value).error());
    }
    return std::optional<DecimalCoordinate>(value.value());
}

WireRead<DecimalCoordinate> deserialize_decimal_coordinate_from_value(WireValueRef value) {
    if (value.kind() != WireValueKind::String) {
        return err(WireDecodeError{"invalid type: expected " + std::string(kExpected)});
    }
    return parse_decimal_coordinate(value.text());
}

WireRead<DecimalCoordinate> deserialize_buffered_decimal_coordinate(const WireValue& member) {
    return deserialize_decimal_coordinate_from_value(member.root());
}

void serialize_decimal_coordinate(std::uint64_t value, JsonWriter& writer) {
    writer.string(std::to_string(value));
}

}  // namespace morvel
