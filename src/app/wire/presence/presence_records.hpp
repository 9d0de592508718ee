// The records of presence on a remote recording: a participant's lease, the list of everyone
// present, the presenter with the shared position (anchor) and filters, the presenter state
// of a recording and the acknowledgement of a release.
//
// Every record skips undeclared keys except Anchor and Filters, which refuse them: an extra
// key inside either fails the whole Presenter. Nothing here compares an anchor with the
// opened recording or checks expiries; presence does that after reading.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/wire/presence/filters.hpp"
#include "app/wire/resource_id.hpp"
#include "app/wire/wire_reader.hpp"

namespace morvel {

// Fields in declared order; all required.
struct Lease {
    ResourceId lease_id;
    ResourceId principal_id;
    std::uint64_t expires_unix_seconds = 0;

    friend bool operator==(const Lease&, const Lease&) = default;
};

struct Participants {
    std::vector<Lease> participants;

    friend bool operator==(const Participants&, const Participants&) = default;
};

// Where in a recording the presenter is. All five fields required.
struct Anchor {
    ResourceId recording_id;
    ResourceId stream_id;
    std::uint64_t epoch = 0;
    std::string parser_version;
    std::uint64_t record_sequence = 0;

    friend bool operator==(const Anchor&, const Anchor&) = default;
};

// Fields in declared order; only `anchor` may be missing or null.
struct Presenter {
    ResourceId principal_id;
    ResourceId presence_lease_id;
    ResourceId fence_id;
    std::uint64_t revision = 0;
    std::uint64_t expires_unix_seconds = 0;
    std::optional<Anchor> anchor;
    Filters filters;

    friend bool operator==(const Presenter&, const Presenter&) = default;
};

// The presenter of a recording; none while nobody presents.
struct PresenceState {
    std::optional<Presenter> presenter;

    friend bool operator==(const PresenceState&, const PresenceState&) = default;
};

struct Released {
    bool released = false;

    friend bool operator==(const Released&, const Released&) = default;
};

// At the cursor of a reply. The optional readers take exactly the literal null as none;
// any other value is read as the record.
WireRead<Lease> deserialize_lease(WireReader& reader);
WireRead<std::vector<Lease>> deserialize_lease_list(WireReader& reader);
WireRead<std::optional<Anchor>> deserialize_optional_anchor(WireReader& reader);
WireRead<Presenter> deserialize_presenter(WireReader& reader);
WireRead<std::optional<Presenter>> deserialize_optional_presenter(WireReader& reader);

// Whole reply bodies.
WireRead<Lease> decode_lease(std::string_view body);
WireRead<Participants> decode_participants(std::string_view body);
WireRead<Presenter> decode_presenter(std::string_view body);
WireRead<PresenceState> decode_presence_state(std::string_view body);
WireRead<Released> decode_released(std::string_view body);

}  // namespace morvel
