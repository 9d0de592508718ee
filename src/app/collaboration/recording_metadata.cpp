/*
 * Decides whether a recording as the service describes it can be used, and whether two
 * descriptions mean the same source. The acceptance rules run as a chain of early refusals that
 * all end in the same error, so a caller learns that a recording was refused but not which rule it
 * broke.
 */
#include "app/collaboration/recording_metadata.hpp"

#include "support/hex.hpp"
#include "support/text_rules.hpp"

namespace morvel {

bool is_sha256_text(std::string_view text) {
    constexpr std::size_t kSha256HexLength = 64;
    return text.size() == kSha256HexLength && decode_hex_lower(text).has_value();
}

namespace {

constexpr std::uint64_t kMaxRecordingTitleChars = 120;
bool is_supported(const Recording& r) {
    if (!is_bounded_display_text(r.title, kMaxRecordingTitleChars))
        return false;
    if (r.first_sequence == 0)
        return false;
    if (r.next_sequence < r.first_sequence || r.next_offset < r.first_offset)
        return false;
    // Each committed chunk takes one sequence, so first_sequence 5 and next_sequence 8 need a
    // committed_ordinal of 3. The order check above keeps this unsigned subtraction from wrapping.
    if (r.next_sequence - r.first_sequence != r.committed_ordinal)
        return false;
    if ((r.next_sequence == r.first_sequence) != (r.next_offset == r.first_offset))
        return false;
    if (r.state == "open")
        return !r.final_sha256 && !r.final_clean;
    if (r.state == "sealed")
        return r.final_clean.has_value() && r.final_sha256 && is_sha256_text(*r.final_sha256);
    return false;
}

}  // namespace

Result<void, ServiceError> validate_recording_metadata(const Recording& recording) {
    if (!is_supported(recording))
        return err(kUnsupportedRecordingMetadata);
    return {};
}

bool recording_metadata_equals(const Recording& a, const Recording& b) {
    return a.id == b.id && a.organization_id == b.organization_id && a.project_id == b.project_id &&
           a.stream_id == b.stream_id && a.epoch == b.epoch &&
           a.first_sequence == b.first_sequence && a.first_offset == b.first_offset;
}

}  // namespace morvel
