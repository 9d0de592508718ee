/*
 * Reads a recording from the reply cursor, from a value read earlier, or from an object that also
 * carries can_present, with one mapping from slots to fields. read_field is a template over the
 * source: CursorFields consumes the reply as it goes, while ValueFields looks at one stored value.
 * On the cursor path read_wire_struct gets the key table; recording_from_members and
 * decode_recording_from_value apply the key and length rules here. The key table, the
 * RecordingField enumerators and the positions of the array form share one numbering.
 */
#include "app/wire/recording.hpp"

#include <array>
#include <span>
#include <utility>

#include "app/wire/decimal_coordinate.hpp"
#include "app/wire/record_reader.hpp"
#include "app/wire/resource_id_reader.hpp"
#include "app/wire/wire_lists.hpp"

namespace morvel {

namespace {

// The index of a key is cast to RecordingField and is also its position in the array form: title
// is index 7, and so is RecordingField::Title. A key inserted in the middle shifts the later ones,
// so the enum needs the same insertion.
constexpr std::array<WireKey, 18> kRecordingKeys{{
    {"id", true},
    {"organization_id", true},
    {"project_id", true},
    {"stream_id", true},
    {"epoch", true},
    {"first_sequence", true},
    {"first_offset", true},
    {"title", true},
    {"restricted", true},
    {"next_sequence", true},
    {"next_offset", true},
    {"committed_ordinal", true},
    {"can_view", true},
    {"can_download", true},
    {"can_upload", true},
    {"state", true},
    {"final_sha256", false},
    {"final_clean", false},
}};
constexpr WireRecordShape kRecordingShape{"Recording", kRecordingKeys};
// Kept out of kRecordingKeys, so a plain recording treats it as an undeclared key; only
// decode_presentable_recording looks for it.
constexpr std::string_view kCanPresent = "can_present";

// The values of a recording's fields at the cursor of a reply.
struct CursorFields {
    // Reads through this reference move the reply's own cursor, so each value can be read just
    // once, in the order the reply gives it.
    WireReader& reader;

    WireRead<ResourceId> id() { return deserialize_resource_id(reader); }
    WireRead<std::uint64_t> coordinate() { return deserialize_decimal_coordinate(reader); }
    WireRead<std::string> text() { return read_wire_string(reader); }
    WireRead<bool> boolean() { return read_wire_bool(reader); }
    // Peeks first, so that a value other than null stays at the cursor for the read that follows.
    // A null is consumed here, because no read follows it.
    bool null() {
        if (reader.cursor().peek() != JsonEvent::Null) {
            return false;
        }
        reader.cursor().next();
        return true;
    }
};

// The same from a value that was read before.
struct ValueFields {
    // One stored value, not a stream: a new ValueFields is made for each member or element, and
    // reading it moves nothing.
    WireValueRef value;

