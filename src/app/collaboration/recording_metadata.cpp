#include "app/collaboration/recording_metadata.hpp"

namespace morvel {

bool recording_metadata_equals(const Recording& a, const Recording& b) {
    return a.id == b.id && a.organization_id == b.organization_id && a.project_id == b.project_id &&
           a.stream_id == b.stream_id && a.epoch == b.epoch &&
           a.first_sequence == b.first_sequence && a.first_offset == b.first_offset;
}

}  // namespace morvel
