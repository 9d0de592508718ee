/*
 * Moves one presence session through joining, presenting, following and locating. A command is
 * checked against the session and either changes it at once or starts its one worker; when that
 * worker has finished, its answer is collected and written into the same session. While a worker
 * runs, commands that need a new one are refused, but leaving and stopping a presentation cancel
 * it and leave a pending flag. Changes of a followed presenter renew the navigation token, which
 * makes answers located for an earlier position unusable.
 */
#include "app/collaboration/presence/presence_commands.hpp"

#include <limits>
#include <utility>

#include "app/collaboration/recording_metadata.hpp"

namespace morvel {

namespace {

using PresenceKind = PresenceError::Kind;
using SK = ServiceError::Kind;

PresenceError still_finishing() {
    return PresenceError::service(ServiceError::of(SK::StillFinishing));
}

// A start whose operation runs clears the notice.
Result<void, PresenceError> start_clearing_notice(PresenceSessionState& session,
                                                  PresenceOperation operation) {
    auto started = start_presence_worker(session, std::move(operation));
    if (started)
        session.notice.reset();
    return started;
}

// Needs `session.presenter` to be set, which the FollowPresenter command checks before it calls
// this. The follow is tied to the present fence id, so it ends when another presentation takes
// over.
void start_following(PresenceSessionState& session, PersonalLocation location) {
    session.follow = FollowState{std::move(location), std::nullopt, session.presenter->fence_id};
    session.notice.reset();
    session.navigation_token = new_navigation_token();
    session.restored_personal_location.reset();
    session.located_snapshot.reset();
    session.location_status = LocateOutcome{LocateOutcome::FiltersDiffer{}};
    // No last revision is recorded yet, so the presenter's present state counts as new: at
    // revision 5 its filter is queued at once and 5 becomes the last revision seen.
    apply_presenter_update(session);
    session.last_error.reset();
}

// Every check comes before the worker starts, so a refused publish leaves the presentation as it
// was. A started one does not change it here either; the new state arrives with the
// PresentationUpdated reply.
Result<void, PresenceError> publish(PresenceSessionState& session, const PresenceViewIdentity& view,
                                    PresenceCommand::PublishLocation command) {
    if (session.worker)
        return err(still_finishing());
    auto update = publish_presenter_location(session, view, command.selected, command.filter);
    if (!update)
        return err(std::move(update).error());
    if (!same_presence_view_link(update.value().link, session.view_link))
        return err(PresenceError::message(kPresenceSelectionExpiredText));
    if (!session.lease)
        return err(PresenceError::of(PresenceKind::LeaseEnded));
    if (!session.presentation)
        return err(PresenceError::of(PresenceKind::PresenterChanged));
    return start_clearing_notice(
        session, {PresenceOperation::UpdatePresentation{
                     *session.lease, *session.presentation, std::move(update.value().filter),
                     std::move(update.value().selected.record)}});
}

// Timed out, unreachable, worker stopped, or a server-side HTTP failure: worth repeating
// under the same identifier.
bool is_transient(const PresenceError& error) {
    // Errors that are not service errors, such as a refusal by the session's own checks, are not
    // transient. Of the HTTP statuses, 503 is and 404 is not.
    const auto* service = std::get_if<ServiceError>(&error.value);
    if (!service)
        return false;
    switch (service->kind) {
        case SK::TimedOut:
        case SK::Unreachable:
        case SK::WorkerStopped:
            return true;
        case SK::HttpStatus:
            return service->status >= 500 && service->status <= 599;
        default:
            return false;
    }
}

// A refresh that succeeded ends what the last error says when that was a refresh's own
// failure, or another presentation being active and the snapshot shows nobody presenting.
void drop_ended_error(PresenceSessionState& session, const PresenceSnapshot& snapshot) {
    // This is a reference, so both conditions below are worked out before the reset empties it.
    const std::optional<PresenceError>& shown = session.last_error;
    const bool refresh_failure = shown && shown == session.refresh_error;
    const bool presentation_ended =
        shown && !snapshot.presenter &&
        shown->tag() == static_cast<std::uint16_t>(PresenceKind::AnotherPresentationActive);
    if (refresh_failure || presentation_ended)
        session.last_error.reset();
    session.refresh_error.reset();
}

// The new lease, participants and presenter are stored first because the checks that follow judge
// the session's own presentation, and then its follow, against the new presenter.
void apply_snapshot(PresenceSessionState& session, PresenceSnapshot snapshot) {
    session.can_present = snapshot.can_present;
    session.lease = std::move(snapshot.lease);
    session.participants = std::move(snapshot.participants);
    session.presenter = std::move(snapshot.presenter);
    if (session.presentation) {
        // The presentation survives only under the same fence id and at a revision no lower than
        // the one held. Holding revision 4, a snapshot at 5 is adopted, while one at 3, or one
        // with another fence id, ends the presentation.
        const bool confirmed = session.can_present && session.presenter &&
                               session.presenter->fence_id == session.presentation->fence_id &&
                               session.presenter->revision >= session.presentation->revision;
        if (confirmed) {
            session.presentation = session.presenter;
        } else {
            session.presentation.reset();
            // The kept acquisition id goes too, so the next attempt to present does not reuse it.
            session.pending_acquisition_id.reset();
            end_collaboration_notice(session, PresenceError::of(PresenceKind::PresenterChanged));
        }
    }
    if (session.follow) {
        // Only a missing presenter is handled here; a presenter with another fence id ends the
        // follow inside apply_presenter_update.
        if (!session.presenter) {
            stop_following(session);
            end_collaboration_notice(session, PresenceError::of(PresenceKind::PresenterChanged));
        } else {
            apply_presenter_update(session);
        }
    }
    session.last_request_at = session.os.clock->monotonic_now();
}

Result<void, PresenceError> apply_location(PresenceSessionState& session, LocateOutcome outcome) {
    if (auto* found = std::get_if<LocateOutcome::Found>(&outcome.value)) {
        // At the largest value the counter would wrap to 0 and repeat old numbers, so the
        // navigation is refused before anything in the session has changed.
        if (session.navigation_counter == std::numeric_limits<std::uint64_t>::max())
            return err(PresenceError::message(kPresenceNavigationExhaustedText));
        // Each target gets a number of its own, so finding the same position twice, say as numbers
        // 3 and 4, still gives two distinct targets.
        ++session.navigation_counter;
        session.navigation_target =
            NavigationTarget{found->snapshot, session.navigation_counter, found->position};
    } else {
        session.navigation_target.reset();
    }
    // Without a follow the search was for the personal location. A miss is told through a notice,
    // and the stored location is dropped whatever the outcome, so it is not looked for again.
    // During a follow only the status below tells of a miss.
    if (!session.follow) {
        if (std::holds_alternative<LocateOutcome::NotLoaded>(outcome.value))
            session.notice = kPersonalLocationNotLoadedNotice;
        else if (std::holds_alternative<LocateOutcome::FilteredOut>(outcome.value))
            session.notice = kPersonalLocationFilteredOutNotice;
        session.restored_personal_location.reset();
    }
    // Moved last, because `found` points into `outcome`.
    session.location_status = std::move(outcome);
    return {};
}

// A view without a recording, or one not authorized, matches no link, even when the view ids
// agree.
bool same_view_as_link(const PresenceViewIdentity& view, const PresenceViewLink& link) {
    return view.view_id == link.view_id && view.recording_id &&
           *view.recording_id == link.recording.id && view.authorized &&
           recording_metadata_equals(view.recording, link.recording);
}

// The id and the window must be present as well as equal, since two empty optionals compare equal
// and would make two unloaded views pass as the same.
bool same_view(const PresenceViewIdentity& a, const PresenceViewIdentity& b) {
    return a.view_id == b.view_id && a.recording_id && a.recording_id == b.recording_id &&
           a.loaded_window && a.loaded_window == b.loaded_window &&
           recording_metadata_equals(a.recording, b.recording);
}

}  // namespace

// A refusal is returned, not written to `last_error`, which is only cleared here. Success for a
// command that starts a worker means just that it was started; the service's answer comes later
// through collect_presence_worker.
Result<void, PresenceError> apply_presence_command(PresenceSessionState& session,
                                                   const PresenceViewIdentity& view,
                                                   PresenceCommand command) {
    // The operator's next presence command ends what the last error said; a refusal of this
    // one becomes the error in its place, the operator's own, which a poll that succeeds
    // afterwards leaves standing even when it reads as the poll's failure did.
    session.last_error.reset();
    session.refresh_error.reset();
    return std::visit(
        [&](auto& cmd) -> Result<void, PresenceError> {
            using C = std::decay_t<decltype(cmd)>;
            if constexpr (std::is_same_v<C, PresenceCommand::JoinCollaboration>) {
                if (session.worker)
                    return err(still_finishing());
                if (session.lease)
                    return err(PresenceError::message(kPresenceAlreadyJoinedText));
                return start_clearing_notice(session,
                                             {PresenceOperation::Join{session.client_instance_id}});
            } else if constexpr (std::is_same_v<C, PresenceCommand::LeaveCollaboration>) {
                // Following is local to the session, so it ends at once, even when the rest of the
                // leave has to wait for a running worker.
                stop_following(session);
                if (session.worker) {
                    request_cancel(*session.worker->cancel);
                    session.leave_pending = true;
                    // Leaving covers an earlier wish to stop presenting, so that one is withdrawn.
                    session.stop_presenting_pending = false;
                    return {};
                }
                if (session.lease)
                    return start_presence_worker(session,
                                                 {PresenceOperation::ReleaseLease{*session.lease}});
                // Without a lease there is nothing to release at the service, so the session
                // leaves without a worker.
                leave_collaboration(session, false);
                return {};
            } else if constexpr (std::is_same_v<C, PresenceCommand::StartPresenting>) {
                if (session.worker)
                    return err(still_finishing());
                if (!session.lease)
                    return err(PresenceError::message(kPresenceJoinBeforePresentingText));
                if (session.presentation)
                    return err(PresenceError::message(kPresenceAlreadyPresentingText));
                // Presenting and following exclude each other; FollowPresenter makes the opposite
                // check.
                if (session.follow)
                    return err(PresenceError::message(kPresenceLeaveFollowFirstText));
                // The pending acquisition id is empty on a first attempt and set after a transient
                // failure, so a retry goes out under the same identifier.
                auto started = start_clearing_notice(
                    session, {PresenceOperation::AcquirePresenter{*session.lease,
                                                                  session.pending_acquisition_id}});
                // An attempt whose worker never started failed as much as a refused one.
                if (!started)
                    session.presentation_failed = true;
                return started;
            } else if constexpr (std::is_same_v<C, PresenceCommand::StopPresenting>) {
                if (session.worker) {
                    request_cancel(*session.worker->cancel);
                    session.stop_presenting_pending = true;
                    return {};
                }
                // With neither a worker nor a presentation there is nothing to stop, and the
                // command succeeds without effect.
                if (session.presentation)
                    return start_presence_worker(
                        session, {PresenceOperation::ReleasePresenter{*session.presentation}});
                return {};
            } else if constexpr (std::is_same_v<C, PresenceCommand::FollowPresenter>) {
                if (session.follow)
                    return err(PresenceError::message(kPresenceAlreadyFollowingText));
                if (session.presentation)
                    return err(PresenceError::message(kPresenceStopPresentingFirstText));
                if (!session.lease)
                    return err(PresenceError::message(kPresenceJoinBeforeFollowingText));
                // start_following reads the presenter's fence id without a check of its own, so
                // this one must come first.
                if (!session.presenter)
                    return err(PresenceError::message(kPresenceNoPresenterText));
                start_following(session, std::move(cmd.location));
                return {};
            } else if constexpr (std::is_same_v<C, PresenceCommand::LeaveFollow>) {
                session.notice.reset();
                stop_following(session);
                return {};
            } else {
                return publish(session, view, std::move(cmd));
            }
        },
        command.value);
}

Result<void, PresenceError> apply_presence_result(PresenceSessionState& session,
                                                  PresenceReply reply) {
    return std::visit(
        [&](auto& r) -> Result<void, PresenceError> {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, PresenceReply::Joined>) {
                // Stored before the result is looked at, so the id is kept even when the join
                // failed and the next Join sends it again.
                session.client_instance_id = std::move(r.client_instance_id);
                if (!r.result)
                    return err(std::move(r.result).error());
                session.last_error.reset();
                apply_snapshot(session, std::move(r.result).value());
                // Joining and acquiring the presentation set the renewal time; a plain refresh
                // sets only `last_request_at`.
                session.last_renewal_at = session.os.clock->monotonic_now();
                return {};
            } else if constexpr (std::is_same_v<R, PresenceReply::Refreshed>) {
                // Must come before apply_snapshot, which takes the snapshot by move. Unlike the
                // replies that clear `last_error` outright, a refresh clears it only in the cases
                // drop_ended_error names.
                drop_ended_error(session, r.snapshot);
                apply_snapshot(session, std::move(r.snapshot));
                return {};
            } else if constexpr (std::is_same_v<R, PresenceReply::PresenterAcquired>) {
                session.presentation_failed = !r.result;
                if (!r.result) {
                    // After a timeout or a 503 the service may or may not have acted, so the
                    // identifier is kept for the retry. Any other failure drops it, and the next
                    // attempt starts without one.
                    if (is_transient(r.result.error()))
                        session.pending_acquisition_id = std::move(r.acquisition_id);
                    else
                        session.pending_acquisition_id.reset();
                    return err(std::move(r.result).error());
                }
                session.pending_acquisition_id.reset();
                session.last_error.reset();
                // Copied into `presentation` first and moved into `presenter` second; the other
                // order would copy a value already moved from.
                session.presentation = r.result.value();
                session.presenter = std::move(r.result).value();
                session.last_renewal_at = session.os.clock->monotonic_now();
                return {};
            } else if constexpr (std::is_same_v<R, PresenceReply::PresentationUpdated>) {
                session.last_error.reset();
                session.presentation = r.presenter;
                session.presenter = std::move(r.presenter);
                return {};
            } else if constexpr (std::is_same_v<R, PresenceReply::PresenterReleased>) {
                session.last_error.reset();
                session.presentation.reset();
                session.presenter.reset();
                session.pending_acquisition_id.reset();
                return {};
            } else if constexpr (std::is_same_v<R, PresenceReply::LeaseReleased>) {
                session.last_error.reset();
                leave_collaboration(session, true);
                return {};
            } else {
                return apply_location(session, std::move(r.outcome));
            }
        },
        reply.value);
}

