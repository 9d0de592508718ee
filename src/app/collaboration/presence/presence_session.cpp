/*
 * Drives one view's collaboration state from its clocks, flags and failures.
 * advance_presence_session picks the next operation, start_or_report hands it to
 * start_presence_worker, and the handle kept in session.worker blocks further starts until
 * something outside these functions removes it. presence_wake_in mirrors the same deadlines
 * without changing anything, so a change to the timing of one belongs in the other too. Expiries
 * and failures go through expire_presentations and end_presence_failure, which first take state
 * away with stop_following or leave_collaboration and then report through
 * end_collaboration_notice. What the view must do is queued in session.effects, in order.
 */
#include "app/collaboration/presence/presence_session.hpp"

#include <chrono>
#include <limits>
#include <utility>

#include "app/collaboration/presence/presence_protocol.hpp"

namespace morvel {

namespace {

using PresenceKind = PresenceError::Kind;
using std::chrono::seconds;

// Asks for cancellation and leaves session.worker in place, so no other operation starts until
// that handle is removed.
void cancel_worker(PresenceSessionState& session) {
    if (session.worker && session.worker->cancel)
        request_cancel(*session.worker->cancel);
}

void start_or_report(PresenceSessionState& session, PresenceOperation operation) {
    // Read before the operation is moved into the call below; afterwards its alternative can no
    // longer be relied on.
    const bool refresh = std::holds_alternative<PresenceOperation::Refresh>(operation.value);
    if (auto started = start_presence_worker(session, std::move(operation)); !started) {
        // A renewal or poll that could not start failed as one: the next that succeeds ends it.
        if (refresh)
            session.refresh_error = started.error();
        end_collaboration_notice(session, started.error());
    }
}

bool at_least(platform::MonotonicTime now, platform::MonotonicTime since, seconds span) {
    return now - since >= span;
}

// Whether the lease or the own presentation expires within the early-renewal span of `wall`.
bool expiry_is_near(const PresenceSessionState& session, platform::WallTime wall) {
    // Without a usable wall clock no early renewal is made, and renewals follow the ten-second
    // monotonic interval alone.
    auto now = presence_unix_now(wall);
    if (!now)
        return false;
    // At second 100 the horizon is 110: an expiry of 110 counts as near, 111 does not. The lease
    // is dereferenced unchecked, so callers must test it first, as renewal_due and
    // presence_wake_in do.
    const std::uint64_t horizon = *now + kPresenceEarlyRenewalSeconds;
    if (horizon >= session.lease->expires_unix_seconds)
        return true;
    return session.presentation && horizon >= session.presentation->expires_unix_seconds;
}

// A lease with no recorded renewal is due at once. With the last one at 0 s, the next is due at 10
// s, or from 1 s on while an expiry is near. Intervals use the monotonic clock, so a wall clock
// that is set back does not stretch them.
bool renewal_due(const PresenceSessionState& session, platform::MonotonicTime now) {
    if (!session.lease)
        return false;
    if (!session.last_renewal_at)
        return true;
    if (at_least(now, *session.last_renewal_at, seconds(kPresenceRenewalSeconds)))
        return true;
    return at_least(now, *session.last_renewal_at, seconds(kPresencePollSeconds)) &&
           expiry_is_near(session, session.os.clock->wall_now());
}

using std::chrono::nanoseconds;

// Keeps the sooner of two times left; one already due is the frame's that just ran.
void keep_sooner(std::optional<nanoseconds>& soonest, nanoseconds left) {
    if (left > nanoseconds(0) && (!soonest || left < *soonest))
        soonest = left;
}

// From the wall clock's `now` to the whole second `unix_seconds`; nothing beyond the clock's
// range.
std::optional<nanoseconds> until_unix(platform::WallTime now, std::uint64_t unix_seconds) {
    // The largest whole second that nanoseconds can hold, 9,223,372,036 with a 64-bit count;
    // beyond it the conversion below would overflow. The subtraction also relies on `now` not
    // lying before 1970, which presence_wake_in checks before calling.
    constexpr auto kLimit =
        static_cast<std::uint64_t>(std::chrono::duration_cast<seconds>(nanoseconds::max()).count());
    if (unix_seconds >= kLimit)
        return std::nullopt;
    return nanoseconds(seconds(static_cast<seconds::rep>(unix_seconds))) - now.time_since_epoch();
}

// The filter and the 1-based record to look up: the followed presenter's, or the personal
// location that was just restored.
struct WantedLocation {
    PresenterFilterKey filter;
    std::optional<std::uint64_t> record_sequence;
};

// Following takes precedence: while it lasts without a known presenter nothing is wanted, even if
// a restored location is waiting. A result with an empty record_sequence is still a lookup, for
// the filter with no particular record.
std::optional<WantedLocation> wanted_location(const PresenceSessionState& session) {
    if (session.follow) {
        if (!session.presenter)
            return std::nullopt;
        WantedLocation wanted{presenter_filter_key(session.presenter->filters), std::nullopt};
        if (session.presenter->anchor)
            wanted.record_sequence = session.presenter->anchor->record_sequence;
        return wanted;
    }
    if (!session.restored_personal_location)
        return std::nullopt;
    const PersonalLocation& place = *session.restored_personal_location;
    WantedLocation wanted{{place.search_text, place.levels}, std::nullopt};
    // Selections count from 0 and records from 1, so selection 0 asks for record 1. The maximum
    // value would wrap to 0 and is therefore looked up without a record.
    if (place.selection && *place.selection < std::numeric_limits<std::uint64_t>::max())
        wanted.record_sequence = *place.selection + 1;
    return wanted;
}

bool snapshot_has_filter(const LoadedFilterResult& snapshot, const PresenterFilterKey& filter) {
    return PresenterFilterKey{snapshot.search_text, snapshot.levels} == filter;
}

}  // namespace

void advance_presence_session(PresenceSessionState& session) {
    if (session.worker || !session.view_link)
        return;
    if (session.leave_pending) {
        // Cleared before the start, so a release whose worker cannot start is reported once and
        // not tried again in the next frame.
        session.leave_pending = false;
        if (session.lease) {
            start_or_report(session, {PresenceOperation::ReleaseLease{*session.lease}});
            return;
        }
        // With no lease there is nothing to release. This clears the lease, following and the
        // restored location, so the steps below find nothing to start.
        leave_collaboration(session, false);
    }
    if (session.stop_presenting_pending) {
        session.stop_presenting_pending = false;
        if (session.presentation) {
            start_or_report(session, {PresenceOperation::ReleasePresenter{*session.presentation}});
            return;
        }
    }
    const auto now = session.os.clock->monotonic_now();
    if (renewal_due(session, now)) {
        // Stamped before the start, so a failed start waits out the interval instead of repeating
        // every frame. A renewal also counts as a request, which puts the next poll a second
        // later.
        session.last_renewal_at = now;
        session.last_request_at = now;
        start_or_report(session,
                        {PresenceOperation::Refresh{*session.lease, session.presentation, true}});
        return;
    }
    if (auto wanted = wanted_location(session)) {
        const SharedFilterResult& snapshot = session.filtered_snapshot;
        // One lookup per snapshot, and only once the snapshot was made with the wanted filter.
        // Resetting located_snapshot, as stop_following does, lets the same snapshot be searched
        // again for the restored location.
        if (snapshot && snapshot != session.located_snapshot &&
            snapshot_has_filter(*snapshot, wanted->filter)) {
            session.located_snapshot = snapshot;
            start_or_report(session,
                            {PresenceOperation::Locate{wanted->record_sequence,
                                                       std::move(wanted->filter), snapshot}});
            return;
        }
    }
    // Lookups do not stamp last_request_at, so they do not push the next poll back.
    if (session.last_request_at &&
        !at_least(now, *session.last_request_at, seconds(kPresencePollSeconds)))
        return;
    if (session.lease) {
        session.last_request_at = now;
        start_or_report(session,
                        {PresenceOperation::Refresh{*session.lease, session.presentation, false}});
    }
}

std::optional<std::chrono::nanoseconds> presence_wake_in(const PresenceSessionState& session,
                                                         platform::MonotonicTime now,
                                                         platform::WallTime wall) {
    std::optional<nanoseconds> soonest;
    if (!session.view_link)
        return soonest;
    // The expiries end the lease or the presentations in any frame, a worker running or not.
    if (wall.time_since_epoch().count() >= 0) {
        const auto ends_at = [&](std::uint64_t unix_seconds) {
            // For an expiry of 200 at wall time 198.25 this gives 1.75 s, the moment at which the
            // `<=` test in expire_presentations first holds.
            if (auto left = until_unix(wall, unix_seconds))
                keep_sooner(soonest, *left);
        };
        if (session.lease)
            ends_at(session.lease->expires_unix_seconds);
        if (session.presentation)
            ends_at(session.presentation->expires_unix_seconds);
        if (session.presenter)
            ends_at(session.presenter->expires_unix_seconds);
    }
    // Renewals and polls start only between workers; the end of a worker wakes the window.
    if (!session.lease || session.worker)
        return soonest;
    if (session.last_renewal_at) {
        keep_sooner(soonest, *session.last_renewal_at + seconds(kPresenceRenewalSeconds) - now);
        if (expiry_is_near(session, wall))
            keep_sooner(soonest, *session.last_renewal_at + seconds(kPresencePollSeconds) - now);
    }
    // The poll, at most a second away, also finds an expiry near once it is.
    if (session.last_request_at)
        keep_sooner(soonest, *session.last_request_at + seconds(kPresencePollSeconds) - now);
    return soonest;
}

Result<void, PresenceError> start_presence_worker(PresenceSessionState& session,
                                                  PresenceOperation operation) {
    if (session.worker)
        return err(PresenceError::service(ServiceError::of(ServiceError::Kind::StillFinishing)));
    if (!session.view_link)
        return err(PresenceError::message(kPresenceViewExpiredText));
    // The three kinds are read before the operation is moved into the starter; they label the new
    // worker below.
    const bool lookup = std::holds_alternative<PresenceOperation::Locate>(operation.value);
    const bool acquisition =
        std::holds_alternative<PresenceOperation::AcquirePresenter>(operation.value);
    const bool refresh = std::holds_alternative<PresenceOperation::Refresh>(operation.value);
    auto started = session.starter
                       ? session.starter(session.view_link, std::move(operation))
                       : start_presence_worker(session.view_link, std::move(operation), session.os);
    if (!started)
        return err(std::move(started).error());
    session.worker = std::move(started).value();
    if (lookup)
        session.worker->navigation_token = session.navigation_token;
    session.worker->acquires_presenter = acquisition;
    session.worker->refreshes = refresh;
    return {};
}

void expire_presentations(PresenceSessionState& session) {
    auto now = presence_unix_now(*session.os.clock);
    if (!now)
        return;
    const bool presenter_expired =
        session.presenter && session.presenter->expires_unix_seconds <= *now;
    const bool presentation_expired =
        session.presentation && session.presentation->expires_unix_seconds <= *now;
    // Either expiry ends both the presentation and the presenter, while the lease stays. Because
    // both are reset below, the next call returns here and the expiry is reported once.
    if (!presenter_expired && !presentation_expired)
        return;
    cancel_worker(session);
    session.presentation.reset();
    session.presenter.reset();
    session.pending_acquisition_id.reset();
    stop_following(session);
    session.navigation_target.reset();
    session.located_snapshot.reset();
    session.location_status.reset();
    end_collaboration_notice(session, PresenceError::of(PresenceKind::PresentationExpired));
}

void stop_following(PresenceSessionState& session) {
    if (!session.follow)
        return;
    // Taken out before the reset; the location is then copied into the session first and moved
    // into the effect last, since it is needed twice.
    FollowState follow = std::move(*session.follow);
    session.follow.reset();
    session.navigation_token = new_navigation_token();
    session.restored_personal_location = follow.personal_location;
    session.located_snapshot.reset();
    session.navigation_target.reset();
    if (session.view_link) {
        session.effects.push_back({session.view_link, PresenceEffect::RestorePersonalLocation{
                                                          std::move(follow.personal_location)}});
    }
}

void leave_collaboration(PresenceSessionState& session, bool restore) {
    if (restore) {
        stop_following(session);
    } else {
        // Dropped directly rather than through stop_following, so no restore request is queued and
        // no location is left to look up.
        session.follow.reset();
        session.restored_personal_location.reset();
    }
    session.lease.reset();
    session.participants.clear();
    session.presenter.reset();
    session.presentation.reset();
    session.pending_acquisition_id.reset();
    session.presentation_failed = false;
    session.can_present = false;
    session.last_request_at.reset();
    session.last_renewal_at.reset();
    session.leave_pending = false;
    session.stop_presenting_pending = false;
}

// While the cancelled worker's handle remains, start_presence_worker answers StillFinishing even
// if a new link has been set.
void reset_presence_state(PresenceSessionState& session) {
    cancel_worker(session);
    // The lease and all that depends on it, following ended without giving anything back.
    leave_collaboration(session, false);
    session.view_link.reset();
    session.filtered_snapshot.reset();
    session.located_snapshot.reset();
    session.navigation_target.reset();
    session.location_status.reset();
    session.last_error.reset();
    session.refresh_error.reset();
    session.notice.reset();
    session.effects.clear();
}

std::optional<std::string_view> collaboration_ended_notice(const PresenceError& error) {
    switch (error.tag()) {
        case static_cast<std::uint16_t>(PresenceKind::LeaseEnded):
            return kLeaseEndedNotice;
        case static_cast<std::uint16_t>(PresenceKind::PresenterChanged):
            return kFollowStoppedNotice;
        case static_cast<std::uint16_t>(PresenceKind::PresentationExpired):
            return kPresentationExpiredNotice;
        default:
            return std::nullopt;
    }
}

void end_collaboration_notice(PresenceSessionState& session, const PresenceError& error) {
    session.last_error = error;
    // An error without a short notice leaves the previous notice standing.
    if (const auto notice = collaboration_ended_notice(error))
        session.notice = std::string(*notice);
    if (session.view_link)
        session.effects.push_back({session.view_link, PresenceEffect::Notice{error}});
}

void end_presence_failure(PresenceSessionState& session, const PresenceError& error) {
    // Service and presence kinds share one range of tags. Both appear as cases here, so two kinds
    // with the same number would not compile.
    switch (error.tag()) {
        case static_cast<std::uint16_t>(ServiceError::Kind::SignInRequired):
        case static_cast<std::uint16_t>(ServiceError::Kind::AccessDenied):
        case static_cast<std::uint16_t>(ServiceError::Kind::Unavailable):
            // Access to the recording is gone, so the view gets no request to restore its
            // location.
            leave_collaboration(session, false);
            break;
        case static_cast<std::uint16_t>(ServiceError::Kind::Conflict):
        case static_cast<std::uint16_t>(PresenceKind::PresentPermissionMissing):
        case static_cast<std::uint16_t>(PresenceKind::PresenterChanged):
            // The lease and the participants stay: losing the presenter role or the followed
            // presenter does not end the collaboration.
            session.presentation.reset();
            session.pending_acquisition_id.reset();
            stop_following(session);
            break;
        case static_cast<std::uint16_t>(PresenceKind::LeaseEnded):
            leave_collaboration(session, true);
            break;
        case static_cast<std::uint16_t>(PresenceKind::Message):
            // Unlike the case above, pending_acquisition_id is kept.
            session.presentation.reset();
            stop_following(session);
            break;
        default:
            break;
    }
    // Reported last, so a restore request queued by stop_following reaches the effects before the
    // notice.
    end_collaboration_notice(session, error);
}

}  // namespace morvel
