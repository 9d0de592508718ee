// A recording registered for a written journal's blocks under a fresh id, for the benchmarks
// that send blocks through the upload protocol, and the protocol alone sending them.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/collaboration/publish_journal.hpp"
#include "app/collaboration/publishing/publish_request.hpp"
#include "app/wire/resource_id.hpp"
#include "bench_process.hpp"
#include "collaboration/service_fixture.hpp"

namespace morvel::bench {

// A project of its own in the service that the service's static principal publishes into, and
// a call made with that principal's token.
struct PublishingProject {
    std::string organization;
    std::string project;
    SharedAccessToken token;
    ServiceCall call;
};

inline PublishingProject publishing_project(testing::CollaborationService& service) {
    PublishingProject p;
    const auto& me = service.static_principal();
    p.organization = service.add_organization();
    p.project =
        service.add_project({{"organization_id", p.organization},
                             {"publishers", {{{"issuer", me.issuer}, {"subject", me.subject}}}}});
    auto address = validate_service_origin(service.address()).value();
    p.token = make_shared_access_token(service.static_token()).value();
    p.call = prepare_service_call(address, p.token, make_cancel_flag()).value();
    return p;
}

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

struct ProtocolRuns {
    double blocks_per_s = 0;
    double median_run_ms = 0;  // the round trip of one run
};

// Sends the journal's blocks in runs of `run` blocks, back to back, into a recording of their
// own registered under `title`; nothing when the service refused one.
inline std::optional<ProtocolRuns> send_blocks_in_runs(const ServiceCall& call,
                                                       const std::string& project,
                                                       const std::string& organization,
                                                       const testing::WrittenJournal& journal,
                                                       std::size_t run, std::string title) {
    using Clock = std::chrono::steady_clock;
    const std::optional<PublishTarget> target =
        register_recording(call, project, organization, journal, std::move(title));
    if (!target)
        return std::nullopt;
    std::vector<double> round_trips;
    const auto start = Clock::now();
    for (std::size_t i = 0; i < journal.blocks.size(); i += run) {
        const std::size_t end = std::min(i + run, journal.blocks.size());
        auto blocks = std::make_shared<const std::vector<RawBlock>>(
            journal.blocks.begin() + static_cast<std::ptrdiff_t>(i),
            journal.blocks.begin() + static_cast<std::ptrdiff_t>(end));
        const auto sent = Clock::now();
        if (!std::holds_alternative<Uploaded>(
                run_publish_request(call, *target, UploadOperation{blocks, i + 1})))
            return std::nullopt;
        round_trips.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    }
    return ProtocolRuns{static_cast<double>(journal.blocks.size()) /
                            std::chrono::duration<double>(Clock::now() - start).count(),
                        median(round_trips)};
}

}  // namespace morvel::bench
