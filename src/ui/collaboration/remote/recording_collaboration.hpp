// The "Recording collaboration" window of the remote recording window: joining the shared
// presence of the open recording, presenting, following the presenter and restoring the
// personal view, the participants and the presence's technical details. It reads the
// presence session and appends presence commands; closing the window changes nothing in the
// presence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/collaboration/collaboration_view_state.hpp"
#include "app/collaboration/presence/presence_commands.hpp"
#include "app/collaboration/presence/presence_session.hpp"
#include "app/session/records/row_hit_test.hpp"
#include "ui/collaboration/remote/loaded_records_search.hpp"
#include "ui/collaboration/shown_names.hpp"

namespace morvel::ui {

inline constexpr char kRecordingCollaborationTitle[] = "Recording collaboration";
inline constexpr char kJoinCollaborationButton[] = "Join collaboration";
inline constexpr char kLeaveCollaborationButton[] = "Leave collaboration";
inline constexpr char kStartPresentingButton[] = "Start presenting";
inline constexpr char kRetryPresentingButton[] = "Retry starting presentation";
inline constexpr char kStopPresentingButton[] = "Stop presenting";
inline constexpr char kFollowPresenterButton[] = "Follow this presenter";
inline constexpr char kLeaveFollowRestoreButton[] = "Leave follow · Restore personal view";
inline constexpr char kCollaborationCloseButton[] = "Close";
inline constexpr char kPresentPermissionRequired[] = "Present permission required";
inline constexpr char kUpdatingCollaboration[] = "Updating collaboration…";
inline constexpr float kCollaborationMaxWidth = 620.0f;

// The Unix time as "HH:MM:SS UTC"; "Unknown" when the value read as a signed 64-bit number is
// negative or past 185,480,451,503,999.
std::string format_utc_clock(std::uint64_t unix_seconds);

// The presence as the section reads it.
struct CollaborationFacts {
    bool joined = false;
    bool presenting = false;
    bool failed_presentation = false;  // a presentation attempt failed and may be retried
    bool presenter = false;            // someone presents
    bool following = false;
    bool can_present = false;
    // No operation runs and no leave or stop-presenting request waits.
    bool quiet = true;
};
CollaborationFacts collaboration_facts(const PresenceSessionState& presence);

// Which buttons show and which are enabled.
struct CollaborationButtons {
    bool join_enabled = false;  // not joined
    const char* start_label = kStartPresentingButton;
    bool start_shown = false;  // joined, not presenting
    bool start_enabled = false;
    bool permission_label = false;  // "Present permission required"
    bool follow_shown = false;      // a presenter, not following
    bool follow_enabled = false;
    bool leave_follow_shown = false;  // following
    bool updating = false;            // "Updating collaboration…"
};
CollaborationButtons collaboration_buttons(const CollaborationFacts& facts);

// The location line under "Leave follow · Restore personal view".
std::string presenter_location_line(const PresenterLocation& location);

// The note above the status row: none while not joined.
std::optional<std::string> collaboration_close_note(const CollaborationFacts& facts);

// The personal view that "Follow this presenter" carries, read from the view state now.
PersonalLocation personal_view(const CollaborationViewState& state);

// The scroll area's height between the cursor and the bottom the window may reach.
float collaboration_scroll_height(float window_bottom, float cursor_top);

// The scrolled part of the window.
void recording_collaboration_section(const PresenceSessionState& presence,
                                     std::vector<PresenceCommand>& presence_commands,
                                     const PersonLabelContext& label_context,
                                     CollaborationViewState& view_state);

// The window's content in the dialog rectangle `screen_rect`; sets `close` when "Close" is
// clicked.
void recording_collaboration_frame(const ScreenRect& screen_rect,
                                   const PresenceSessionState& presence,
                                   std::vector<PresenceCommand>& presence_commands,
                                   const PersonLabelContext& label_context,
                                   CollaborationViewState& view_state, bool& close);

// The toolkit name of the "Recording collaboration" window of the view `view_serial`.
std::string recording_collaboration_window_name(std::uint64_t view_serial);

// The "Recording collaboration" window for the view `view_serial` while
// `state.collaboration_panel_open` is set; closing it clears the flag. It stands below
// `status_bottom`, the screen height where the remote window's status lines end, so that the
// lines it reports on stay in sight.
void recording_collaboration_window(CollaborationViewState& state, std::uint64_t view_serial,
                                    const PresenceSessionState& presence,
                                    const PersonLabelContext& labels, float status_bottom,
                                    std::vector<PresenceCommand>& commands);

}  // namespace morvel::ui
