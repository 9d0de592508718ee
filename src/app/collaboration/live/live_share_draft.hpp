// What the live-sharing windows keep and record: the draft of the "Share live logs" window
// (kept between frames in the collaboration screen state), the capture source it was opened
// for, and the actions both live-sharing windows record for the main window, which carries
// them out after drawing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/collaboration/collaboration_command.hpp"

namespace morvel {

// A monitor's running capture as live sharing sees it. Two sources are the same when the
// journal, the stream, the monitor and the capture counter are equal; `ready` says whether
// the capture can be shared now.
struct LiveCaptureSource {
    std::string journal_identity;  // 32 lowercase hexadecimal digits
    std::string stream_identity;   // 32 lowercase hexadecimal digits
    std::uint64_t monitor_id = 0;
    std::uint64_t capture_counter = 0;
    bool ready = false;

    friend bool operator==(const LiveCaptureSource&, const LiveCaptureSource&) = default;
};

bool same_live_capture_source(const LiveCaptureSource& a, const LiveCaptureSource& b);

// The capture still matches the window: the current source is present and ready, the draft
// has one, and the two are the same source.
bool live_capture_matches(const std::optional<LiveCaptureSource>& current,
                          const std::optional<LiveCaptureSource>& draft);

// The "Share live logs" window's draft; present exactly while the window is open.
struct LiveShareDraft {
    std::string monitor_title;
    std::vector<std::string> selected_teammates;  // principal ids, in ticking order
    std::optional<LiveCaptureSource> capture_source;
    std::optional<std::string> selected_project_id;
    std::optional<std::string> teammates_requested_for;

    friend bool operator==(const LiveShareDraft&, const LiveShareDraft&) = default;
};

namespace live_sharing_action {

struct LoadTeammates {
    std::string project_id;
    friend bool operator==(const LoadTeammates&, const LoadTeammates&) = default;
};
struct LoadMoreTeammates {
    std::string project_id;
    friend bool operator==(const LoadMoreTeammates&, const LoadMoreTeammates&) = default;
};
struct StartLiveShare {
    LiveCaptureSource source;
    std::string project_id;
    std::vector<std::string> recipients;
    friend bool operator==(const StartLiveShare&, const StartLiveShare&) = default;
};
struct AcceptLiveInvitation {
    std::string invitation_id;
    friend bool operator==(const AcceptLiveInvitation&, const AcceptLiveInvitation&) = default;
};
struct DeclineLiveInvitation {
    std::string invitation_id;
    friend bool operator==(const DeclineLiveInvitation&, const DeclineLiveInvitation&) = default;
};
struct StopLiveSharing {
    friend bool operator==(const StopLiveSharing&, const StopLiveSharing&) = default;
};

}  // namespace live_sharing_action

using LiveSharingAction =
    std::variant<live_sharing_action::LoadTeammates, live_sharing_action::LoadMoreTeammates,
                 live_sharing_action::StartLiveShare, live_sharing_action::AcceptLiveInvitation,
                 live_sharing_action::DeclineLiveInvitation, live_sharing_action::StopLiveSharing>;

// The action slot of one frame of a live-sharing window: empty, a collaboration command or a
// live-sharing action. A later write replaces an earlier one.
using LiveSharingWindowAction =
    std::variant<std::monostate, CollaborationCommand, LiveSharingAction>;

}  // namespace morvel
