// The exchanges of live sharing with the collaboration service, each reply checked whole
// against the request that produced it before anything of it is used. A reply that breaks a
// rule is refused with the one live-sharing text; a reply that does not decode keeps the
// transport's invalid-JSON text.
//
// Success statuses differ per exchange: the send and the answer accept 200 or 201, the reads
// 200 only, the DELETE 204 only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app/collaboration/service_error.hpp"
#include "app/collaboration/service_transport.hpp"
#include "app/wire/live/live_sharing_records.hpp"
#include "app/wire/recording.hpp"
#include "support/result.hpp"

namespace morvel {

inline constexpr ServiceError kInvalidLiveSharingResponse =
    ServiceError::invalid("The service returned an invalid live sharing response.");

// Entries of one inbox or members page; display-text bounds in characters.
inline constexpr std::size_t kLiveSharingPageEntries = 100;
inline constexpr std::uint64_t kLiveSharingNameChars = 320;
inline constexpr std::uint64_t kLiveSharingTitleChars = 120;

// True when the six identifiers are equal byte for byte; names, title and status are not
// compared.
bool same_live_invitation(const LiveInvitation& a, const LiveInvitation& b);

// What one send of a share's invitations asks for. Every created invitation carries the
// share's invitation id, so one recipient's client addresses it as v1/me/live-invitations/{id}.
struct LiveInvitationSend {
    ResourceId project_id;
    ResourceId organization_id;
    ResourceId recording_id;
    ResourceId invitation_id;
    std::vector<ResourceId> recipient_ids;
    ResourceId sender_id;  // the signed-in principal
};

// ---- Reply checks (no I/O) ------------------------------------------------------------------

// One invitation per distinct recipient, each from the sender, under the request's ids.
// `status` is not looked at.
Result<void, ServiceError> check_sent_invitations(const LiveInvitationsReply& reply,
                                                  const LiveInvitationSend& request);
// A watched invitation read again: the same invitation as `stored`. True when it is still
// accepted.
Result<bool, ServiceError> check_reread_invitation(const LiveInvitation& reply,
                                                   const LiveInvitation& stored);
// At most 100 pending invitations to `principal_id`, ids strictly ascending, and a cursor
// only after the last one (it is then dropped: the inbox is the first page only).
Result<void, ServiceError> check_inbox(const Inbox& inbox, std::string_view principal_id);
// The echo of an answer: the answered invitation with the status the answer set.
Result<void, ServiceError> check_answer_echo(const LiveInvitation& echo,
                                             const LiveInvitation& answered, bool accepted);
// The recording of an accepted invitation: metadata the client can use (else the metadata
// check's own text), then the invitation's recording, restricted and viewable.
Result<void, ServiceError> check_accepted_recording(const Recording& recording,
                                                    const LiveInvitation& invitation);
// At most 100 members, never the caller, ids strictly ascending and after the cursor sent,
// and a next cursor only at the last member.
Result<void, ServiceError> check_stream_members(const Members& page, std::string_view principal_id,
                                                const std::optional<ResourceId>& after);

// ---- Exchanges --------------------------------------------------------------------------

// PUT v1/recordings/{recording}/live-invitations/{invitation} with {"recipient_ids": [...]};
// the checked invitations in reply order.
Result<std::vector<LiveInvitation>, ServiceError> send_live_invitation_request(
    const ServiceCall& call, const LiveInvitationSend& request);

// GET v1/me/live-invitations/{id}, decoded only (the caller checks it against its copy).
Result<LiveInvitation, ServiceError> read_received_invitation(const ServiceCall& call,
                                                              std::string_view invitation_id);

// GET v1/me/live-invitations: the checked first page's invitations.
Result<std::vector<LiveInvitation>, ServiceError> read_live_inbox(const ServiceCall& call,
                                                                  std::string_view principal_id);

// POST v1/me/live-invitations/{id}/accept or …/decline, the echo checked; after an
// acceptance the shared recording, read and checked.
Result<std::optional<Recording>, ServiceError> answer_live_invitation_request(
    const ServiceCall& call, const LiveInvitation& invitation, bool accept);

// GET v1/projects/{project}/stream-members, with `after` only when a cursor is given.
Result<Members, ServiceError> read_stream_members_page(const ServiceCall& call,
                                                       std::string_view project_id,
                                                       std::string_view principal_id,
                                                       const std::optional<ResourceId>& after);

// DELETE v1/recordings/{recording}/live-invitations: success on 204 only.
Result<void, ServiceError> delete_live_invitations(const ServiceCall& call,
                                                   std::string_view recording_id);

}  // namespace morvel
