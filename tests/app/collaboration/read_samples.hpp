// Sample records of the collaboration tests: open recordings that pass the metadata checks.
#pragma once

#include <cstdint>

#include "app/wire/recording.hpp"
#include "app/wire/resource_id.hpp"

namespace morvel {

inline const ResourceId kSampleOrganization = "0123456789abcdef0123456789abcdef";
inline const ResourceId kSampleProject = "11111111111111111111111111111111";

// An open, viewable recording of `project` with `committed` chunks of one sequence each.
inline Recording sample_recording(const ResourceId& id, const ResourceId& project = kSampleProject,
                                  std::uint64_t committed = 0) {
    Recording r;
    r.id = id;
    r.organization_id = kSampleOrganization;
    r.project_id = project;
    r.stream_id = "44444444444444444444444444444444";
    r.first_sequence = 1;
    r.next_sequence = 1 + committed;
    r.committed_ordinal = committed;
    r.title = "Bench run";
    r.state = "open";
    r.can_view = true;
    return r;
}

// An open, viewable recording of three chunks: 10 bytes from offset 100, sequences 7 to 9.
inline Recording three_chunk_recording() {
    Recording r;
    r.id = "0123456789abcdef0123456789abcdef";
    r.organization_id = "11111111111111111111111111111111";
    r.project_id = "22222222222222222222222222222222";
    r.stream_id = "33333333333333333333333333333333";
    r.epoch = 4;
    r.first_sequence = 7;
    r.first_offset = 100;
    r.title = "Bench log";
    r.next_sequence = 10;
    r.next_offset = 110;
    r.committed_ordinal = 3;
    r.can_view = true;
    r.state = "open";
    return r;
}

}  // namespace morvel
