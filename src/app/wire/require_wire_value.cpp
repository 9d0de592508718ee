/*
 * Moves an optional JSON field out of its slot and turns it into a ResourceId, reporting failures
 * as a WireDecodeError.
 */
#include "app/wire/require_wire_value.hpp"

#include <utility>

namespace morvel {

Result<ResourceId, WireDecodeError> require_wire_value(std::optional<nlohmann::json>& slot) {
    // Emptied before any check, so the slot stays empty after a refusal too, and a second call
    // reports a missing value.
    std::optional<nlohmann::json> value = std::exchange(slot, std::nullopt);
    if (!value)
        return err(WireDecodeError{"value is missing"});
    std::string text;
    try {
        text = value->get<std::string>();
    } catch (const nlohmann::json::exception& e) {
        return err(WireDecodeError{e.what()});
    }
    auto id = parse_resource_id(text);
    if (!id)
        return err(WireDecodeError{resource_id_error_text(id.error())});
    return std::move(id).value();
}

}  // namespace morvel
