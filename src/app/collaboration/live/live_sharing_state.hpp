// LiveSharingState: what the operator's side knows of live sharing between frames (the share
// it started, the stream members of a project, the received invitations, the texts the
// screens show, the timers and the four worker slots), with the commands that change it.
// Everything here runs on the GUI thread; workers only deliver through their slots.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/collaboration/collaboration_read_state.hpp"
#include "app/collaboration/live/live_sharing_workers.hpp"
#include "app/collaboration/service_error.hpp"
#include "platform/clock.hpp"
#include "platform/os_seam.hpp"
#include "support/result.hpp"

namespace morvel {

inline constexpr std::size_t kLiveShareMaxRecipients = 50;
inline constexpr std::size_t kLiveSharingMembersCap = 10000;
inline constexpr std::chrono::seconds kLiveShareRevocationRetry{5};

inline constexpr std::string_view kLiveSharePreparingText = "Preparing live monitor\u2026";
inline constexpr std::string_view kLiveShareStoppingText = "Stopping live sharing\u2026";
inline constexpr std::string_view kLiveStreamDismissedText = "Live stream dismissed.";
inline constexpr ServiceError kLiveShareSelectionError =
    ServiceError::message("Select up to 50 teammates from this project's team.");
inline constexpr std::string_view kLiveShareRevocationPendingText =
    "Live sharing could not be revoked on the service yet; teammates may keep access until it is.";
inline constexpr std::string_view kLiveShareRevocationAbandonedText =
    "Live sharing could not be revoked on the service because its sign-in has ended; teammates "
    "may keep access to the stream.";

// The shared capture source as the share dialog gives it; never changed.
struct LiveShareMonitor {
    std::string journal_identity;
    std::string stream;
    std::uint64_t monitor_id = 0;
    std::uint64_t position = 0;

    friend bool operator==(const LiveShareMonitor&, const LiveShareMonitor&) = default;
};

// Where the share lives. Live sharing sends the project and organization ids and keeps the
// rest for the dialog that built it.
struct LiveShareTarget {
    ResourceId project_id;
    ResourceId organization_id;
    std::string label;
    std::uint64_t number = 0;