    WireRead<ResourceId> id() { return deserialize_resource_id_from_value(value); }
    WireRead<std::uint64_t> coordinate() {
        return deserialize_decimal_coordinate_from_value(value);
    }
    WireRead<std::string> text() {
        // A value of another kind is refused and not converted, so the number 5 does not become
        // the title "5".
        if (value.kind() != WireValueKind::String) {
            return err(WireDecodeError{"invalid type: expected a string"});
        }
        return std::string(value.text());
    }
    WireRead<bool> boolean() {
        if (value.kind() != WireValueKind::Boolean) {
            return err(WireDecodeError{"invalid type: expected a boolean"});
        }
        return value.boolean();
    }
    bool null() const { return value.is_null(); }
};

// The read comes as a callable so that nothing is taken from the source until null is ruled out;
// with CursorFields, an eager read would meet the null itself. Resetting the target gives an
// explicit null the same result as a missing key.
template <class T, class Fields, class Read>
WireRead<Unit> assign_optional(Fields& fields, Read read, std::optional<T>& target) {
    if (fields.null()) {
        target.reset();
        return Unit{};
    }
    return wire_assign(read(), target);
}

// Reads the value of one field from `fields`, for both ways a recording is read.
template <class Fields>
WireRead<Unit> read_field(Recording& r, std::size_t slot, Fields& fields) {
    // There is no default case, so a compiler with switch warnings can point out an enumerator
    // that has no case.
    switch (static_cast<RecordingField>(slot)) {
        case RecordingField::Id:
            return wire_assign(fields.id(), r.id);
        case RecordingField::OrganizationId:
            return wire_assign(fields.id(), r.organization_id);
        case RecordingField::ProjectId:
            return wire_assign(fields.id(), r.project_id);
        case RecordingField::StreamId:
            return wire_assign(fields.id(), r.stream_id);
        case RecordingField::Epoch:
            return wire_assign(fields.coordinate(), r.epoch);
        case RecordingField::FirstSequence:
            return wire_assign(fields.coordinate(), r.first_sequence);
        case RecordingField::FirstOffset:
            return wire_assign(fields.coordinate(), r.first_offset);
        case RecordingField::Title:
            return wire_assign(fields.text(), r.title);
        case RecordingField::Restricted:
            return wire_assign(fields.boolean(), r.restricted);
        case RecordingField::NextSequence:
            return wire_assign(fields.coordinate(), r.next_sequence);
        case RecordingField::NextOffset:
            return wire_assign(fields.coordinate(), r.next_offset);
        case RecordingField::CommittedOrdinal:
            return wire_assign(fields.coordinate(), r.committed_ordinal);
        case RecordingField::CanView:
            return wire_assign(fields.boolean(), r.can_view);
        case RecordingField::CanDownload:
            return wire_assign(fields.boolean(), r.can_download);
        case RecordingField::CanUpload:
            return wire_assign(fields.boolean(), r.can_upload);
        case RecordingField::State:
            return wire_assign(fields.text(), r.state);
        case RecordingField::FinalSha256:
            // This field and final_clean are the two that accept null; they are also the two keys
            // that are not required.
            return assign_optional(
                fields, [&] { return fields.text(); }, r.final_sha256);
        case RecordingField::FinalClean:
            return assign_optional(
                fields, [&] { return fields.boolean(); }, r.final_clean);
    }
    return Unit{};
}

using Member = std::pair<std::string_view, WireValueRef>;

// A Recording from the members of an object that was read before, with the rules of the
// object form: declared keys once each, the others ignored, required keys present.
WireRead<Recording> recording_from_members(std::span<const Member> members) {
    // Starts from the member defaults, so an optional key that never comes leaves its field as
    // none.
    Recording recording;
    std::array<bool, kRecordingKeys.size()> seen{};
    for (const auto& [key, value] : members) {
        const std::size_t slot = wire_detail::key_slot(kRecordingShape, key);
        // key_slot answers with the table size, 18, for a key that is not declared. Such a key may
        // even repeat, since it has no slot to mark.
        if (slot == kRecordingKeys.size()) {
            continue;
        }
        // Tested before the value is read, so a second title is refused as a duplicate even when
        // its value has the wrong type.
        if (seen[slot]) {
            return err(wire_detail::duplicate_key(kRecordingShape, slot));
        }
        seen[slot] = true;
        ValueFields fields{value};
        if (auto read = read_field(recording, slot, fields); !read) {
            return err(std::move(read).error());
        }
    }
    // Waits until all members are read, because they may come in any order. The first gap in
    // declared order is reported: without epoch and title, the refusal names epoch.
    for (std::size_t slot = 0; slot < kRecordingKeys.size(); ++slot) {
        if (kRecordingKeys[slot].required && !seen[slot]) {
            return err(wire_detail::missing_key(kRecordingShape, slot));
        }
    }
    return recording;
}

}  // namespace

std::optional<RecordingField> recording_field_key(std::string_view key) {
    // Uses the same lookup as recording_from_members, so both agree on which keys are declared.
    const std::size_t slot = wire_detail::key_slot(kRecordingShape, key);
    if (slot == kRecordingKeys.size()) {
        return std::nullopt;
    }
    return static_cast<RecordingField>(slot);
}

// One CursorFields serves all slots because it holds only the reader; read_wire_struct owns the
// Recording and passes it to the callback for each slot.
WireRead<Recording> read_recording(WireReader& reader) {
    CursorFields fields{reader};
    return read_wire_struct<Recording>(reader, kRecordingShape,
                                       [&](Recording& recording, std::size_t slot) {
                                           return read_field(recording, slot, fields);
                                       });
}

WireRead<Recording> decode_recording(std::string_view body) {
    return decode_wire_reply(body, read_recording);
}

// An object is matched by key and an array by position; any other kind is refused with the
// record's name.
WireRead<Recording> decode_recording_from_value(WireValueRef value) {
    if (value.kind() == WireValueKind::Object) {
        std::vector<Member> members;
        members.reserve(value.size());
        for (WireValueRef member : value) {
            // Nothing is filtered here: repeated and undeclared keys must reach
            // recording_from_members, which decides about both.
            members.emplace_back(member.key(), member);
        }
        return recording_from_members(members);
    }
    if (value.kind() == WireValueKind::Array) {
        // The array form needs all 18 values, so 16 are refused although the last two keys are
        // optional; null can stand in their places. The check also keeps slot within 0 to 17 in
        // the loop below.
        if (value.size() != kRecordingKeys.size()) {
            return err(wire_detail::wrong_length(kRecordingShape, value.size(), false));
        }
        Recording recording;
        std::size_t slot = 0;
        for (WireValueRef element : value) {
            ValueFields fields{element};
            if (auto read = read_field(recording, slot++, fields); !read) {
                return err(std::move(read).error());
            }
        }
        return recording;
    }
    return err(WireDecodeError{"invalid type: expected " + wire_record_name(kRecordingShape)});
}

WireRead<PresentableRecording> decode_presentable_recording(std::string_view body) {
    return decode_wire_reply(body, [](WireReader& reader) -> WireRead<PresentableRecording> {
        JsonCursor& cursor = reader.cursor();
        if (auto opened = open_wire_container(reader, JsonEvent::BeginObject, "a recording object");
            !opened) {
            return err(std::move(opened).error());
        }
        PresentableRecording presentable;
        bool can_present_seen = false;
        // Owns the keys and values until the recording is built. The Member views made later point
        // into these strings, so this vector must stay unchanged while they are in use.
        std::vector<std::pair<std::string, WireValue>> kept;
        for (;;) {
            const JsonEvent event = cursor.next();
            if (event == JsonEvent::EndObject) {
                break;
            }
            // Each pass consumes a key with its whole value, so the next event must be another key
            // or the end of the object.
            if (event != JsonEvent::Key) {
                return err(wire_syntax_error(reader));
            }
            if (cursor.text() == kCanPresent) {
                // can_present is not in the key table, so recording_from_members cannot notice its
                // repetition; this flag does.
                if (can_present_seen) {
                    return err(WireDecodeError{"duplicate field `can_present`"});
                }
                can_present_seen = true;
                if (auto read = wire_assign(read_wire_bool(reader), presentable.can_present);
                    !read) {
                    return err(std::move(read).error());
                }
                continue;
            }
            // Copied before the value is read, because that read moves the cursor on from the
            // key's text.
            std::string key(cursor.text());
            auto value = deserialize_wire_value(reader);
            if (!value) {
                return err(std::move(value).error());
            }
            kept.emplace_back(std::move(key), std::move(value).value());
        }
        // Pairs with open_wire_container above, once the end of the object has been taken from the
        // cursor.
        reader.leave();
        std::vector<Member> members;
        members.reserve(kept.size());
        // The views are made only after the loop: kept can reallocate while it grows, and a view
        // of a short key stored inside its string object would then dangle.
        for (const auto& [key, value] : kept) {
            members.emplace_back(key, value.root());
        }
        auto recording = recording_from_members(members);
        if (!recording) {
            return err(std::move(recording).error());
        }
        presentable.recording = std::move(recording).value();
        return presentable;
    });
}

WireRead<std::optional<ResourceId>> deserialize_optional_resource_id(WireReader& reader) {
    return read_wire_nullable(reader, deserialize_resource_id);
}

WireRead<std::optional<std::vector<std::vector<std::uint8_t>>>> deserialize_chunk_page_bytes(
    WireReader& reader) {
    // Null gives none only for the outer list; the elements go straight to deserialize_byte_list.
    return read_wire_nullable(
        reader, [](WireReader& r) { return deserialize_wire_list(r, deserialize_byte_list); });
}

WireRead<std::vector<Recording>> deserialize_recording_list(WireReader& reader) {
    return deserialize_wire_list(reader, read_recording);
}

}  // namespace morvel
