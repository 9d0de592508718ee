// Failure: the body that the service sends with HTTP status 429, and what its code means.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/wire/wire_reader.hpp"

namespace morvel {

struct Failure {
    std::string code;

    friend bool operator==(const Failure&, const Failure&) = default;
};

// Only this much of a refusal's body is ever read.
inline constexpr std::size_t kFailureBodyLimit = 1024;

// Reads a Failure from the first bytes of a body: the caller hands everything the body
// holds up to kFailureBodyLimit bytes, and this is read to its end like a whole reply. A
// Failure that the cut leaves unfinished is refused; one followed by white space up to the
// cut is accepted whatever the body held beyond it. Longer input is cut here as well.
WireRead<Failure> decode_failure_body(std::string_view first_bytes);

// What a refusal's code says, compared byte for byte.
enum class FailureCode : std::uint8_t {
    StorageQuota,    // "quota_exceeded"
    StoredLogLimit,  // "recording_quota_exceeded"
    LiveShareLimit,  // "live_share_quota_exceeded"
    Other,           // any other code
};

FailureCode failure_code_meaning(std::string_view code);

}  // namespace morvel
