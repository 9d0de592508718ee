// Live sharing's steps of the collaboration pump over the whole application: the frame's
// live-sharing step, and the live stream views: an accepted stream opened as a remote view in
// a monitor tab, its read retried after a passing failure, its end and its failures told in
// the monitor set's notice, and the remote view tab kept consistent with the reads.
#pragma once

#include <string_view>

#include "platform/os_seam.hpp"

namespace morvel {

struct AppState;

inline constexpr std::string_view kLiveStreamEndedTitle = "Live stream ended";
inline constexpr std::string_view kLiveStreamEndedText =
    "The sender stopped sharing or your access ended.";
inline constexpr std::string_view kLiveStreamNotOpenedTitle = "Live stream could not open";
inline constexpr std::string_view kLiveStreamNotOpenedText =
    "Open the accepted invitation to try again.";
inline constexpr std::string_view kLiveStreamUnavailableTitle = "Live stream unavailable";

// pump_live_sharing with the monitor set's closing flag. The caller consumes sign_in_expired
// right after.
void pump_live_sharing_step(AppState& app, bool source_ready, const platform::OsSeam& os = {});

// 3 s after a passing read failure of the open stream, its remote view is read again, when no
// other read runs or is due, the reads still address the tab's view, the operator follows no
// presenter, and the remote window does not show that view with its selection flag clear.
void retry_live_stream_read(AppState& app, const platform::OsSeam& os = {});

// The open stream's invitation is no longer accepted: the remote view closes with a notice.
void end_live_stream(AppState& app);

// Opens the accepted stream in a new remote view tab, or keeps it as the accepted invitation.
// True when it was kept without trying (a tab is open, or no monitor can be added): the
// pump then skips to its token check.
bool open_accepted_live_stream(AppState& app);

// A failed open stream: its error in the notice, and after a passing failure the invitation
// back as the accepted one. An open stream's invitation without a tab is dropped.
void note_live_stream_unavailable(AppState& app);

// A remote view tab's monitor shows as loading while a read runs, else while a reload is due.
bool remote_view_tab_loading(bool read_running, bool reload_pending);

// The pump's last step: a tab that lost its monitor or token stops reading, a tab whose
// monitor is gone is cleared, and a remote view nothing addresses any more is closed.
void keep_remote_view_tab(AppState& app);

}  // namespace morvel
