// Joining, presenting and following on the presence session: the operator's commands with
// their checks, the application of every worker reply, the rule that keeps a follower in
// step with the presenter's revisions, and the location a presenter publishes. GUI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "app/collaboration/investigation/loaded_window.hpp"
#include "app/collaboration/presence/presence_session.hpp"
#include "app/wire/recording.hpp"

namespace morvel {

inline constexpr char kPresenceViewNotAuthorizedText[] =
    "Open an authorized remote recording first.";
inline constexpr char kPresenceAlreadyJoinedText[] = "This view has already joined collaboration.";
inline constexpr char kPresenceJoinBeforePresentingText[] = "Join collaboration before presenting.";
inline constexpr char kPresenceAlreadyPresentingText[] = "This view is already presenting.";
inline constexpr char kPresenceLeaveFollowFirstText[] = "Leave follow before presenting.";
inline constexpr char kPresenceAlreadyFollowingText[] =
    "This view is already following the current presenter.";
inline constexpr char kPresenceStopPresentingFirstText[] =
    "Stop presenting before following someone else.";
inline constexpr char kPresenceJoinBeforeFollowingText[] =
    "Join collaboration before following a presenter.";
inline constexpr char kPresenceNoPresenterText[] = "There is no current presenter to follow.";
inline constexpr char kPresenceSelectionExpiredText[] = "The presentation selection expired.";
inline constexpr char kPresenceRevisionBackwardsText[] =
    "The presenter update revision moved backwards.";
inline constexpr char kPresenceNavigationExhaustedText[] =
    "The presentation navigation identity is exhausted.";
inline constexpr char kPresenceRecordOtherViewText[] =
    "The selected record belongs to another remote view.";
inline constexpr char kPresenceStartPresentingFirstText[] =
    "Start presenting explicitly before publishing a location.";
inline constexpr char kPersonalLocationNotLoadedNotice[] = "Personal location is no longer loaded";
inline constexpr char kPersonalLocationFilteredOutNotice[] =
    "Personal location is excluded by the restored personal filter";

// What names a remote view as the screens see it: its view id, the recording loaded in it
// (none while nothing is loaded), the snapshot of its loaded window (by identity), whether
// it may be viewed, and the recording's metadata.
struct PresenceViewIdentity {
    std::uint64_t view_id = 0;
    std::optional<ResourceId> recording_id;
    SharedLoadedWindow loaded_window;
    bool authorized = false;
    Recording recording;
};

// A selected record with the view it was selected in.
struct SelectedRecordContext {
    PresenceViewIdentity view;
    SharedLogRecord record;
};

struct PresenceCommand {
    struct JoinCollaboration {};
    struct LeaveCollaboration {};
    struct StartPresenting {};
    struct StopPresenting {};
    struct FollowPresenter {
        PersonalLocation location;  // the view's own place now
    };
    struct LeaveFollow {};
    struct PublishLocation {
        SelectedRecordContext selected;
        PresenterFilterKey filter;
    };

    std::variant<JoinCollaboration, LeaveCollaboration, StartPresenting, StopPresenting,
                 FollowPresenter, LeaveFollow, PublishLocation>
        value;
};

// What publishing the selected record sends: the view's filter, the link it was made for and
// the record.
struct PresenterLocationUpdate {
    PresenterFilterKey filter;
    SharedPresenceViewLink link;
    SelectedRecordContext selected;
};

// Carries out one command after the caller has found the view current and expired the
// presentations. `view` is the open remote view (publishing checks against it). A refused
// command changes nothing; a join, present or publish that starts its operation clears the
// notice.
Result<void, PresenceError> apply_presence_command(PresenceSessionState& session,
                                                   const PresenceViewIdentity& view,
                                                   PresenceCommand command);

// Applies one reply of the worker; the error is for the caller to report.
Result<void, PresenceError> apply_presence_result(PresenceSessionState& session,
                                                  PresenceReply reply);

// Takes the finished worker out of the session and applies its answer: only when its link is
// the session's, `link_current` holds, its cancel flag is down and a lookup's navigation token
// is still the current one; otherwise the answer is dropped without a word. No answer at all
// is WorkerStopped. The error, if any, is for end_presence_failure. A worker still running
// stays.
std::optional<PresenceError> collect_presence_worker(PresenceSessionState& session,
                                                     bool link_current);

// Brings a follower in step with the current presenter: another fence stops following
// (kind 18), a lower revision stops it with kPresenceRevisionBackwardsText, the same revision
// changes nothing, a new one restarts the location cycle with the presenter's filter.
void apply_presenter_update(PresenceSessionState& session);

// The location update for the selected record: the view must be the link's, the session
// presenting and not following, the record selected in that view, and the filter within the
// presenter bounds.
Result<PresenterLocationUpdate, PresenceError> publish_presenter_location(
    const PresenceSessionState& session, const PresenceViewIdentity& view,
    const SelectedRecordContext& selected, const PresenterFilterKey& filter);

}  // namespace morvel
