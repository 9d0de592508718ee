/*
 * Reads the members that a stream can be shared with, singly or as a JSON array whose elements go
 * through the single reader. The page around the array, with its cursor, is decoded by
 * decode_stream_members, which calls the list reader for its first key.
 */
#include "app/wire/live/stream_member.hpp"

#include <array>

#include "app/wire/record_reader.hpp"
#include "app/wire/resource_id_reader.hpp"

namespace morvel {

namespace {
constexpr std::array<WireKey, 2> kStreamMemberKeys{{
    {"principal_id", true},
    {"display_name", true},
}};
// The service names this record as it names an organization's member.
constexpr WireRecordShape kStreamMemberShape{"Member", kStreamMemberKeys};
}  // namespace

WireRead<StreamMember> read_stream_member(WireReader& reader) {
    return read_wire_struct<StreamMember>(
        reader, kStreamMemberShape, [&](StreamMember& member, std::size_t slot) {
            // Slot 0 is principal_id and slot 1 is display_name, as in kStreamMemberKeys.
            if (slot == 0) {
                return wire_assign(deserialize_resource_id(reader), member.principal_id);
            }
            return wire_assign(read_wire_string(reader), member.display_name);
        });
}

WireRead<std::vector<StreamMember>> deserialize_stream_member_list(WireReader& reader) {
    return deserialize_wire_list(reader, read_stream_member);
}

}  // namespace morvel
