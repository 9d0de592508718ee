// What sharing a local capture needs of the account: a signed-in identity that the service
// has confirmed, under a configured service.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "app/wire/resource_id.hpp"
#include "domain/journal/raw_journal_format.hpp"

#include "app/publication/account_binding.hpp"

namespace morvel {

struct AppState;

// The refusal text, or the account that an upload is made under.
std::variant<std::string, AccountBinding> sharing_precondition_error(const AppState& app);

// A monitor's capture as a source that can be offered for sharing.
struct MonitorCaptureSource {
    ResourceId recording_id;
    ResourceId stream_id;
    std::uint64_t epoch = 0;
    std::uint64_t monitor_id = 0;
    std::string title;
    Position committed;
    // A saved local capture without a storage failure, while the workspace stays open.
    bool healthy = false;
};

// None when the monitor is missing, has no journal with an identity, or (live_only) is not
// capturing or its journal is finished.
std::optional<MonitorCaptureSource> describe_monitor_capture_source(const AppState& app,
                                                                    std::uint64_t monitor_id,
                                                                    bool live_only);

}  // namespace morvel
