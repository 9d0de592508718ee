// What the main window does with the live-sharing windows' actions: the share draft that
// OpenLiveSharing opens, the checks before a live share starts, the room test before a
// received stream is accepted, and the hand-over of each action to live sharing. Every
// refusal becomes live sharing's action error text, which the windows show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/collaboration/live/live_share_draft.hpp"
#include "app/collaboration/service_error.hpp"

namespace morvel {

struct AppState;

inline constexpr ServiceError kReconnectMonitorError =
    ServiceError::message("Reconnect the monitor and review the live share again.");
inline constexpr ServiceError kRawCaptureUnavailableError =
    ServiceError::message("The raw capture is unavailable.");
inline constexpr ServiceError kLiveBoundaryFailedError =
    ServiceError::message("Could not start a new live capture boundary.");
inline constexpr ServiceError kNoRoomForStreamError = ServiceError::message(
    "Close a monitor tab to open this live stream. Your invitation is still available.");

// The draft for OpenLiveSharing: made for a monitor that exists, with its ready capture
// source, or without a source when it has none ready (idle, disconnected, no journal); none
// when the monitor is gone. Without an active share, the status that said how an earlier
// share ended goes: the window opens on a new share.
std::optional<LiveShareDraft> open_live_share_draft(AppState& app, std::uint64_t monitor_id);

// What the checks before a live share look at, in their order.
struct LiveShareStartFacts {
    bool signed_in = false;            // and a service is configured
    bool sharing_busy = false;         // publication, publish request, upload source, share
    bool uploader_held = false;        // an ended publication waits for its "Dismiss status"
    bool project_publishable = false;  // a loaded project with can_publish
    bool source_current = false;       // the monitor's source is present, ready and the same
    bool monitor_journal = false;      // the monitor exists with a live journal status
};
// The first refusal of the checks, or none. An ended publication refuses the share as the
// start of any share does until its "Dismiss status" (kUploaderBusyText).
std::optional<ServiceError> live_share_start_refusal(const LiveShareStartFacts& facts);

// The refusal of a live share because the uploader was held goes once the uploader is free.
void end_uploader_held_live_share_refusal(AppState& app);
// The work a live share's start waits for: a publication at work or its request, a share start,
// a capture or saved upload under review, a live share, its stop or its send. An ended
// publication is no work: it holds the uploader (LiveShareStartFacts::uploader_held).
bool live_share_start_busy(const AppState& app);

// A monitor tab can take a received stream: the window is not closing, no remote view is
// open, and the monitor set holds at least one and fewer than `capacity` monitors with an id
// left.
struct StreamRoomFacts {
    bool closing = false;
    bool remote_view_open = false;
    std::size_t monitors = 0;
    std::size_t capacity = 0;
    bool monitor_id_left = false;
};
bool stream_room(const StreamRoomFacts& facts);
StreamRoomFacts stream_room_facts(const AppState& app);

// Carries out one action of a live-sharing window; a refusal is written as the action error.
void carry_out_live_sharing_action(AppState& app, const LiveSharingAction& action);

}  // namespace morvel
