// Reading a required identifier field out of an already parsed JSON object.
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "app/wire/resource_id.hpp"
#include "app/wire/wire_decode_error.hpp"
#include "support/result.hpp"

namespace morvel {

// Takes the field's value out of its slot (the slot is empty afterwards) and reads it as a
// ResourceId. An empty slot gives "value is missing"; a value that is not a string gives the
// JSON reader's type error; a string that is not an identifier gives the resource identifier
// sentence.
Result<ResourceId, WireDecodeError> require_wire_value(std::optional<nlohmann::json>& slot);

}  // namespace morvel
