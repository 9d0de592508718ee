/*
 * Reads identifiers from the reply cursor or from a stored value; both paths require a string
 * first and then share one text check, so a malformed identifier gets the same sentence either
 * way.
 */
#include "app/wire/resource_id_reader.hpp"

namespace morvel {

namespace {

constexpr std::string_view kExpected = "a resource identifier string";

WireRead<ResourceId> checked(std::string_view text) {
    auto id = parse_resource_id(text);
    if (!id) {
        return err(WireDecodeError{resource_id_error_text(id.error())});
    }
    return std::move(id).value();
}

}  // namespace

WireRead<ResourceId> deserialize_resource_id(WireReader& reader) {
    const JsonEvent event = reader.cursor().next();
    if (event != JsonEvent::String) {
        return err(wire_type_error(reader, event, kExpected));
    }
    // The text is taken while the cursor still stands on this string; parse_resource_id returns an
    // owned copy of it.
    return checked(reader.cursor().text());
}

WireRead<ResourceId> deserialize_resource_id_from_value(WireValueRef value) {
    if (value.kind() != WireValueKind::String) {
        return err(WireDecodeError{"invalid type: expected " + std::string(kExpected)});
    }
    return checked(value.text());
}

}  // namespace morvel
