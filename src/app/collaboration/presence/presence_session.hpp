// The presence session of the open remote view: the lease it holds, its own presentation or
// the presenter it follows, the timers that renew the lease and poll the service, and the
// requests it queues for the view. It never talks to the service itself: each step runs as
// one presence operation on its own worker, at most one at a time. GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/collaboration/presence/presence_operations.hpp"
#include "app/collaboration/presence/presence_worker.hpp"
#include "app/collaboration/presence_error.hpp"
#include "app/wire/presence/presence_records.hpp"
#include "domain/log/log_level.hpp"
#include "platform/clock.hpp"
#include "platform/os_seam.hpp"

namespace morvel {

inline constexpr char kLeaseEndedNotice[] =
    "Collaboration lease ended \u00b7 Join explicitly to reconnect";
inline constexpr char kFollowStoppedNotice[] = "Follow stopped \u00b7 Presenter changed or ended";
inline constexpr char kPresentationExpiredNotice[] =
    "Presentation expired \u00b7 Present or follow again explicitly";

// The short notice that `error` leaves when it ends a collaboration: a lease that ended, a
// presenter who changed or ended, a presentation that expired; none for any other failure.
std::optional<std::string_view> collaboration_ended_notice(const PresenceError& error);

// Renewal every 10 seconds, or from 1 second on when an expiry is 10 seconds away or less;
// a poll at most once a second.
inline constexpr std::uint64_t kPresenceRenewalSeconds = 10;
inline constexpr std::uint64_t kPresenceEarlyRenewalSeconds = 10;
inline constexpr std::uint64_t kPresencePollSeconds = 1;

// The view's own place, copied as it is when following begins.
struct PersonalLocation {
    std::optional<std::uint64_t> selection;  // 0-based record sequence of the selected record
    std::string search_text;
    LogLevelSet levels = LogLevelSet::all();
    bool selection_flag = false;
    bool incoming_records_enabled = true;  // the view kept reading newly committed pages

    friend bool operator==(const PersonalLocation&, const PersonalLocation&) = default;
};

struct FollowState {
    PersonalLocation personal_location;
    std::optional<std::uint64_t> last_revision;  // the presenter revision last applied
    ResourceId fence_id;                         // the presentation being followed
};

// Requests to the remote view, each for the view of its link.
struct PresenceEffect {
    struct ApplyPresenterFilter {
        std::string search_text;
        LogLevelSet levels;
    };
    struct RestorePersonalLocation {
        PersonalLocation location;
    };
    struct Notice {
        PresenceError error;
    };

    SharedPresenceViewLink link;
    std::variant<ApplyPresenterFilter, RestorePersonalLocation, Notice> value;
};

// The record last found for the view to show.
struct NavigationTarget {
    SharedFilterResult snapshot;
    std::uint64_t navigation_id = 0;
    std::size_t position = 0;  // among the snapshot's filtered rows
};

struct PresenceSessionState {
    SharedPresenceViewLink view_link;
    std::optional<Lease> lease;  // present exactly while joined
    std::vector<Lease> participants;
    std::optional<Presenter> presenter;     // anyone's, as last reported
    std::optional<Presenter> presentation;  // this view's own
    bool can_present = false;
    std::optional<FollowState> follow;
    std::optional<PersonalLocation> restored_personal_location;  // still to be found
    std::optional<ResourceId> client_instance_id;                // kept for the life of the program
    std::optional<ResourceId> pending_acquisition_id;
    // The last attempt to start presenting failed; cleared when one succeeds or the lease ends.
    bool presentation_failed = false;
    std::optional<platform::MonotonicTime> last_request_at;
    std::optional<platform::MonotonicTime> last_renewal_at;
    std::optional<PresenceWorker> worker;
    PresenceNavigationToken navigation_token = new_navigation_token();
    SharedFilterResult filtered_snapshot;
    SharedFilterResult located_snapshot;
    std::optional<LocateOutcome> location_status;
    std::optional<NavigationTarget> navigation_target;
    std::uint64_t navigation_counter = 0;
    // Shown until the operator's next presence command or a success, not replaced by the
    // session's own renewals and polls.
    std::optional<PresenceError> last_error;
    // The failure of the last renewal or poll that failed; as the last error it goes with the
    // next one that succeeds.
    std::optional<PresenceError> refresh_error;
    std::optional<std::string> notice;
    bool leave_pending = false;
    bool stop_presenting_pending = false;
    std::vector<PresenceEffect> effects;

    // The clocks, and what the session's workers take from the system; a test gives its own.
    platform::OsSeam os;
    // Starts one operation's worker; empty for the morvel-presence thread of
    // start_presence_worker. A test gives its own to see and answer the operations.
    std::function<Result<PresenceWorker, PresenceError>(SharedPresenceViewLink, PresenceOperation)>
        starter;
};

// Starts at most one operation: the leave or stop-presenting asked for while a worker ran,
// else a due renewal, else a lookup of the location to follow in a new filtered snapshot,
// else a poll. Nothing while a worker runs or without a link; a failed start is reported.
void advance_presence_session(PresenceSessionState& session);

// How long from `now` and `wall` (the frame's start on the session's clock) until the
// session's next step on the clock: a renewal or a poll that advance_presence_session starts,
// or the lease, the own presentation or the presenter running out. Nothing without a link,
// nor when nothing waits on the clock.
std::optional<std::chrono::nanoseconds> presence_wake_in(const PresenceSessionState& session,
                                                         platform::MonotonicTime now,
                                                         platform::WallTime wall);

// Starts `operation` for the session's link (a lookup also takes the current navigation
// token); the last error stays. StillFinishing while a worker runs; kind 21
// kPresenceViewExpiredText without a link; WorkerStopped when no thread starts.
Result<void, PresenceError> start_presence_worker(PresenceSessionState& session,
                                                  PresenceOperation operation);

// Ends the presentation and the followed presenter once either expiry is at or below the
// wall clock (nothing before 1970): the worker is cancelled, following stops and kind 19 is
// reported.
void expire_presentations(PresenceSessionState& session);

// Ends following: a fresh navigation token, the personal location queued back to the view
// and kept to be found again. Nothing when not following.
void stop_following(PresenceSessionState& session);

// Forgets the lease and everything that depends on it; with `restore` following ends
// through stop_following, otherwise without giving the view its location back.
void leave_collaboration(PresenceSessionState& session, bool restore);

// Forgets the whole session and cancels its worker (the handle stays to be collected). The
// client instance id, the navigation token and the navigation counter survive.
void reset_presence_state(PresenceSessionState& session);

// Records `error` as the last error, sets the short notice of kinds 17 to 19 and queues a
// notice for the view when a link is held.
void end_collaboration_notice(PresenceSessionState& session, const PresenceError& error);

// Ends what a failed operation's kind takes away (the lease, the presentation, following or
// nothing), then reports the error with end_collaboration_notice.
void end_presence_failure(PresenceSessionState& session, const PresenceError& error);

}  // namespace morvel
