// What the live-sharing windows record for the main window, which carries it out after
// drawing, and whether the "Share live logs" window's capture still matches its monitor's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/collaboration/collaboration_command.hpp"
#include "app/collaboration/collaboration_view_state.hpp"

namespace morvel {

// The capture still matches the window: the current source is present and ready, the draft
// has one, and the two are the same source (LiveCaptureSource, the collaboration screen
// state).
bool live_capture_matches(const std::optional<LiveCaptureSource>& current,
                          const std::optional<LiveCaptureSource>& draft);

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
