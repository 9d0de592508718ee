// The records of live sharing: an invitation to follow a shared live stream, the inbox of
// received invitations, a page of the members a stream can be shared with, and the reply to
// sending a share's invitations. Every record skips undeclared keys; no list is bounded while
// reading (live sharing checks each reply against its request afterwards).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/wire/invitation_values.hpp"
#include "app/wire/live/stream_member.hpp"
#include "app/wire/resource_id.hpp"
#include "app/wire/wire_reader.hpp"

namespace morvel {

// Fields in declared order; all nine are required and none may be null.
struct LiveInvitation {
    ResourceId id;
    ResourceId organization_id;
    ResourceId project_id;
    ResourceId recording_id;
    ResourceId recipient_id;
    ResourceId sender_id;
    std::string sender_name;
    std::string title;
    InvitationStatus status = InvitationStatus::Pending;

    friend bool operator==(const LiveInvitation&, const LiveInvitation&) = default;
};

struct Inbox {
    std::vector<LiveInvitation> invitations;
    std::optional<ResourceId> next_after;

    friend bool operator==(const Inbox&, const Inbox&) = default;
};

// One page of stream members; `next_after` is sent back as `after` for the next page.
struct Members {
    std::vector<StreamMember> members;
    std::optional<ResourceId> next_after;

    friend bool operator==(const Members&, const Members&) = default;
};

struct LiveInvitationsReply {
    std::vector<LiveInvitation> invitations;

    friend bool operator==(const LiveInvitationsReply&, const LiveInvitationsReply&) = default;
};

// One invitation at the cursor, object or array form, and a JSON array of them.
WireRead<LiveInvitation> deserialize_live_invitation(WireReader& reader);
WireRead<std::vector<LiveInvitation>> deserialize_live_invitation_list(WireReader& reader);

// Whole reply bodies.
WireRead<LiveInvitation> decode_live_invitation(std::string_view body);
WireRead<Inbox> decode_inbox(std::string_view body);
WireRead<Members> decode_stream_members(std::string_view body);
WireRead<LiveInvitationsReply> decode_live_invitations_reply(std::string_view body);

}  // namespace morvel
