// What the service tells about its deployment and limits, asked for when the first page of
// projects loads. A service without this information, or with limits the client cannot use,
// still gets its projects loaded.
#pragma once

#include <cstdint>
#include <optional>

#include "app/collaboration/service_error.hpp"
#include "app/collaboration/service_transport.hpp"
#include "app/wire/listing.hpp"
#include "support/result.hpp"

namespace morvel {

inline constexpr std::uint64_t kMaxLiveShareRecipients = 50;

struct ServerInfoOutcome {
    enum class Kind : std::uint8_t {
        // `info` holds limits that passed the checks.
        Provided,
        // The service answered 404, or its limits failed the checks.
        Unsupported,
        // The request failed otherwise, or was not made.
        NotLoaded,
    };
    Kind kind = Kind::NotLoaded;
    std::optional<ServerInfo> info;  // present exactly for Provided

    friend bool operator==(const ServerInfoOutcome&, const ServerInfoOutcome&) = default;
};

// True when every byte limit is above 0 (the optional counts when present) and the live-share
// recipient limit is 1 to 50.
bool server_limits_usable(const ServerLimits& limits);

// GET v1/server-info. Only SignInRequired and Cancelled come back as errors; every other
// failure is an outcome: Unsupported for a 404, NotLoaded for the rest.
Result<ServerInfoOutcome, ServiceError> fetch_server_info(const ServiceCall& call);

}  // namespace morvel
