// What the signed-in operator can browse and what the server allows: a page of recordings,
// the server's description and an organization's usage. (The projects page is in project.hpp.)
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app/wire/deployment_mode.hpp"
#include "app/wire/recording.hpp"
#include "app/wire/resource_id.hpp"
#include "app/wire/server_limits.hpp"
#include "app/wire/wire_reader.hpp"

namespace morvel {

// Fields in declared order.
struct Recordings {
    std::vector<Recording> recordings;
    bool has_more = false;
    std::optional<ResourceId> next_after;

    friend bool operator==(const Recordings&, const Recordings&) = default;
};

struct ServerInfo {
    DeploymentMode deployment_mode = DeploymentMode::Trial;
    ServerLimits limits;

    friend bool operator==(const ServerInfo&, const ServerInfo&) = default;
};

struct OrganizationUsage {
    ResourceId organization_id;
    DeploymentMode deployment_mode = DeploymentMode::Trial;
    std::uint64_t committed_bytes = 0;
    std::uint64_t ingest_byte_quota = 0;
    std::uint64_t recording_byte_quota = 0;
    std::uint64_t recordings_count = 0;
    std::optional<std::uint64_t> recording_count_quota;  // none: no limit
    std::uint64_t live_shares_count = 0;
    std::optional<std::uint64_t> live_share_quota;  // none: no limit
    std::uint64_t live_share_max_recipients = 0;    // a plain JSON number

    friend bool operator==(const OrganizationUsage&, const OrganizationUsage&) = default;
};

WireRead<Recordings> decode_recordings_page(std::string_view body);
WireRead<ServerInfo> decode_server_info(std::string_view body);
WireRead<OrganizationUsage> decode_organization_usage(std::string_view body);

}  // namespace morvel
