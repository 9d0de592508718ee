/*
 * Reads the replies about presence on a recording, built from nested records: a PresenceState
 * holds an optional Presenter, which in turn holds an optional Anchor and its Filters. The
 * deserialize functions read one value at the cursor and call each other for the inner records,
 * all on the same reader, so each has to consume just its own value. The decode functions take a
 * whole body and hand it to one of these readers or to a table with a single key. Slots in the
 * callbacks are positions in the key tables.
 */
#include "app/wire/presence/presence_records.hpp"

#include <array>

#include "app/wire/decimal_coordinate.hpp"
#include "app/wire/record_reader.hpp"
#include "app/wire/resource_id_reader.hpp"

namespace morvel {

namespace {

constexpr std::array<WireKey, 3> kLeaseKeys{{
    {"lease_id", true},
    {"principal_id", true},
    {"expires_unix_seconds", true},
}};
constexpr WireRecordShape kLeaseShape{"Lease", kLeaseKeys};

constexpr std::array<WireKey, 1> kParticipantsKeys{{{"participants", true}}};
constexpr WireRecordShape kParticipantsShape{"Participants", kParticipantsKeys};

constexpr std::array<WireKey, 5> kAnchorKeys{{
    {"recording_id", true},
    {"stream_id", true},
    {"epoch", true},
    {"parser_version", true},
    {"record_sequence", true},
}};
constexpr WireRecordShape kAnchorShape{"Anchor", kAnchorKeys, /*refuse_undeclared=*/true};

// anchor is the one key marked as not required: a presenter can be known before a position is
// shared, and the field then stays empty.
constexpr std::array<WireKey, 7> kPresenterKeys{{
    {"principal_id", true},
    {"presence_lease_id", true},
    {"fence_id", true},
    {"revision", true},
    {"expires_unix_seconds", true},
    {"anchor", false},
    {"filters", true},
}};
// Skipping undeclared keys applies to this level only. The nested anchor is read with
// kAnchorShape, which sets its own flag and stays strict.
constexpr WireRecordShape kPresenterShape{"Presenter", kPresenterKeys};

// Both an empty object and a null presenter decode to a state without a presenter, so a recording
// that nobody presents is a successful read and not an error.
constexpr std::array<WireKey, 1> kStateKeys{{{"presenter", false}}};
constexpr WireRecordShape kStateShape{"State", kStateKeys};

constexpr std::array<WireKey, 1> kReleasedKeys{{{"released", true}}};
constexpr WireRecordShape kReleasedShape{"Released", kReleasedKeys};

// Has internal linkage, so code outside reaches an anchor through deserialize_optional_anchor.
WireRead<Anchor> deserialize_anchor(WireReader& reader) {
    return read_wire_struct<Anchor>(reader, kAnchorShape, [&](Anchor& anchor, std::size_t slot) {
        switch (slot) {
            case 0:
                return wire_assign(deserialize_resource_id(reader), anchor.recording_id);
            case 1:
                return wire_assign(deserialize_resource_id(reader), anchor.stream_id);
            case 2:
                return wire_assign(deserialize_decimal_coordinate(reader), anchor.epoch);
            case 3:
                return wire_assign(read_wire_string(reader), anchor.parser_version);
            // Slot 3 is text and sits between two numbers of the same type, epoch and
            // record_sequence. Swapping those two cases would compile and give a wrong position.
            default:
                return wire_assign(deserialize_decimal_coordinate(reader), anchor.record_sequence);
        }
    });
}

}  // namespace

WireRead<Lease> deserialize_lease(WireReader& reader) {
    return read_wire_struct<Lease>(reader, kLeaseShape, [&](Lease& lease, std::size_t slot) {
        switch (slot) {
            case 0:
                return wire_assign(deserialize_resource_id(reader), lease.lease_id);
            case 1:
                return wire_assign(deserialize_resource_id(reader), lease.principal_id);
            default:
                return wire_assign(deserialize_decimal_coordinate(reader),
                                   lease.expires_unix_seconds);
        }
    });
}

WireRead<std::vector<Lease>> deserialize_lease_list(WireReader& reader) {
    return deserialize_wire_list(reader, deserialize_lease);
}

// The cursor's tokenizer reads a literal whole, so "nul" or "nulls" is never taken for null:
// it is a syntax error that refuses the reply.
WireRead<std::optional<Anchor>> deserialize_optional_anchor(WireReader& reader) {
    // The five required keys of an anchor count only once the value is known not to be null.
    return read_wire_nullable(reader, deserialize_anchor);
}

WireRead<Presenter> deserialize_presenter(WireReader& reader) {
    return read_wire_struct<Presenter>(
        reader, kPresenterShape, [&](Presenter& presenter, std::size_t slot) {
            switch (slot) {
                case 0:
                    return wire_assign(deserialize_resource_id(reader), presenter.principal_id);
                case 1:
                    return wire_assign(deserialize_resource_id(reader),
                                       presenter.presence_lease_id);
                case 2:
                    return wire_assign(deserialize_resource_id(reader), presenter.fence_id);
                case 3:
                    return wire_assign(deserialize_decimal_coordinate(reader), presenter.revision);
                case 4:
                    return wire_assign(deserialize_decimal_coordinate(reader),
                                       presenter.expires_unix_seconds);
                case 5:
                    // A missing key and a null value both end as an empty optional, so they cannot
                    // be told apart after reading.
                    return wire_assign(deserialize_optional_anchor(reader), presenter.anchor);
                default:
                    // Slot 6. The filters are required even when the anchor is absent, and their
                    // record must carry both of its keys.
                    return wire_assign(deserialize_filters(reader), presenter.filters);
            }
        });
}

WireRead<std::optional<Presenter>> deserialize_optional_presenter(WireReader& reader) {
    // A presenter that is there but malformed gives an error, not an empty optional; otherwise a
    // broken reply would look as if nobody were presenting.
    return read_wire_nullable(reader, deserialize_presenter);
}

WireRead<Lease> decode_lease(std::string_view body) {
    return decode_wire_reply(body, deserialize_lease);
}

WireRead<Participants> decode_participants(std::string_view body) {
    return decode_wire_struct<Participants>(
        body, kParticipantsShape, [](WireReader& reader, Participants& list, std::size_t) {
            // The key is required, so a reply without it fails and is not mistaken for an empty
            // list of participants.
            return wire_assign(deserialize_lease_list(reader), list.participants);
        });
}

WireRead<Presenter> decode_presenter(std::string_view body) {
    return decode_wire_reply(body, deserialize_presenter);
}

WireRead<PresenceState> decode_presence_state(std::string_view body) {
    return decode_wire_struct<PresenceState>(
        body, kStateShape, [](WireReader& reader, PresenceState& state, std::size_t) {
            return wire_assign(deserialize_optional_presenter(reader), state.presenter);
        });
}

WireRead<Released> decode_released(std::string_view body) {
    return decode_wire_struct<Released>(
        body, kReleasedShape, [](WireReader& reader, Released& released, std::size_t) {
            // A value of false is still a successful decode. The caller has to look at the field
            // as well as at whether the read worked.
            return wire_assign(read_wire_bool(reader), released.released);
        });
}

}  // namespace morvel
