// ServerLimits: the bounds that the server announces. Undeclared keys are skipped.
#pragma once

#include <cstdint>
#include <optional>

#include "app/wire/decimal_coordinate.hpp"
#include "app/wire/wire_reader.hpp"

namespace morvel {

// Fields in declared order.
struct ServerLimits {
    DecimalCoordinate recording_max_bytes = 0;
    DecimalCoordinate organization_max_bytes = 0;
    std::optional<DecimalCoordinate> organization_max_recordings;
    std::optional<DecimalCoordinate> organization_max_live_shares;
    // A plain JSON number, not a decimal string.
    std::uint64_t live_share_max_recipients = 0;

    friend bool operator==(const ServerLimits&, const ServerLimits&) = default;
};

WireRead<ServerLimits> deserialize_server_limits(WireReader& reader);

}  // namespace morvel
