// Recording: the collaboration service's description of one published recording.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/wire/resource_id.hpp"

namespace morvel {

// Fields in the service's declared order.
struct Recording {
    ResourceId id;
    ResourceId organization_id;
    ResourceId project_id;
    ResourceId stream_id;
    std::uint64_t epoch = 0;
    std::uint64_t first_sequence = 0;
    std::uint64_t first_offset = 0;
    std::string title;
    bool restricted = false;
    std::uint64_t next_sequence = 0;
    std::uint64_t next_offset = 0;
    std::uint64_t committed_ordinal = 0;
    bool can_view = false;
    bool can_download = false;
    bool can_upload = false;
    std::string state;  // "open" or "sealed"
    std::optional<std::string> final_sha256;
    std::optional<bool> final_clean;

    friend bool operator==(const Recording&, const Recording&) = default;
};

// A recording as read back before a presence operation: with the present permission.
struct PresentableRecording {
    Recording recording;
    bool can_present = false;

    friend bool operator==(const PresentableRecording&, const PresentableRecording&) = default;
};

}  // namespace morvel
