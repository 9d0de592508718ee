// The projects browser's decisions, apart from the drawing: which mode and prompt it shows,
// which error line and whether it blocks the lists, which controls are enabled, which paging
// controls appear, the texts of the rows and the details dialog, and the sizes that follow
// from the screen. Every function here is pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/authentication/pending_sign_in.hpp"
#include "app/collaboration/collaboration_read_state.hpp"
#include "app/collaboration/collaboration_view_state.hpp"
#include "app/collaboration/service_error.hpp"
#include "app/wire/project.hpp"
#include "app/wire/recording.hpp"

namespace morvel::ui {

// Project mode: a project is selected and the projects list was not asked for; the header
// shows the project and the lists its recordings. Projects mode otherwise.
enum class BrowserMode : std::uint8_t { Projects, Project };
BrowserMode browser_mode(const CollaborationReadState& reads, bool show_projects_list);

// The project the header and the lists are about: the selected project in project mode.
const Project* mode_project(const CollaborationReadState& reads, BrowserMode mode);

// Signed in: the reads hold an access token.
bool browser_signed_in(const CollaborationReadState& reads);

// A read is in flight or due: the controls that queue a read wait for it.
bool browser_read_busy(const CollaborationReadState& reads);

// Every control that queues a read, and every row, is enabled only when no install-and-close
// is pending and no read is in flight or due.
bool read_controls_enabled(bool install_pending, bool read_busy);

// The key of what the browser shows now: the service, the account and whether it is signed
// in. Two keys differ when any part differs; a text present on one side only is a difference.
BrowserViewKey browser_view_key(const CollaborationReadState& reads);

// Compares `now` with the key seen last (`stored`, none before the first frame) and stores it.
// True when a key had been stored and it differed: the browser then follows the read state's
// selected project again and the recording details close.
bool follow_browser_view_key(std::optional<BrowserViewKey>& stored, const BrowserViewKey& now);

// The sign-in prompt of a browser that is not signed in: the browser waits for the sign-in
// page, or it offers to sign in.
enum class SignInPrompt : std::uint8_t { WaitingForBrowser, SignedOut };
SignInPrompt sign_in_prompt(const SignInStatus* status);

// "Sign in again" rather than "Sign in": the last sign-in failed, or the service asked for a
// new sign-in.
bool sign_in_again(const SignInStatus* status, const std::optional<ServiceError>& last_error);

// The sign-in buttons work only when no sign-in worker runs or waits to be taken.
bool sign_in_idle(const IdentityState& identity);

// How the last read error bears on the view: sign-in required and the two kinds that say the
// list is gone end the view after the error line; any other kind keeps the lists.
enum class ErrorBlock : std::uint8_t { None, SignInRequired, Unavailable };
ErrorBlock error_block(const ServiceError& error);

// The red error line, and the amber "Previous results" line under it when the current mode's
// list still shows results of an earlier read.
struct BrowserErrorLine {
    std::string text;
    bool previous_results = false;
    friend bool operator==(const BrowserErrorLine&, const BrowserErrorLine&) = default;
};
BrowserErrorLine browser_error_line(BrowserMode mode, const ServiceError& error,
                                    bool current_list_empty);

// The header: the room kept at its right for its buttons, and the title box's height.
float header_reserve(BrowserMode mode, bool signed_in);
float header_title_height(BrowserMode mode);
float header_title_width(float available_width, BrowserMode mode, bool signed_in);

// The empty list's text shows only when nothing is loading and no error is recorded.
bool empty_list_text_shown(bool list_empty, bool read_busy, bool has_error);

// The paging controls under the projects list: "Next projects" while the page says more
// exist, "First projects" past the first page.
struct ProjectPaging {
    bool next = false;
    bool first = false;
    friend bool operator==(const ProjectPaging&, const ProjectPaging&) = default;
};
ProjectPaging project_paging(const CollaborationReadState& reads);

// Under the recordings list: "Next recordings" with the service's cursor, else the grey line
// that more exist; "First recordings" past the first page.
enum class RecordingsNext : std::uint8_t { None, NextButton, MoreExistLine };
struct RecordingPaging {
    RecordingsNext next = RecordingsNext::None;
    bool first = false;
    friend bool operator==(const RecordingPaging&, const RecordingPaging&) = default;
};
RecordingPaging recording_paging(const CollaborationReadState& reads);

// "Capture ended cleanly", "Interrupted capture", "Completion unknown" for a sealed recording
// by its final_clean; "Open recording · Completion unknown" for any other state.
std::string_view recording_completion_text(const Recording& recording);

// "{completion} · {access}{restriction}", e.g. "Interrupted capture · View only · Restricted".
std::string recording_summary_line(const Recording& recording);
// The same written over `line`, whose storage a caller measuring many rows reuses.
void write_recording_summary_line(const Recording& recording, std::string& line);

// The row button's accessibility label.
std::string recording_row_label(const Recording& recording, std::string_view summary);

// The painted row: the text's wrap width for a row `width` wide, and the row's height for a
// title (and an optional subtitle) of the given laid-out heights.
float browser_row_text_width(float width);
float browser_row_height(float title_height, std::optional<float> subtitle_height);

// Whether "Share active capture…" is offered, and whether the status of a finished upload,
// kept until "Dismiss status" in Uploads, is still installed (it holds sharing back).
struct ShareCaptureOffer {
    bool available = false;
    bool upload_status_held = false;
};

// What a project's "…" menu holds.
struct ProjectMenuItems {
    bool settings_enabled = false;
    bool share_shown = false;
    bool share_enabled = false;
    bool hint_shown = false;  // "Requires a healthy active capture and an available upload worker."
    bool dismiss_hint_shown = false;  // points to "Dismiss status" in Uploads
    friend bool operator==(const ProjectMenuItems&, const ProjectMenuItems&) = default;
};
ProjectMenuItems project_menu_items(const Project& project, bool disabled,
                                    ShareCaptureOffer share_capture);

// What a recording's "…" menu holds: both items follow the row's enabled flag alone (a
// recording the account may not view still offers its access and details).
struct RecordingMenuItems {
    bool access_enabled = false;
    bool details_enabled = false;
    friend bool operator==(const RecordingMenuItems&, const RecordingMenuItems&) = default;
};
RecordingMenuItems recording_menu_items(bool row_enabled);

// The recording row's button is enabled only for an enabled row of a viewable recording.
bool recording_row_enabled(bool row_enabled, const Recording& recording);

// The recording whose details are open: looked up in the loaded page of the selected project
// every frame; none when the page no longer holds it.
const Recording* details_recording(const CollaborationReadState& reads,
                                   const std::optional<std::string>& recording_id);

// The details dialog's width for a screen `screen_width` wide, and its scroll area's height.
float details_dialog_width(float screen_width);
float details_scroll_height(float screen_height);

// The details body's lines after the title: completion, scope, permissions, then (after a
// space) the id, the stream and epoch, and the committed raw range.
struct RecordingDetailsText {
    std::vector<std::string> access;    // completion, scope, permissions
    std::vector<std::string> identity;  // id, stream and epoch, raw range
};
RecordingDetailsText recording_access_details_text(const Recording& recording);

// The workspace list's project name: the selected project's in the projects view; while a
// recording is shown, the loaded project whose id and organization both equal those of the
// addressed recording. None when no name is found.
std::optional<std::string> workspace_project_name(bool showing_recording,
                                                  const CollaborationReadState& reads);

}  // namespace morvel::ui
