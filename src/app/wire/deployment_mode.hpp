// Where the collaboration service runs: the hosted trial server ("trial") or an
// organization's own server ("self_hosted"), as stored and sent.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/wire/wire_reader.hpp"
#include "support/strict_json.hpp"

namespace morvel {

enum class DeploymentMode : std::uint8_t { Trial, SelfHosted };

template <>
struct JsonEnumNames<DeploymentMode> {
    static constexpr std::string_view type = "DeploymentMode";
    static constexpr std::array<std::string_view, 2> names{"trial", "self_hosted"};
};

std::string_view deployment_mode_name(DeploymentMode mode);
std::optional<DeploymentMode> deployment_mode_from_name(std::string_view name);

// A reply's deployment mode: its string or the one-key object form; null is refused.
WireRead<DeploymentMode> deserialize_deployment_mode(WireReader& reader);

}  // namespace morvel
