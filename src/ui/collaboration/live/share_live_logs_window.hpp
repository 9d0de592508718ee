// The "Share live logs" window's content: the heading, the monitor's title, the scrolled body
// (the recipients of an active share, or the sharing form with its project choice and
// teammate list), the attention section and the button row. It reads the state, changes only
// the draft, and records at most one action per frame into the slot; the main window carries
// it out and closes the window on the close request.
#pragma once

#include <optional>

#include "app/collaboration/collaboration_read_state.hpp"
#include "app/collaboration/live/live_share_draft.hpp"
#include "app/collaboration/live/live_sharing_state.hpp"

namespace morvel::ui {

// The content width: the screen width less 72, within 160..440.
float share_live_content_width(float screen_width);

// The whole content. `current` is the draft's monitor's capture source now.
void share_live_logs_window(float screen_height, const LiveSharingState& live,
                            LiveShareDraft& draft, const std::optional<LiveCaptureSource>& current,
                            const CollaborationReadState& reads, LiveSharingWindowAction& slot,
                            bool& close_request);

// The scrolled body.
void share_live_body(const LiveSharingState& live, const CollaborationReadState& reads,
                     LiveSharingWindowAction& slot, bool& close_request, bool capture_matches,
                     LiveShareDraft& draft);

// The project drop-down's popup and one entry of it.
void share_project_choices(const CollaborationReadState& reads, LiveShareDraft& draft);
void share_project_choice(LiveShareDraft& draft, const Project& project);

}  // namespace morvel::ui
