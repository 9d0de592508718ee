// Comparing two reads of a recording by the source they describe.
#pragma once

#include "app/wire/recording.hpp"

namespace morvel {

// True when both name the same source: the same id, organization, project and stream, and the
// same epoch, first sequence and first offset. A recording that grew, changed its title or
// permissions, or was sealed still equals its earlier self.
bool recording_metadata_equals(const Recording& a, const Recording& b);

}  // namespace morvel
