// The morvel-live-sharing workers: one short-lived thread per exchange sequence, each given
// copies of what it needs and a share of the access token holder, each answering exactly once
// through the result slot of its handle. The GUI thread takes a result only after the thread
// has finished, never waiting.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/collaboration/access_token_holder.hpp"
#include "app/collaboration/collaboration_read_state.hpp"
#include "app/collaboration/live/live_sharing_exchanges.hpp"
#include "app/collaboration/service_address.hpp"
#include "app/collaboration/service_error.hpp"
#include "platform/os_seam.hpp"
#include "support/cancel_flag.hpp"
#include "support/result.hpp"
#include "support/worker.hpp"

namespace morvel {

inline constexpr std::string_view kLiveSharingThreadName = "morvel-live-sharing";

// What live sharing reads of the signed-in account beside the read state: the principal id
// and the service's recipient limit (none while the service has described no limits).
struct LiveSharingAccount {
    std::optional<ResourceId> principal_id;
    std::optional<std::uint64_t> live_share_max_recipients;
};

// What the reads know of it: the principal once the account is read, the limit once the
// service has described itself.
LiveSharingAccount live_sharing_account(const CollaborationReadState& reads);

// ---- Requests and results -------------------------------------------------------------------

struct LiveInboxPoll {
    ResourceId principal_id;
    std::optional<LiveInvitation> watched;  // an accepted invitation to check again
};

struct LiveInboxOutcome {
    // At most 100 pending invitations to the principal, ascending by id.
    Result<std::vector<LiveInvitation>, ServiceError> inbox;
    // The watched invitation's id when the service no longer shows it as accepted.
    std::optional<ResourceId> ended_invitation;
};

struct StreamMembersRequest {
    ResourceId project_id;
    ResourceId principal_id;
    std::optional<ResourceId> after;
};

struct StreamMembersResult {
    ResourceId project_id;
    std::vector<StreamMember> members;
    std::optional<ResourceId> next_after;
    std::optional<ResourceId> after;  // the cursor that was asked for
};

struct LiveInvitationAnswer {
    LiveInvitation invitation;
    bool accept = false;
};

struct LiveInvitationAnswerResult {
    LiveInvitation invitation;  // the stored copy that was answered, not the service's echo
    std::optional<Recording> recording;  // after an acceptance
};

struct LiveShareRevocation {
    ResourceId recording_id;
};

using LiveInvitationSendOutcome = Result<std::vector<LiveInvitation>, ServiceError>;
// The second form, one error for the whole poll, is the error side.
using LiveInboxPollResult = Result<LiveInboxOutcome, ServiceError>;
using StreamMembersOutcome = Result<StreamMembersResult, ServiceError>;
using LiveInvitationAnswerOutcome = Result<LiveInvitationAnswerResult, ServiceError>;
using LiveShareRevocationOutcome = Result<void, ServiceError>;

using LiveSharingResult =
    std::variant<LiveInvitationSendOutcome, LiveInboxPollResult, StreamMembersOutcome,
                 LiveInvitationAnswerOutcome, LiveShareRevocationOutcome>;

// ---- The handle ---------------------------------------------------------------------------

// One running worker: its cancel flag, its thread, the slot it fills once as it ends, and the
// collaboration request generation at spawn.
struct LiveSharingWorker {
    SharedCancelFlag cancel;
    WorkerHandle<void> thread;
    std::shared_ptr<std::optional<LiveSharingResult>> result;
    std::uint64_t generation = 0;
};

// What a worker reaches the service with: the address and a share of the holder it was
// started with, and the system seam that builds the holder's client.
struct LiveSharingService {
    ServiceAddress address;
    SharedAccessToken token;
    platform::OsSeam os;
};

// None while the thread runs. Otherwise joins it (it has finished, so this does not wait)
// and gives its result, or WorkerStopped when it ended without one.
std::optional<Result<LiveSharingResult, ServiceError>> collect_live_sharing_worker(
    LiveSharingWorker& worker);

// Fresh: the generation at spawn is `current` and the cancel flag is down.
bool is_live_sharing_worker_fresh(const LiveSharingWorker& worker, std::uint64_t current);

// ---- Worker bodies (run on the worker thread) --------------------------------------------

LiveInvitationSendOutcome send_live_invitations(const ServiceCall& call,
                                                const LiveInvitationSend& request);
LiveInboxPollResult load_live_invitation_inbox(const ServiceCall& call,
                                               const LiveInboxPoll& request);
StreamMembersOutcome load_stream_members(const ServiceCall& call,
                                         const StreamMembersRequest& request);
LiveInvitationAnswerOutcome answer_live_invitation(const ServiceCall& call,
                                                   const LiveInvitationAnswer& request);
LiveShareRevocationOutcome revoke_live_share(const ServiceCall& call,
                                             const LiveShareRevocation& request);

// ---- Starters -----------------------------------------------------------------------------

// The service a worker would use now: SignInRequired without a service address or a holder.
Result<LiveSharingService, ServiceError> live_sharing_service(const CollaborationReadState& reads,
                                                              const platform::OsSeam& os);

// Starts the thread for one request with `service`; WorkerStopped when no thread could be
// started (nothing is kept then). The handle carries `generation`. The request is one of
// LiveInvitationSend, LiveInboxPoll, StreamMembersRequest, LiveInvitationAnswer and
// LiveShareRevocation, run by its worker body above.
template <class Request>
Result<LiveSharingWorker, ServiceError> spawn_live_sharing_worker(LiveSharingService service,
                                                                  std::uint64_t generation,
                                                                  Request request);

// The send of a share's invitations: SignInRequired without a service address or holder,
// WorkerStopped without a thread; the handle carries the read state's generation.
Result<LiveSharingWorker, ServiceError> start_live_invitation_send(
    const CollaborationReadState& reads, LiveInvitationSend request,
    const platform::OsSeam& os = {});

}  // namespace morvel
