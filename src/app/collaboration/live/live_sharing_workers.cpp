/*
 * Runs each live sharing exchange on a thread of its own and brings the outcome back through a
 * slot shared with the worker's handle. A starter copies the address, token holder and system seam
 * out of the read state, the request's type picks the body, and the new thread builds its service
 * call before it runs that body. The handle then yields nothing until the thread has finished. The
 * slot has no lock, so it must be read only after the join.
 */
#include "app/collaboration/live/live_sharing_workers.hpp"

#include <functional>
#include <type_traits>
#include <utility>

#include "app/collaboration/service_transport.hpp"

namespace morvel {

namespace {

using Kind = ServiceError::Kind;

// Runs `body(call, request)` on a new thread once the holder's client is there; a client that
// cannot be built is the worker's result at once.
template <class Outcome, class Request>
Result<LiveSharingWorker, ServiceError> spawn_body(LiveSharingService service,
                                                   std::uint64_t generation, Request request,
                                                   Outcome (*body)(const ServiceCall&,
                                                                   const Request&)) {
    SharedCancelFlag cancel = make_cancel_flag();
    // Both the thread's closure and the returned handle own the slot, so the write stays valid
    // even if the handle is dropped first. It starts empty, and still being empty after the join
    // is how the collector knows that no result was written.
    auto slot = std::make_shared<std::optional<LiveSharingResult>>();
    // Taken out first because the closure's capture moves the whole service, `os.spawn` included.
    const platform::SpawnThread spawn = service.os.spawn;
    auto thread = spawn(
        std::string(kLiveSharingThreadName),
        [service = std::move(service), request = std::move(request), cancel, slot, body] {
            wake_steps_for_this_thread();  // the live share's steps take it between frames
            auto call = prepare_service_call(service.address, service.token, cancel, service.os);
            if (!call) {
                // Wrapped in this body's own Outcome before it enters the variant, so a poll whose
                // client cannot be built still answers as a LiveInboxPollResult and not as some
                // other request's error.
                slot->emplace(Outcome(err(std::move(call).error())));
                return;
            }
            slot->emplace(body(call.value(), request));
        });
    if (!thread) {
        return err(ServiceError::of(Kind::WorkerStopped));
    }
    return LiveSharingWorker{std::move(cancel), std::move(thread).value(), std::move(slot),
                             generation};
}

}  // namespace

std::optional<Result<LiveSharingResult, ServiceError>> collect_live_sharing_worker(
    LiveSharingWorker& worker) {
    if (!worker.thread.is_finished()) {
        return std::nullopt;
    }
    // Joined before the slot is first read, so the thread's write is complete by then.
    worker.thread.join();
    if (!worker.result || !worker.result->has_value()) {
        return Result<LiveSharingResult, ServiceError>(err(ServiceError::of(Kind::WorkerStopped)));
    }
    // The outer Result says only whether the worker answered; a refusal by the service sits inside
    // the variant, under an outer success. The value is moved out while the slot still counts as
    // filled, so collect each worker once.
    return Result<LiveSharingResult, ServiceError>(std::move(**worker.result));
}

// A worker started at generation 7 is stale once `current` is 8. A handle without a cancel flag
// counts as stale too, which also guards the dereference.
bool is_live_sharing_worker_fresh(const LiveSharingWorker& worker, std::uint64_t current) {
    return worker.generation == current && worker.cancel && !is_cancelled(*worker.cancel);
}

LiveInvitationSendOutcome send_live_invitations(const ServiceCall& call,
                                                const LiveInvitationSend& request) {
    return send_live_invitation_request(call, request);
}

// Checks the watched invitation first, then reads the inbox. A failed inbox read travels inside
// the outcome instead of failing the poll, so an ended invitation found just before it is still
// reported.
LiveInboxPollResult load_live_invitation_inbox(const ServiceCall& call,
                                               const LiveInboxPoll& request) {
    // This Cancelled error never reaches the caller: each path either returns an error of its own
    // or overwrites `inbox` before returning the outcome.
    LiveInboxOutcome outcome{err(ServiceError::of(Kind::Cancelled)), std::nullopt};
    if (request.watched) {
        auto reread = read_received_invitation(call, request.watched->id);
        if (reread) {
            auto still_accepted = check_reread_invitation(reread.value(), *request.watched);
            if (!still_accepted) {
                return err(std::move(still_accepted).error());
            }
            if (!still_accepted.value()) {
                outcome.ended_invitation = request.watched->id;
            }
        } else if (reread.error().kind == Kind::AccessDenied ||
                   reread.error().kind == Kind::Unavailable) {
            // These two refusals count as the invitation having ended, not as a failed poll, so
            // the inbox is still read.
            outcome.ended_invitation = request.watched->id;
        } else {
            // Another error, such as a timeout, does not tell whether the invitation still stands,
            // so the poll fails rather than report it ended.
            return err(std::move(reread).error());
        }
    }
    outcome.inbox = read_live_inbox(call, request.principal_id);
    return outcome;
}

StreamMembersOutcome load_stream_members(const ServiceCall& call,
                                         const StreamMembersRequest& request) {
    auto page =
        read_stream_members_page(call, request.project_id, request.principal_id, request.after);
    if (!page) {
        return err(std::move(page).error());
    }
    // The project and the cursor asked for go back with the page, so the receiver can tell which
    // list and which position it continues.
    return StreamMembersResult{request.project_id, std::move(page.value().members),
                               std::move(page.value().next_after), request.after};
}

LiveInvitationAnswerOutcome answer_live_invitation(const ServiceCall& call,
                                                   const LiveInvitationAnswer& request) {
    auto recording = answer_live_invitation_request(call, request.invitation, request.accept);
    if (!recording) {
        return err(std::move(recording).error());
    }
    return LiveInvitationAnswerResult{request.invitation, std::move(recording).value()};
}

LiveShareRevocationOutcome revoke_live_share(const ServiceCall& call,
                                             const LiveShareRevocation& request) {
    return delete_live_invitations(call, request.recording_id);
}

LiveSharingAccount live_sharing_account(const CollaborationReadState& reads) {
    LiveSharingAccount account;
    if (reads.principal) {
        account.principal_id = reads.principal->principal_id;
    }
    if (reads.server_info) {
        account.live_share_max_recipients = reads.server_info->limits.live_share_max_recipients;
    }
    return account;
}

Result<LiveSharingService, ServiceError> live_sharing_service(const CollaborationReadState& reads,
                                                              const platform::OsSeam& os) {
    if (!reads.service_address || !reads.sign_in_credential) {
        return err(ServiceError::of(Kind::SignInRequired));
    }
    return LiveSharingService{*reads.service_address, reads.sign_in_credential, os};
}

template <class Request>
Result<LiveSharingWorker, ServiceError> spawn_live_sharing_worker(LiveSharingService service,
                                                                  std::uint64_t generation,
                                                                  Request request) {
    // Each branch returns a different function pointer type, which works because `if constexpr`
    // discards the others. The last branch takes whatever is left: a new request type without its
    // own branch would get the revocation body and fail to compile in spawn_body, where the two
    // Request types disagree.
    const auto body = [] {
        if constexpr (std::is_same_v<Request, LiveInvitationSend>) {
            return &send_live_invitations;
        } else if constexpr (std::is_same_v<Request, LiveInboxPoll>) {
            return &load_live_invitation_inbox;
        } else if constexpr (std::is_same_v<Request, StreamMembersRequest>) {
            return &load_stream_members;
        } else if constexpr (std::is_same_v<Request, LiveInvitationAnswer>) {
            return &answer_live_invitation;
        } else {
            return &revoke_live_share;
        }
    }();
    return spawn_body(std::move(service), generation, std::move(request), body);
}

// The template is defined in this source file, so each request type that other files spawn needs
// an explicit instantiation here, or the program does not link.
template Result<LiveSharingWorker, ServiceError> spawn_live_sharing_worker(LiveSharingService,
                                                                           std::uint64_t,
                                                                           LiveInvitationSend);
template Result<LiveSharingWorker, ServiceError> spawn_live_sharing_worker(LiveSharingService,
                                                                           std::uint64_t,
                                                                           LiveInboxPoll);
template Result<LiveSharingWorker, ServiceError> spawn_live_sharing_worker(LiveSharingService,
                                                                           std::uint64_t,
                                                                           StreamMembersRequest);
template Result<LiveSharingWorker, ServiceError> spawn_live_sharing_worker(LiveSharingService,
                                                                           std::uint64_t,
                                                                           LiveInvitationAnswer);
template Result<LiveSharingWorker, ServiceError> spawn_live_sharing_worker(LiveSharingService,
                                                                           std::uint64_t,
                                                                           LiveShareRevocation);

Result<LiveSharingWorker, ServiceError> start_live_invitation_send(
    const CollaborationReadState& reads, LiveInvitationSend request, const platform::OsSeam& os) {
    auto service = live_sharing_service(reads, os);
    if (!service) {
        return err(std::move(service).error());
    }
    // The generation comes from the same read state as the address and token, so once that state
    // moves on the handle no longer counts as fresh.
    return spawn_live_sharing_worker(std::move(service).value(), reads.request_generation,
                                     std::move(request));
}

}  // namespace morvel
