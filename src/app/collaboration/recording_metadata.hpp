// Checks on a recording as the service describes it: whether the client can work with its
// ranges and state, and whether two reads describe the same source.
#pragma once

#include <string_view>

#include "app/collaboration/service_error.hpp"
#include "app/wire/recording.hpp"
#include "support/result.hpp"

namespace morvel {

inline constexpr ServiceError kUnsupportedRecordingMetadata =
    ServiceError::invalid("The service returned unsupported recording metadata.");

// True for exactly 64 lowercase hexadecimal digits: a SHA-256 as the service writes it.
bool is_sha256_text(std::string_view text);

// Success when the title is a display text of at most 120 characters, the first sequence is
// not 0, both ranges run forward, the committed count is the length of the sequence range,
// the sequence range is empty exactly when the byte range is, and the state is "open" with no
// final digest or clean flag, or "sealed" with a clean flag and a digest of 64 lowercase hex
// digits. Any refusal is kUnsupportedRecordingMetadata.
Result<void, ServiceError> validate_recording_metadata(const Recording& recording);

// True when both name the same source: the same id, organization, project and stream, and the
// same epoch, first sequence and first offset. A recording that grew, changed its title or
// permissions, or was sealed still equals its earlier self.
bool recording_metadata_equals(const Recording& a, const Recording& b);

}  // namespace morvel
