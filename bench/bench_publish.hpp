// A recording registered for a written journal's blocks under a fresh id, for the benchmarks
// that send blocks through the upload protocol.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "app/collaboration/publish_journal.hpp"
#include "app/collaboration/publishing/publish_request.hpp"
#include "app/wire/resource_id.hpp"

namespace morvel::bench {

inline std::optional<PublishTarget> register_recording(const ServiceCall& call,
                                                       const std::string& project,
                                                       const std::string& organization,
                                                       const testing::WrittenJournal& journal,
                                                       std::string title) {
    PublishTarget t;
    t.project = project;
    t.organization = organization;
    t.can_publish = true;
    t.recording = new_resource_id().value();
    t.stream = journal.stream_hex();
    t.title = std::move(title);
    t.epoch = journal.identity.epoch;
    t.first_sequence = 1;
    if (!std::holds_alternative<Registered>(run_publish_request(call, t, RegisterOperation{})))
        return std::nullopt;
    return t;
}

}  // namespace morvel::bench