// An empty return has three causes: the worker is still running, its answer was discarded, or it
// was applied without an error. An error is handed to the caller and not stored in `last_error`
// here.
std::optional<PresenceError> collect_presence_worker(PresenceSessionState& session,
                                                     bool link_current) {
    if (!session.worker || !session.worker->thread.is_finished())
        return std::nullopt;
    // The worker leaves the session before its answer is judged, so even a discarded answer frees
    // the place for the next worker.
    PresenceWorker worker = std::move(*session.worker);
    session.worker.reset();
    // An answer counts only for the view link it was asked under and only if nobody cancelled it.
    // A worker with a navigation token must also match the session's: one started under token A is
    // dropped once the presenter's move has set token B. Workers without a token skip that test.
    const bool usable =
        link_current && same_presence_view_link(worker.link, session.view_link) &&
        !is_cancelled(*worker.cancel) &&
        (!worker.navigation_token || worker.navigation_token == session.navigation_token);
    if (!usable)
        return std::nullopt;
    PresenceAnswer answer;
    // An attempt to present that ends before the service answered it (no client, no
    // acquisition id, no answer at all) failed too: its button offers the retry.
    if (worker.reply.try_recv(answer) != RecvStatus::Received)
        answer = PresenceError::service(ServiceError::of(SK::WorkerStopped));
    if (auto* error = std::get_if<PresenceError>(&answer)) {
        // Joined with the old value, so the failure of some other worker does not clear an earlier
        // failed attempt to present.
        session.presentation_failed = session.presentation_failed || worker.acquires_presenter;
        // Kept as a copy so that drop_ended_error can recognise this failure once a later refresh
        // succeeds.
        if (worker.refreshes)
            session.refresh_error = *error;
        return std::move(*error);
    }
    if (auto applied = apply_presence_result(session, std::move(std::get<PresenceReply>(answer)));
        !applied)
        return std::move(applied).error();
    return std::nullopt;
}

