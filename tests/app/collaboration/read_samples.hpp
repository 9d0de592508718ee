// Sample records of the collaboration reads: an open recording that passes the metadata checks.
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

}  // namespace morvel
