/*
 * Turns the operator's live-sharing commands into changes of the one shared state and into workers
 * held in its slots. The commands that return a Result make their checks first and write to the
 * state only once nothing can fail, so a refusal leaves it as it was. The reset cancels what runs,
 * turns a share that was sent into a revocation and clears the rest; it must read the share before
 * clearing it. A revocation that finds no place in the stop slot waits in a list, which the retry
 * function works through a step per call until each entry has ended. Only those listed workers are
 * collected here; the four slots are just filled or cancelled.
 */
#include "app/collaboration/live/live_sharing_state.hpp"

#include <algorithm>
#include <set>
#include <utility>

namespace morvel {

namespace {

using Kind = ServiceError::Kind;

constexpr ServiceError kNoSecureRandomError =
    ServiceError::message("The operating system could not provide secure random bytes.");

// Eligibility is judged against the loaded members, so a list loaded for another project refuses
// the selection outright. The service's own, possibly lower, limit is not looked at here;
// start_live_share applies it afterwards with a different error.
bool selection_valid(const LiveSharingState& state, const LiveShareTarget& target,
                     const std::vector<ResourceId>& recipient_ids, std::string_view principal_id) {
    if (state.members_project_id != target.project_id || recipient_ids.empty() ||
        recipient_ids.size() > kLiveShareMaxRecipients) {
        return false;
    }
    // A repeated id shrinks the set: three ids with one given twice leave two entries against a
    // size of three, and the selection is refused.
    const std::set<ResourceId> distinct(recipient_ids.begin(), recipient_ids.end());
    return distinct.size() == recipient_ids.size() &&
           !find_ineligible_recipient(recipient_ids, principal_id, state.members,
                                      state.members_truncated);
}

// Only asks the worker to stop. The worker stays in its slot, which counts as taken until its
// result has been collected.
void raise_cancel(const std::optional<LiveSharingWorker>& worker) {
    if (worker && worker->cancel) {
        request_cancel(*worker->cancel);
    }
}

// The two refusals count as an end just like success, so the caller drops the entry without
// another try and without an error text.
bool ends_revocation(const LiveShareRevocationOutcome& outcome) {
    return outcome.ok() || outcome.error().kind == Kind::AccessDenied ||
           outcome.error().kind == Kind::Unavailable;
}

// A pending revocation keeps the token holder it was started with, which never changes: once
// the service no longer accepts that sign-in, no retry can succeed.
bool revocation_can_never_succeed(const LiveShareRevocationOutcome& outcome) {
    return !outcome.ok() && outcome.error().kind == Kind::SignInRequired;
}

// Starts a pending revocation's worker when it has an address and a holder.
bool start_pending_worker(PendingLiveShareRevocation& pending, const platform::OsSeam& os) {
    // The entry is left whole, so the caller only has to set a retry time and the missing part can
    // still be filled in before a later attempt.
    if (!pending.address || !pending.token) {
        return false;
    }
    // The address and token are copied, not moved, because the entry needs them again if this
    // attempt fails. The worker carries the entry's own generation, which may be older than the
    // current connection's.
    auto worker =
        spawn_live_sharing_worker(LiveSharingService{*pending.address, pending.token, os},
                                  pending.generation, LiveShareRevocation{pending.recording_id});
    if (!worker) {
        return false;
    }
    pending.worker = std::move(worker).value();
    return true;
}

// The text stays while a revocation is pending and goes with the last one.
void forget_revoked_text(LiveSharingState& state) {
    // The text itself is compared, so a different error shown in the meantime is not wiped when
    // the last revocation goes.
    if (state.pending_revocations.empty() && state.error_text == kLiveShareRevocationPendingText) {
        state.error_text.reset();
    }
}

}  // namespace

// Missing from a truncated list proves nothing, so then only the operator's own id disqualifies.
// With members A and B loaded, recipient C is ineligible if the list is complete and passes if it
// is truncated. An empty selection gives false, so callers must check for that themselves.
bool find_ineligible_recipient(const std::vector<ResourceId>& recipient_ids,
                               std::string_view principal_id,
                               const std::deque<StreamMember>& members, bool members_truncated) {
    return std::any_of(recipient_ids.begin(), recipient_ids.end(), [&](const ResourceId& id) {
        if (id == principal_id) {
            return true;
        }
        return !members_truncated &&
               std::none_of(members.begin(), members.end(),
                            [&](const StreamMember& member) { return member.principal_id == id; });
    });
}

// Starts no worker: it only records the share, unsent and with no next_action_at, which makes its
// first step due at once.
Result<void, ServiceError> start_live_share(const CollaborationReadState& reads,
                                            const LiveSharingAccount& account,
                                            LiveSharingState& state, LiveShareMonitor monitor,
                                            LiveShareTarget target,
                                            std::vector<ResourceId> recipient_ids,
                                            const platform::RandomFill& random) {
    if (!account.principal_id || !reads.sign_in_credential) {
        return err(ServiceError::of(Kind::SignInRequired));
    }
    // The reset drops the share but leaves the worker slots, so a send or stop worker can outlive
    // its share and has to be checked for separately.
    if (state.share || state.stop_worker || state.send_worker) {
        return err(ServiceError::of(Kind::StillFinishing));
    }
    // The smaller limit wins: a service limit of 10 gives 10, while 200 or none gives 50. With a
    // limit of 10, 12 recipients pass the selection check and get LiveShareLimit, whereas 51 are
    // already refused with the selection error.
    const std::uint64_t limit = std::min<std::uint64_t>(
        kLiveShareMaxRecipients,
        account.live_share_max_recipients.value_or(kLiveShareMaxRecipients));
    if (!selection_valid(state, target, recipient_ids, *account.principal_id)) {
        return err(kLiveShareSelectionError);
    }
    if (recipient_ids.size() > limit) {
        return err(ServiceError::of(Kind::LiveShareLimit));
    }
    // Both ids are drawn before the share is built, so a failure on the second one leaves no
    // half-made share behind.
    auto recording_id = new_resource_id(random);
    if (!recording_id) {
        return err(kNoSecureRandomError);
    }
    auto invitation_id = new_resource_id(random);
    if (!invitation_id) {
        return err(kNoSecureRandomError);
    }
    LiveShare share;
    share.monitor = std::move(monitor);
    share.target = std::move(target);
    share.recording_id = std::move(recording_id).value();
    share.invitation_id = std::move(invitation_id).value();
    share.recipient_ids = std::move(recipient_ids);
    state.share = std::move(share);
    state.status_text = std::string(kLiveSharePreparingText);
    state.error_text.reset();
    return {};
}

void request_live_sharing_stop(LiveSharingState& state) {
    // A repeated request returns here, so it cannot clear a next_action_at that was set after the
    // first one.
    if (!state.share || state.share->stopping) {
        return;
    }
    state.share->stopping = true;
    state.share->next_action_at.reset();
    state.status_text = std::string(kLiveShareStoppingText);
}

void set_live_sharing_error(LiveSharingState& state, const ServiceError& error) {
    state.error_text = format_service_error(error);
}

void set_live_sharing_error_text(LiveSharingState& state, std::string_view text) {
    state.error_text = std::string(text);
}

Result<void, ServiceError> start_stream_members_load(LiveSharingState& state,
                                                     const CollaborationReadState& reads,
                                                     const LiveSharingAccount& account,
                                                     std::string_view project_id, bool next_page,
                                                     const platform::OsSeam& os) {
    // Members pages and invitation answers share this slot, so either kind of work holds up the
    // other.
    if (state.members_worker) {
        return err(ServiceError::of(Kind::StillFinishing));
    }
    // A project that is not among the loaded ones gets the same AccessDenied as one the operator
    // cannot publish to.
    const bool publishable = std::any_of(
        reads.loaded_projects.begin(), reads.loaded_projects.end(),
        [&](const Project& project) { return project.id == project_id && project.can_publish; });
    if (!publishable) {
        return err(ServiceError::of(Kind::AccessDenied));
    }
    if (!account.principal_id || !reads.sign_in_credential) {
        return err(ServiceError::of(Kind::SignInRequired));
    }
    std::optional<ResourceId> after;
    // A further page is possible only for the project already loaded and while a cursor is left;
    // otherwise a page of one project could be added to another's list.
    if (next_page) {
        if (state.members_project_id != project_id || !state.members_next_after) {
            return err(ServiceError::of(Kind::Unavailable));
        }
        after = state.members_next_after;
    }
    auto service = live_sharing_service(reads, os);
    if (!service) {
        return err(std::move(service).error());
    }
    auto worker = spawn_live_sharing_worker(
        std::move(service).value(), reads.request_generation,
        StreamMembersRequest{ResourceId(project_id), *account.principal_id, after});
    if (!worker) {
        return err(std::move(worker).error());
    }
    state.members_worker = std::move(worker).value();
    // Clearing waits until the worker has started, so a failed start keeps the old list. Until the
    // first page arrives the new project has an empty list marked as complete, which makes
    // start_live_share refuse any selection for it.
    if (!next_page) {
        state.members.clear();
        state.members_project_id = ResourceId(project_id);
        state.members_truncated = false;
        state.members_next_after.reset();
    }
    state.error_text.reset();
    return {};
}

Result<void, ServiceError> start_live_invitation_response(LiveSharingState& state,
                                                          const CollaborationReadState& reads,
                                                          const LiveSharingAccount& account,
                                                          std::string_view invitation_id,
                                                          bool accept, const platform::OsSeam& os) {
    if (state.members_worker) {
        return err(ServiceError::of(Kind::StillFinishing));
    }
    if (!account.principal_id || !reads.sign_in_credential) {
        return err(ServiceError::of(Kind::SignInRequired));
    }
    // The recipient is compared too, so an invitation addressed to another principal cannot be
    // answered under the current sign-in.
    const auto found =
        std::find_if(state.received_invitations.begin(), state.received_invitations.end(),
                     [&](const LiveInvitation& invitation) {
                         return invitation.id == invitation_id &&
                                invitation.recipient_id == *account.principal_id;
                     });
    if (found == state.received_invitations.end()) {
        return err(ServiceError::of(Kind::Unavailable));
    }
    // The invitation was already accepted, so this only drops it from both places that hold it. No
    // service is built and no worker starts, and the members slot stays free.
    if (!accept && state.accepted_invitation && state.accepted_invitation->id == invitation_id) {
        state.accepted_invitation.reset();
        std::erase_if(state.received_invitations, [&](const LiveInvitation& invitation) {
            return invitation.id == invitation_id;
        });
        state.answering_invitation.reset();
        state.status_text = std::string(kLiveStreamDismissedText);
        state.error_text.reset();
        return {};
    }
    auto service = live_sharing_service(reads, os);
    if (!service) {
        return err(std::move(service).error());
    }
    // Copied out of the list because it is needed twice: the request takes one copy, and the state
    // keeps the other to know which invitation is being answered.
    LiveInvitation answered = *found;
    auto worker = spawn_live_sharing_worker(std::move(service).value(), reads.request_generation,
                                            LiveInvitationAnswer{answered, accept});
    if (!worker) {
        return err(std::move(worker).error());
    }
    state.members_worker = std::move(worker).value();
    state.answering_invitation = std::move(answered);
    state.error_text.reset();
    return {};
}

void start_live_share_revocation(LiveSharingState& state, const CollaborationReadState& reads,
                                 const platform::OsSeam& os) {
    // The stop worker is left out on purpose, since cancelling it could break off a revocation
    // already under way.
    raise_cancel(state.members_worker);
    raise_cancel(state.poll_worker);
    raise_cancel(state.send_worker);

    // An occupied stop slot is taken to mean that the revocation is already running, so no second
    // one is started.
    const bool sent = state.share && state.share->sent && !state.stop_worker;
    // The current address and sign-in may be used only while the generations agree. If the share
    // was connected under generation 4 and reads now carry 5, the branch below uses what was
    // stored with the send instead.
    if (sent && state.connected && state.connection_generation == reads.request_generation) {
        PendingLiveShareRevocation pending{
            state.share->recording_id, reads.service_address, reads.sign_in_credential,
            reads.request_generation,  std::nullopt,          std::nullopt};
        // On success only the worker moves to the stop slot and the rest of the entry is
        // discarded. On failure the same entry is kept with its retry time.
        if (start_pending_worker(pending, os)) {
            state.stop_worker = std::move(pending.worker);
        } else {
            // Teammates can still open a share that was never revoked: keep it to retry.
            pending.retry_at = os.clock->monotonic_now() + kLiveShareRevocationRetry;
            state.pending_revocations.push_back(std::move(pending));
        }
    } else if (sent && state.share->sent_address && state.share->sent_token) {
        // The connection changed under a sent share: revoke it with the address and holder
        // its invitations went out with, outside the slots of the new connection.
        PendingLiveShareRevocation pending{state.share->recording_id,
                                           state.share->sent_address,
                                           state.share->sent_token,
                                           state.connection_generation,
                                           std::nullopt,
                                           std::nullopt};
        if (!start_pending_worker(pending, os)) {
            pending.retry_at = os.clock->monotonic_now() + kLiveShareRevocationRetry;
        }
        // The entry is listed even when its worker has started, because the retry function is what
        // collects that worker. The pending text below therefore also shows while this first
        // attempt runs.
        state.pending_revocations.push_back(std::move(pending));
    }

    state.send_retry_text.reset();
    state.connected = false;
    state.members_project_id.reset();
    state.members.clear();
    state.members_truncated = false;
    state.members_next_after.reset();
    state.received_invitations.clear();
    state.answering_invitation.reset();
    state.accepted_stream.reset();
    state.accepted_invitation.reset();
    state.open_stream_invitation.reset();
    // Must come after both branches above, which copy the recording id, address and token out of
    // the share.
    state.share.reset();
    state.next_poll_at.reset();
    state.stream_ended = false;
    state.sign_in_expired = false;
    state.stream_retry_at.reset();
    state.status_text.reset();
    state.error_text.reset();
    state.inbox_text.reset();
    // Comes after error_text is cleared, or the warning would be lost. Entries left from earlier
    // resets raise it as well.
    if (!state.pending_revocations.empty()) {
        set_live_sharing_error_text(state, kLiveShareRevocationPendingText);
    }
}

void retry_pending_live_share_revocation(LiveSharingState& state,
                                         const CollaborationReadState& reads,
                                         platform::MonotonicTime now, const platform::OsSeam& os) {
    if (state.pending_revocations.empty()) {
        return;
    }
    bool abandoned = false;
    // Each entry takes at most one step per call: collect its worker, wait, or start a new one;
    // returning true drops it. A failure collected at 100 s sets retry_at to 105 s, so a call at
    // 102 s does nothing and one at 105 s starts the next attempt.
    std::erase_if(state.pending_revocations, [&](PendingLiveShareRevocation& pending) {
        if (pending.worker) {
            auto finished = collect_live_sharing_worker(*pending.worker);
            if (!finished) {
                return false;
            }
            // Emptied before the outcome is judged, so an entry that is kept reaches the start
            // step once its wait is over.
            pending.worker.reset();
            if (finished->ok()) {
                // A worker that failed as a whole, or delivered some other kind of result, says
                // nothing about the revocation and falls through to the retry.
                const auto* outcome = std::get_if<LiveShareRevocationOutcome>(&finished->value());
                if (outcome != nullptr && ends_revocation(*outcome)) {
                    return true;
                }
                if (outcome != nullptr && revocation_can_never_succeed(*outcome)) {
                    abandoned = true;
                    return true;
                }
            }
            pending.retry_at = now + kLiveShareRevocationRetry;
            return false;
        }
        if (pending.retry_at && now < *pending.retry_at) {
            return false;
        }
        // What the reset did not have, the same connection may have now.
        if (reads.request_generation == pending.generation) {
            // Only gaps are filled; a stored address or token is never replaced. Entries made for
            // a changed connection already hold both, so this concerns those the reset made on the
            // current one.
            if (!pending.address) {
                pending.address = reads.service_address;
            }
            if (!pending.token) {
                pending.token = reads.sign_in_credential;
            }
        }
        // After a successful start the old retry_at may stay, since it is not read while the entry
        // has a worker and is set anew if that attempt fails.
        if (!start_pending_worker(pending, os)) {
            pending.retry_at = now + kLiveShareRevocationRetry;
        }
        return false;
    });
    forget_revoked_text(state);
    // Replaces whatever error text is shown, even while other revocations are still pending.
    if (abandoned) {
        set_live_sharing_error_text(state, kLiveShareRevocationAbandonedText);
    }
}

// A cancelled worker still counts until its slot is emptied, so false means that nothing is left
// to collect.
bool live_sharing_workers_exist(const LiveSharingState& state) {
    return state.members_worker || state.poll_worker || state.send_worker || state.stop_worker ||
           std::any_of(state.pending_revocations.begin(), state.pending_revocations.end(),
                       [](const PendingLiveShareRevocation& pending) {
                           return pending.worker.has_value();
                       });
}

// Rebuilds the front of the received list, so references and iterators into that list, including
// an argument taken from it, must not be used after the call.
void remember_accepted_invitation(LiveSharingState& state, const LiveInvitation& invitation) {
    LiveInvitation kept = invitation;  // may be one of the entries removed below
    std::erase_if(state.received_invitations,
                  [&](const LiveInvitation& entry) { return entry.id == kept.id; });
    state.received_invitations.insert(state.received_invitations.begin(), kept);
    state.accepted_invitation = std::move(kept);
}

}  // namespace morvel
