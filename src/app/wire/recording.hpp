// Recording: the collaboration service's description of one published recording, read from a
// reply, from a value that was read before, or with the present permission beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/wire/resource_id.hpp"
#include "app/wire/wire_reader.hpp"
#include "app/wire/wire_value.hpp"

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

// The 18 keys of a Recording in declared order; the index of a key is its field.
enum class RecordingField : std::uint8_t {
    Id,
    OrganizationId,
    ProjectId,
    StreamId,
    Epoch,
    FirstSequence,
    FirstOffset,
    Title,
    Restricted,
    NextSequence,
    NextOffset,
    CommittedOrdinal,
    CanView,
    CanDownload,
    CanUpload,
    State,
    FinalSha256,
    FinalClean,
};

// The field of a key, matched byte for byte; none for a key that is skipped.
std::optional<RecordingField> recording_field_key(std::string_view key);

// One Recording, object or array form, at the cursor of a reply.
WireRead<Recording> read_recording(WireReader& reader);
// A whole reply body as one Recording.
WireRead<Recording> decode_recording(std::string_view body);
// A Recording from a value that was read before, object or array form.
WireRead<Recording> decode_recording_from_value(WireValueRef value);
// A whole reply body as one object holding a Recording's keys and `can_present` (a boolean,
// false when missing). The other members are kept as values until the object has closed and
// are then read as a Recording, so a key given twice refuses the reply here too.
WireRead<PresentableRecording> decode_presentable_recording(std::string_view body);

// null as none, anything else as a ResourceId (an empty string is refused).
WireRead<std::optional<ResourceId>> deserialize_optional_resource_id(WireReader& reader);

// The inline bytes of a chunk page: null as none, else an array of byte lists in reply order.
WireRead<std::optional<std::vector<std::vector<std::uint8_t>>>> deserialize_chunk_page_bytes(
    WireReader& reader);

// A JSON array of recordings, each read by read_recording.
WireRead<std::vector<Recording>> deserialize_recording_list(WireReader& reader);

}  // namespace morvel
