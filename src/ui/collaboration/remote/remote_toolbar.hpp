// The remote recording window's toolbar: pause or resume incoming records, the download
// review, the recording collaboration window and the "More" menu (whole-recording search,
// filtered-text export, the details section, an explicit page read and closing the view).
// It keeps nothing between frames: it changes fields of the view state and appends the
// window's commands.
#pragma once

#include <cstdint>

#include "app/collaboration/collaboration_view_state.hpp"
#include "app/shell/collaboration/remote_view_commands.hpp"
#include "platform/clock.hpp"
#include "ui/collaboration/remote/remote_window_rules.hpp"

namespace morvel::ui {

inline constexpr char kPauseButton[] = "Pause";
inline constexpr char kResumeButton[] = "Resume";
inline constexpr char kPauseHover[] = "Pause or resume incoming records in this view";
inline constexpr char kDownloadButton[] = "Download…";
inline constexpr char kDownloadDetailsButton[] = "Download details…";
inline constexpr char kDownloadHover[] = "Download original bytes";
inline constexpr char kCollaborateButton[] = "Collaborate…";
inline constexpr char kMoreButton[] = "More";
inline constexpr char kSearchWholeRecordingItem[] = "Search whole recording…";
inline constexpr char kExportFilteredItem[] = "Export filtered text…";
inline constexpr char kExportPermissionLabel[] = "Export requires download permission";
inline constexpr char kDetailsItem[] = "Details";
inline constexpr char kReadNextPageItem[] = "Read next page";
inline constexpr char kCloseViewItem[] = "Close view";

// What the toolbar's rules read.
struct ToolbarFacts {
    bool locked = false;
    bool following = false;               // the view follows a presenter
    bool final_extent_verified = false;   // no further committed record can arrive
    bool incoming_records_enabled = true;
    bool live_stream_invitation = false;  // a live stream opened from an invitation
    bool download_request_for_view = false;  // a download request for this recording exists
    bool can_view = false;
    bool can_download = false;
    bool download_connection = false;
    bool presence_error = false;
    bool export_running = false;
    // A filter result for exactly the view's filter exists and matches at least one record.
    bool current_result_has_matches = false;
    bool read_pending = false;       // a page read of the view is queued or in flight
    bool last_page_reached = false;  // the sealed end was read and verified
};

// Which controls show, enabled or not, and their labels.
struct ToolbarControls {
    bool pause_shown = false;
    bool pause_enabled = false;
    const char* pause_label = kPauseButton;
    const char* pause_accessible = "Pause incoming records";
    bool download_shown = false;
    bool download_enabled = false;
    const char* download_label = kDownloadButton;
    bool collaborate_enabled = false;
    bool collaborate_amber = false;
    bool search_whole_enabled = false;
    bool export_enabled = false;
    bool export_permission_label = false;
    bool read_next_enabled = false;
    bool close_enabled = false;
};

ToolbarControls remote_toolbar_controls(const ToolbarFacts& facts);

// What the toolbar acts on: the rules' facts, the view's source (serial, recording and the
// two source texts a download review target copies), and the monotonic instant of the frame.
struct ToolbarContext {
    ToolbarFacts facts;
    RemoteViewSource source;
    platform::MonotonicTime now{};
};

// Draws the toolbar into the open row. `details_open` is the window's details section, which
// the "Details" item flips.
void remote_toolbar(CollaborationViewState& state, const ToolbarContext& context,
                    bool& details_open, WorkspaceOutputs& actions);

}  // namespace morvel::ui
