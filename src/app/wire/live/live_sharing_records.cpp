/*
 * Turns the replies of live sharing into typed records, with one table of keys for each record. A
 * key's position in its table is the slot number that the record's callback receives, and the
 * callback reads the value at the cursor into the matching field. A lone invitation, the inbox and
 * the reply to a share all go through deserialize_live_invitation, so the same rules hold for an
 * invitation wherever it appears. Stream members have their own reader, which is called here for
 * the page around them.
 */
#include "app/wire/live/live_sharing_records.hpp"

#include <array>

#include "app/wire/record_reader.hpp"
#include "app/wire/recording.hpp"
#include "app/wire/resource_id_reader.hpp"

namespace morvel {

namespace {

// The service calls this record "Invitation", as it calls a project invitation.
constexpr std::array<WireKey, 9> kInvitationKeys{{
    {"id", true},
    {"organization_id", true},
    {"project_id", true},
    {"recording_id", true},
    {"recipient_id", true},
    {"sender_id", true},
    {"sender_name", true},
    {"title", true},
    {"status", true},
}};
constexpr WireRecordShape kInvitationShape{"Invitation", kInvitationKeys};

// next_after may be missing from a page; the field then keeps its empty default.
constexpr std::array<WireKey, 2> kInboxKeys{{{"invitations", true}, {"next_after", false}}};
constexpr WireRecordShape kInboxShape{"Inbox", kInboxKeys};

constexpr std::array<WireKey, 2> kMembersKeys{{{"members", true}, {"next_after", false}}};
constexpr WireRecordShape kMembersShape{"Members", kMembersKeys};

constexpr std::array<WireKey, 1> kReplyKeys{{{"invitations", true}}};
constexpr WireRecordShape kReplyShape{"Reply", kReplyKeys};

}  // namespace

WireRead<LiveInvitation> deserialize_live_invitation(WireReader& reader) {
    return read_wire_struct<LiveInvitation>(
        reader, kInvitationShape, [&](LiveInvitation& invitation, std::size_t slot) {
            // Slots count from 0 in the order of kInvitationKeys, so title, the eighth key, is
            // slot 7. The table and the cases must change together: six fields are ResourceIds,
            // and a recipient's id read into sender_id would still compile.
            switch (slot) {
                case 0:
                    return wire_assign(deserialize_resource_id(reader), invitation.id);
                case 1:
                    return wire_assign(deserialize_resource_id(reader), invitation.organization_id);
                case 2:
                    return wire_assign(deserialize_resource_id(reader), invitation.project_id);
                case 3:
                    return wire_assign(deserialize_resource_id(reader), invitation.recording_id);
                case 4:
                    return wire_assign(deserialize_resource_id(reader), invitation.recipient_id);
                case 5:
                    return wire_assign(deserialize_resource_id(reader), invitation.sender_id);
                case 6:
                    return wire_assign(read_wire_string(reader), invitation.sender_name);
                case 7:
                    return wire_assign(read_wire_string(reader), invitation.title);
                default:
                    // Slot 8, the last key, takes the default so that every path returns a result.
                    // A tenth key needs a case of its own, or its value would be read as a status.
                    return wire_assign(deserialize_invitation_status(reader), invitation.status);
            }
        });
}

WireRead<std::vector<LiveInvitation>> deserialize_live_invitation_list(WireReader& reader) {
    // Passing the single reader as the element reader holds each array element to the same nine
    // required keys.
    return deserialize_wire_list(reader, deserialize_live_invitation);
}

WireRead<LiveInvitation> decode_live_invitation(std::string_view body) {
    return decode_wire_reply(body, deserialize_live_invitation);
}

WireRead<Inbox> decode_inbox(std::string_view body) {
    return decode_wire_struct<Inbox>(
        body, kInboxShape, [](WireReader& reader, Inbox& inbox, std::size_t slot) {
            if (slot == 0) {
                return wire_assign(deserialize_live_invitation_list(reader), inbox.invitations);
            }
            // With two declared keys, a slot other than 0 can only be 1.
            return wire_assign(deserialize_optional_resource_id(reader), inbox.next_after);
        });
}

WireRead<Members> decode_stream_members(std::string_view body) {
    return decode_wire_struct<Members>(
        body, kMembersShape, [](WireReader& reader, Members& page, std::size_t slot) {
            if (slot == 0) {
                return wire_assign(deserialize_stream_member_list(reader), page.members);
            }
            return wire_assign(deserialize_optional_resource_id(reader), page.next_after);
        });
}

WireRead<LiveInvitationsReply> decode_live_invitations_reply(std::string_view body) {
    return decode_wire_struct<LiveInvitationsReply>(
        body, kReplyShape, [](WireReader& reader, LiveInvitationsReply& reply, std::size_t) {
            // The slot is left unnamed because a table with one key has only slot 0.
            return wire_assign(deserialize_live_invitation_list(reader), reply.invitations);
        });
}

}  // namespace morvel
