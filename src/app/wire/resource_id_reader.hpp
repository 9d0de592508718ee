// Reading a ResourceId out of a reply: the value must be a JSON string, and its unescaped text
// must pass parse_resource_id.
#pragma once

#include "app/wire/resource_id.hpp"
#include "app/wire/wire_reader.hpp"
#include "app/wire/wire_value.hpp"

namespace morvel {

// At the cursor of a reply.
WireRead<ResourceId> deserialize_resource_id(WireReader& reader);
// From a value that was read before; null and every other JSON type are refused.
WireRead<ResourceId> deserialize_resource_id_from_value(WireValueRef value);

}  // namespace morvel