// Brings a follow up to the presenter's current state, and does nothing unless there is both a
// follow and a presenter. Calling it again with an unchanged presenter has no effect.
void apply_presenter_update(PresenceSessionState& session) {
    if (!session.follow || !session.presenter)
        return;
    const Presenter& presenter = *session.presenter;
    if (presenter.fence_id != session.follow->fence_id) {
        stop_following(session);
        end_collaboration_notice(session, PresenceError::of(PresenceKind::PresenterChanged));
        return;
    }
    // With 7 as the last revision, 6 ends the follow with a notice, 7 returns without a change,
    // and 8 goes on to the steps below.
    if (session.follow->last_revision) {
        if (presenter.revision < *session.follow->last_revision) {
            stop_following(session);
            end_collaboration_notice(session,
                                     PresenceError::message(kPresenceRevisionBackwardsText));
            return;
        }
        if (presenter.revision == *session.follow->last_revision)
            return;
    }
    // The new token makes any locate still running for the older revision unusable when it is
    // collected.
    session.navigation_token = new_navigation_token();
    session.follow->last_revision = presenter.revision;
    session.located_snapshot.reset();
    session.navigation_target.reset();
    session.location_status = LocateOutcome{LocateOutcome::FiltersDiffer{}};
    // The filter is queued together with its link, not applied here. Without a link the revision
    // still counts as seen, so the same revision queues no filter later.
    if (session.view_link) {
        PresenterFilterKey key = presenter_filter_key(presenter.filters);
        session.effects.push_back({session.view_link, PresenceEffect::ApplyPresenterFilter{
                                                          std::move(key.search_text), key.levels}});
    }
}

// Only checks and packs the update; the session is const and nothing is sent. Presenting without
// following is required, and the view must still be the linked one.
Result<PresenterLocationUpdate, PresenceError> publish_presenter_location(
    const PresenceSessionState& session, const PresenceViewIdentity& view,
    const SelectedRecordContext& selected, const PresenterFilterKey& filter) {
    if (!session.view_link || !same_view_as_link(view, *session.view_link))
        return err(PresenceError::message(kPresenceViewExpiredText));
    if (!session.presentation || session.follow)
        return err(PresenceError::message(kPresenceStartPresentingFirstText));
    // Compares the loaded window too, so a record selected before the window changed is refused.
    if (!same_view(selected.view, view))
        return err(PresenceError::message(kPresenceRecordOtherViewText));
    // Built only to learn whether the filter is acceptable; the result is thrown away and the key
    // itself goes into the update.
    if (auto built = build_presenter_filters(filter); !built)
        return err(std::move(built).error());
    return PresenterLocationUpdate{filter, session.view_link, selected};
}

}  // namespace morvel