    friend bool operator==(const LiveShareTarget&, const LiveShareTarget&) = default;
};

struct LiveShare {
    LiveShareMonitor monitor;
    LiveShareTarget target;
    ResourceId recording_id;                       // fresh: the live recording the monitor feeds
    ResourceId invitation_id;                      // fresh: shared by every invitation of the share
    std::vector<ResourceId> recipient_ids;         // 1 to 50, all different
    std::vector<LiveInvitation> sent_invitations;  // of the last successful send
    std::optional<platform::MonotonicTime> next_action_at;  // absent: due at once
    bool sent = false;
    bool stopping = false;
    // The address and holder of the last send started, with which the invitations are
    // revoked when the share outlives its connection.
    std::optional<ServiceAddress> sent_address;
    SharedAccessToken sent_token;
};

struct AcceptedStream {
    LiveInvitation invitation;
    Recording recording;
};

// A revocation that the reset could not start: the live recording with the address and the
// share of the token holder it is to be sent with, retried until a worker runs it.
struct PendingLiveShareRevocation {
    ResourceId recording_id;
    std::optional<ServiceAddress> address;
    SharedAccessToken token;
    std::uint64_t generation = 0;  // the connection it belongs to
    std::optional<platform::MonotonicTime> retry_at;
    std::optional<LiveSharingWorker> worker;
};

struct LiveSharingState {
    bool connected = false;
    std::uint64_t connection_generation = 0;
    // Of members_project_id, in load order, at most 10,000; the oldest leave at the front.
    std::deque<StreamMember> members;
    std::optional<ResourceId> members_project_id;
    std::optional<ResourceId> members_next_after;
    bool members_truncated = false;
    std::vector<LiveInvitation> received_invitations;
    std::optional<LiveInvitation> answering_invitation;
    std::optional<AcceptedStream> accepted_stream;
    std::optional<LiveInvitation> accepted_invitation;
    std::optional<LiveInvitation> open_stream_invitation;
    std::optional<LiveShare> share;
    std::optional<std::string> status_text;
    std::optional<std::string> error_text;
    std::optional<std::string> inbox_text;
    std::optional<std::string> send_retry_text;
    std::optional<platform::MonotonicTime> next_poll_at;
    std::optional<platform::MonotonicTime> stream_retry_at;
    std::optional<LiveSharingWorker> members_worker;  // a members page or an answer
    std::optional<LiveSharingWorker> poll_worker;
    std::optional<LiveSharingWorker> send_worker;
    std::optional<LiveSharingWorker> stop_worker;
    bool stream_ended = false;
    bool sign_in_expired = false;
    std::vector<PendingLiveShareRevocation> pending_revocations;
};

// ---- Commands -------------------------------------------------------------------------------

// Checks, in order: signed in; no share and no send or stop worker; the selection (the loaded
// members are the target project's, 1 to 50 distinct eligible recipients); the service's
// recipient limit; then two fresh ids. Changes nothing when it refuses.
Result<void, ServiceError> start_live_share(
    const CollaborationReadState& reads, const LiveSharingAccount& account, LiveSharingState& state,
    LiveShareMonitor monitor, LiveShareTarget target, std::vector<ResourceId> recipient_ids,
    const platform::RandomFill& random = platform::fill_secure_random);

// True when a recipient is the operator, or (with a complete members list) is not a member.
bool find_ineligible_recipient(const std::vector<ResourceId>& recipient_ids,
                               std::string_view principal_id,
                               const std::deque<StreamMember>& members, bool members_truncated);

// Marks a running, not yet stopping share as stopping, due at once.
void request_live_sharing_stop(LiveSharingState& state);

void set_live_sharing_error(LiveSharingState& state, const ServiceError& error);
void set_live_sharing_error_text(LiveSharingState& state, std::string_view text);

// ---- Workers on the state -------------------------------------------------------------------

// The first page of a project's stream members, or the next one of the loaded project.
Result<void, ServiceError> start_stream_members_load(LiveSharingState& state,
                                                     const CollaborationReadState& reads,
                                                     const LiveSharingAccount& account,
                                                     std::string_view project_id, bool next_page,
                                                     const platform::OsSeam& os = {});

// Accepts or declines a received invitation; declining the kept accepted invitation only
// dismisses it here.
Result<void, ServiceError> start_live_invitation_response(
    LiveSharingState& state, const CollaborationReadState& reads, const LiveSharingAccount& account,
    std::string_view invitation_id, bool accept, const platform::OsSeam& os = {});

// The reset of live sharing: cancels the members, poll and send workers, revokes a share that
// was sent on the current connection, and clears the state (the generation and the worker
// slots stay). A revocation that cannot be started now is kept pending, shown in error_text,
// and retried by retry_pending_live_share_revocation.
void start_live_share_revocation(LiveSharingState& state, const CollaborationReadState& reads,
                                 const platform::OsSeam& os = {});

// Drives a pending revocation: takes its finished worker (success, AccessDenied or Unavailable
// end it; SignInRequired ends it unrevoked, and error_text says so; any other outcome retries
// after 5 s), and starts a worker when one is due.
void retry_pending_live_share_revocation(LiveSharingState& state,
                                         const CollaborationReadState& reads,
                                         platform::MonotonicTime now,
                                         const platform::OsSeam& os = {});

// True while a worker thread of live sharing exists: one of the four slots, or a pending
// revocation's.
bool live_sharing_workers_exist(const LiveSharingState& state);

// Makes `invitation` the accepted invitation, kept once at the front of the received list.
void remember_accepted_invitation(LiveSharingState& state, const LiveInvitation& invitation);

}  // namespace morvel
