/*
 * Maps deployment modes to and from their wire names through the JsonEnumNames table.
 */
#include "app/wire/deployment_mode.hpp"

namespace morvel {

std::string_view deployment_mode_name(DeploymentMode mode) {
    return json_enum_name(mode);
}

std::optional<DeploymentMode> deployment_mode_from_name(std::string_view name) {
    const auto& names = JsonEnumNames<DeploymentMode>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            // The position in names is the enumerator's value, "self_hosted" at 1 being
            // SelfHosted, so both lists must keep one order.
            return static_cast<DeploymentMode>(i);
        }
    }
    return std::nullopt;
}

WireRead<DeploymentMode> deserialize_deployment_mode(WireReader& reader) {
    return read_wire_enum<DeploymentMode>(reader);
}

}  // namespace morvel
