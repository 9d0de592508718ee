/*
 * Advances live sharing by one step per call of pump_live_sharing. Finished workers are taken from
 * their slots, their outcomes are folded into LiveSharingState, and then the next send, revocation
 * or poll is started if it is due. Each slot holds one worker, and a result from an earlier
 * request generation is discarded. The order matters: revocation results come before the
 * connection gate, other results after it, and new work last, so that it sees the updated state.
 */
#include "app/collaboration/live/live_sharing_pump.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <variant>

namespace morvel {

namespace {

using Kind = ServiceError::Kind;
using platform::MonotonicTime;

// No time means due at once, which is why clearing next_poll_at asks for a poll at the next
// chance.
bool due(const std::optional<MonotonicTime>& at, MonotonicTime now) {
    return !at || now >= *at;
}

std::optional<ResourceId> signed_in_principal(const CollaborationReadState& reads) {
    if (!reads.sign_in_credential) {
        return std::nullopt;
    }
    return live_sharing_account(reads).principal_id;
}

// Takes a finished slot and gives its result when it is fresh; the slot is emptied either way,
// and a running worker keeps it.
std::optional<Result<LiveSharingResult, ServiceError>> take_fresh(
    std::optional<LiveSharingWorker>& slot, std::uint64_t generation) {
    if (!slot) {
        return std::nullopt;
    }
    auto result = collect_live_sharing_worker(*slot);
    if (!result) {
        return std::nullopt;
    }
    // Freshness is judged from the worker in the slot, so it must be read before the reset.
    const bool fresh = is_live_sharing_worker_fresh(*slot, generation);
    slot.reset();
    if (!fresh) {
        return std::nullopt;
    }
    return result;
}

// The slot's own outcome type; a worker that ended without a result gives its error.
template <class Outcome>
Outcome outcome_of(Result<LiveSharingResult, ServiceError> result) {
    // A worker failure is folded into the outcome type, which leaves the apply functions a single
    // error path.
    if (!result) {
        return Outcome(err(std::move(result).error()));
    }
    if (auto* outcome = std::get_if<Outcome>(&result.value())) {
        return std::move(*outcome);
    }
    // The worker delivered an outcome of another type, which is treated as no answer.
    return Outcome(err(ServiceError::of(Kind::WorkerStopped)));
}

void end_share(LiveSharingState& state) {
    state.share.reset();
    // An error already on display is kept, so the reason a share was stopped is not replaced by
    // the plain stopped text.
    if (!state.error_text) {
        state.status_text = std::string(kLiveSharingStoppedText);
    }
}

void remove_invitation(LiveSharingState& state, const ResourceId& id) {
    std::erase_if(state.received_invitations,
                  [&](const LiveInvitation& entry) { return entry.id == id; });
}

void move_to_front(std::vector<LiveInvitation>& list, const LiveInvitation& invitation) {
    // Erasing first keeps the invitation in the list once. `invitation` must not refer to an
    // element of `list`, because the erase would move or destroy it.
    std::erase_if(list, [&](const LiveInvitation& entry) { return entry.id == invitation.id; });
    list.insert(list.begin(), invitation);
}

void apply_revocation(LiveSharingState& state, const LiveShareRevocationOutcome& outcome,
                      MonotonicTime now) {
    // AccessDenied and Unavailable end the share just as success does. Any other error keeps it
    // and sets a time before which drive_share does not act on it again.
    if (outcome.ok() || outcome.error().kind == Kind::AccessDenied ||
        outcome.error().kind == Kind::Unavailable) {
        state.send_retry_text.reset();
        end_share(state);
        return;
    }
    if (state.share) {
        state.share->next_action_at = now + kLiveShareRevocationRetry;
    }
    set_live_sharing_error(state, outcome.error());
}

void apply_poll(LiveSharingState& state, LiveInboxPollResult poll, MonotonicTime now) {
    if (!poll) {
        schedule_invitation_poll_after_error(state, poll.error(), now);
        return;
    }
    LiveInboxOutcome& outcome = poll.value();
    const auto& ended = outcome.ended_invitation;
    // Written on each poll that gives an outcome, so false replaces an earlier true. This comes
    // before the inbox error is looked at, so an ended stream is noticed even when the inbox could
    // not be read.
    state.stream_ended =
        ended && state.open_stream_invitation && *ended == state.open_stream_invitation->id;
    if (ended && state.accepted_invitation && state.accepted_invitation->id == *ended) {
        state.accepted_invitation.reset();
    }
    if (!outcome.inbox) {
        schedule_invitation_poll_after_error(state, outcome.inbox.error(), now);
        return;
    }
    state.inbox_text.reset();
    state.received_invitations = std::move(outcome.inbox.value());
    // The fresh inbox holds pending invitations only, so one being answered or already accepted
    // could vanish from the list. The accepted one is placed last and ends up first: inbox a, b
    // with b being answered and c accepted becomes c, b, a.
    if (state.answering_invitation) {
        move_to_front(state.received_invitations, *state.answering_invitation);
    }
    if (state.accepted_invitation) {
        move_to_front(state.received_invitations, *state.accepted_invitation);
    }
}

void apply_members_page(LiveSharingState& state, StreamMembersResult page) {
    // A page without a cursor is a first page and needs only the right project; a later page must
    // also continue from the cursor now stored.
    if (state.members_project_id != page.project_id ||
        (page.after && page.after != state.members_next_after)) {
        return;  // another project's page, or the reply to an older request
    }
    for (StreamMember& member : page.members) {
        state.members.push_back(std::move(member));
    }
    state.members_next_after = std::move(page.next_after);
    // The oldest members leave from the front. The stored cursor is untouched, so loading can
    // continue past the cap.
    if (state.members.size() > kLiveSharingMembersCap) {
        while (state.members.size() > kLiveSharingMembersCap) {
            state.members.pop_front();
        }
        state.members_truncated = true;
    }
}

void apply_members_error(LiveSharingState& state, const ServiceError& error) {
    // These kinds settle the answer under way: its invitation leaves the list and a new poll is
    // made due. After any other error answering_invitation stays set. Failed member pages come
    // through here too.
    if (error.kind == Kind::AccessDenied || error.kind == Kind::Unavailable ||
        error.kind == Kind::Conflict) {
        if (auto answering = std::exchange(state.answering_invitation, std::nullopt)) {
            remove_invitation(state, answering->id);
            if (state.accepted_invitation && state.accepted_invitation->id == answering->id) {
                state.accepted_invitation.reset();
            }
        }
        state.next_poll_at.reset();
    }
    set_live_sharing_error(state, error);
}

void apply_answer(LiveSharingState& state, LiveInvitationAnswerResult answer) {
    // A reference into `answer`, not to be used after the move at the end of the function.
    const LiveInvitation& invitation = answer.invitation;
    remove_invitation(state, invitation.id);
    if (state.accepted_invitation && state.accepted_invitation->id == invitation.id) {
        state.accepted_invitation.reset();
    }
    state.answering_invitation.reset();
    // A poll under way may have read the inbox before the answer: its reply is dropped.
    if (state.poll_worker && state.poll_worker->cancel) {
        request_cancel(*state.poll_worker->cancel);
    }
    // The running poll still holds its slot; with the time cleared, a new one can start as soon as
    // that slot is free.
    state.next_poll_at.reset();
    if (!answer.recording) {
        state.status_text = std::string(kInvitationDeclinedText);
        return;
    }
    state.accepted_stream =
        AcceptedStream{std::move(answer.invitation), std::move(*answer.recording)};
}

void apply_members_worker(LiveSharingState& state, Result<LiveSharingResult, ServiceError> result) {
    // Answers and member pages share one slot, so the type held decides. A worker that failed
    // without a result takes the page path below, whose error handling also covers an answer.
    if (result && std::holds_alternative<LiveInvitationAnswerOutcome>(result.value())) {
        auto answer = std::get<LiveInvitationAnswerOutcome>(std::move(result.value()));
        if (answer) {
            apply_answer(state, std::move(answer).value());
        } else {
            apply_members_error(state, answer.error());
        }
        return;
    }
    auto page = outcome_of<StreamMembersOutcome>(std::move(result));
    if (page) {
        apply_members_page(state, std::move(page).value());
    } else {
        apply_members_error(state, page.error());
    }
}

void apply_send(LiveSharingState& state, LiveInvitationSendOutcome sent, MonotonicTime now) {
    // The caller must have made sure that a share exists.
    LiveShare& share = *state.share;
    if (!sent) {
        const std::string text = format_service_error(sent.error());
        // A transient failure only delays the next send. Any other marks the share as stopping,
        // and drive_share then revokes it.
        if (is_transient_live_sharing_error(sent.error())) {
            share.next_action_at = now + kLiveShareSendRetry;
        } else {
            share.stopping = true;
            state.error_text = text;
        }
        state.send_retry_text = text;
        return;
    }
    // Read before the list is replaced, so that only the first successful send announces the share
    // and resends stay quiet.
    const bool first = share.sent_invitations.empty();
    share.sent_invitations = std::move(sent).value();
    share.next_action_at = now + kLiveShareResendInterval;
    if (first) {
        state.status_text = std::string(kLiveMonitorSharedText);
    }
    state.send_retry_text.reset();
}

void drive_share(LiveSharingState& state, const CollaborationReadState& reads, bool source_ready,
                 MonotonicTime now, const platform::OsSeam& os) {
    // With both slots required to be empty, a revocation cannot overlap a send that is still
    // running.
    if (!state.share || state.send_worker || state.stop_worker ||
        !due(state.share->next_action_at, now)) {
        return;
    }
    LiveShare& share = *state.share;
    // No send was attempted, so there is nothing to revoke at the service and the share ends
    // locally.
    if (share.stopping && !share.sent) {
        end_share(state);
        return;
    }
    if (share.stopping) {
        auto service = live_sharing_service(reads, os);
        if (!service) {
            set_live_sharing_error(state, service.error());
            return;
        }
        auto worker =
            spawn_live_sharing_worker(std::move(service).value(), reads.request_generation,
                                      LiveShareRevocation{share.recording_id});
        if (!worker) {
            set_live_sharing_error(state, worker.error());
            return;
        }
        state.stop_worker = std::move(worker).value();
        return;
    }
    const auto principal = signed_in_principal(reads);
    if (!source_ready || !principal) {
        return;
    }
    // Set before the worker starts, so that even a send whose outcome is unknown is followed by a
    // revocation when the share stops.
    share.sent = true;
    share.sent_address = reads.service_address;
    share.sent_token = reads.sign_in_credential;
    auto worker = start_live_invitation_send(
        reads,
        LiveInvitationSend{share.target.project_id, share.target.organization_id,
                           share.recording_id, share.invitation_id, share.recipient_ids,
                           *principal},
        os);
    if (!worker) {
        set_live_sharing_error(state, worker.error());
        return;
    }
    state.send_worker = std::move(worker).value();
}

void start_poll(LiveSharingState& state, const CollaborationReadState& reads, MonotonicTime now,
                const platform::OsSeam& os) {
    if (state.poll_worker || !due(state.next_poll_at, now)) {
        return;
    }
    const auto principal = signed_in_principal(reads);
    if (!principal) {
        return;
    }
    // An open stream takes precedence over an accepted invitation; a poll watches one at most.
    std::optional<LiveInvitation> watched =
        state.open_stream_invitation ? state.open_stream_invitation : state.accepted_invitation;
    // Set before the service and worker are created, so a failure below waits out the interval
    // instead of repeating on every pump.
    state.next_poll_at = now + (state.share || watched ? kLiveInboxActivePoll : kLiveInboxIdlePoll);
    auto service = live_sharing_service(reads, os);
    if (!service) {
        set_live_sharing_error(state, ServiceError::of(Kind::SignInRequired));
        return;
    }
    auto worker = spawn_live_sharing_worker(std::move(service).value(), reads.request_generation,
                                            LiveInboxPoll{*principal, std::move(watched)});
    if (!worker) {
        set_live_sharing_error(state, worker.error());
        return;
    }
    state.poll_worker = std::move(worker).value();
}

}  // namespace

bool is_transient_live_sharing_error(const ServiceError& error) {
    switch (error.kind) {
        case Kind::TimedOut:
        case Kind::Unreachable:
            return true;
        case Kind::HttpStatus:
            // 503 and 429 count as transient; 404 and 505 do not.
            return (error.status >= 500 && error.status <= 504) || error.status == 429;
        default:
            return false;
    }
}

void schedule_invitation_poll_after_error(LiveSharingState& state, const ServiceError& error,
                                          platform::MonotonicTime now) {
    // Unavailable is handled apart, with its own interval and text in place of the formatted
    // error.
    if (error.kind == Kind::Unavailable) {
        state.next_poll_at = now + kLiveInboxUnsupportedPoll;
        state.inbox_text = std::string(kLiveInvitationsUnsupportedText);
        return;
    }
    state.next_poll_at = now + kLiveInboxErrorPoll;
    if (error.kind == Kind::SignInRequired) {
        state.sign_in_expired = true;
    }
    state.inbox_text = format_service_error(error);
}

void pump_live_sharing(LiveSharingState& state, const CollaborationReadState& reads, bool closing,
                       bool source_ready, const platform::OsSeam& os) {
    // One reading serves the whole step, so all due times are judged against the same moment.
    const MonotonicTime now = os.clock->monotonic_now();
    const std::uint64_t generation = reads.request_generation;

    // 1. Rebind.
    if (state.connected && state.connection_generation != generation) {
        start_live_share_revocation(state, reads, os);
    }
    if (!state.connected && !closing && signed_in_principal(reads)) {
        state.connected = true;
        state.connection_generation = generation;
    }

    // 2. The revocation's result, whatever the binding; then revocations kept pending.
    if (auto revoked = take_fresh(state.stop_worker, generation)) {
        apply_revocation(state, outcome_of<LiveShareRevocationOutcome>(std::move(*revoked)), now);
    }
    retry_pending_live_share_revocation(state, reads, now, os);

    // 3. Collect.
    auto polled = take_fresh(state.poll_worker, generation);
    // All slots are emptied before the gate, so results that arrive while closing or unbound are
    // dropped there and do not linger.
    auto members = take_fresh(state.members_worker, generation);
    auto sent = take_fresh(state.send_worker, generation);

    // 4. Gate.
    if (!state.connected || closing || state.connection_generation != generation) {
        return;
    }

    // 5 to 7. Results.
    if (polled) {
        apply_poll(state, outcome_of<LiveInboxPollResult>(std::move(*polled)), now);
    }
    if (members) {
        apply_members_worker(state, std::move(*members));
    }
    // A send that finishes after its share has ended or begun stopping must not schedule a resend.
    if (sent && state.share && !state.share->stopping) {
        apply_send(state, outcome_of<LiveInvitationSendOutcome>(std::move(*sent)), now);
    }

    // 8, 9. Drive the share, then the poll.
    drive_share(state, reads, source_ready, now, os);
    // Runs after drive_share, which may have ended the share, because the poll interval depends on
    // whether one exists.
    start_poll(state, reads, now, os);
}

}  // namespace morvel
