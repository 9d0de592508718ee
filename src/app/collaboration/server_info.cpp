/*
 * Fetches the service's limits and sorts the result, so that a caller loading projects has to stop
 * only for a missing sign-in or a cancellation. Decoded limits must also pass the usability check
 * before they are handed on.
 */
#include "app/collaboration/server_info.hpp"

#include <utility>

namespace morvel {

bool server_limits_usable(const ServerLimits& limits) {
    // An absent optional limit reads as 1 and passes, while a present 0 fails.
    return limits.recording_max_bytes != 0 && limits.organization_max_bytes != 0 &&
           limits.organization_max_recordings.value_or(1) != 0 &&
           limits.organization_max_live_shares.value_or(1) != 0 &&
           limits.live_share_max_recipients >= 1 &&
           limits.live_share_max_recipients <= kMaxLiveShareRecipients;
}

Result<ServerInfoOutcome, ServiceError> fetch_server_info(const ServiceCall& call) {
    using Kind = ServiceError::Kind;
    auto reply = send_get_request(call, {"v1", "server-info"}, {}, decode_server_info);
    if (!reply) {
        switch (reply.error().kind) {
        case Kind::SignInRequired:
        case Kind::Cancelled:
            return err(std::move(reply).error());
        case Kind::Unavailable:
            return ServerInfoOutcome{ServerInfoOutcome::Kind::Unsupported, std::nullopt};
        // Timeouts, a 500 and undecodable replies all end here, without their cause.
        default:
            return ServerInfoOutcome{ServerInfoOutcome::Kind::NotLoaded, std::nullopt};
        }
    }
    if (!server_limits_usable(reply.value().limits))
        return ServerInfoOutcome{ServerInfoOutcome::Kind::Unsupported, std::nullopt};
    return ServerInfoOutcome{ServerInfoOutcome::Kind::Provided, std::move(reply).value()};
}

}  // namespace morvel
