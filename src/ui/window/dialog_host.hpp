// The main window's dialog host: after the panels, once per frame, it draws the secondary
// windows and modal dialogs of the main window in a fixed order, each only while its owning
// state asks for it, and acts on the window kinds of the frame's session actions. The
// actions it leaves (and those it records, such as KeepOpen for an exit window closed with
// Escape) go to the session command dispatcher when the frame finishes.
//
// Beside it: where the "Uploads" window and the resume review go (the dialog rectangle
// itself is in ui/widgets/secondary_window).
#pragma once

#include <optional>

#include "app/session/records/row_hit_test.hpp"
#include "app/shell/app_state.hpp"
#include "ui/widgets/secondary_window.hpp"

namespace morvel::ui {

struct ConnectionFacts;

// Where the "Uploads" window goes in the dialog rectangle: its top centre 8 points below the
// rectangle's top; at least 240 × 32, at most (width − 32 within 240..560) × (height − 48, at
// least 180); first (width − 32 within 1..480) × 420.
struct UploadsWindowPlacement {
    float centre_x = 0;
    float top = 0;
    float min_width = 240;
    float min_height = 32;
    float max_width = 0;
    float max_height = 0;
    float width = 0;
    float height = 420;
};
UploadsWindowPlacement uploads_window_placement(const ScreenRect& rect);

// The "Uploads" window once shown, in a frame in which the main window may have changed size:
// the size the operator gave it (`wanted`, its first size until resized) within the
// placement's bounds, so that it takes that size again when the room comes back; and its
// place moved just enough that the whole window stays on `screen` (its top left corner when
// the window is the larger).
struct UploadsWindowBox {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    friend bool operator==(const UploadsWindowBox&, const UploadsWindowBox&) = default;
};
UploadsWindowBox fit_uploads_window(const ScreenRect& screen, const UploadsWindowPlacement& p,
                                    const UploadsWindowBox& shown, float wanted_width,
                                    float wanted_height);

// The resume review's content width: the rectangle's width less 32, within 1..520.
float resume_review_content_width(const ScreenRect& rect);

// Once per frame: the upload status line and, while the upload queue is open, the "Uploads"
// window, or in its place the resume review while a prepared source awaits review; then the
// commands those screens recorded this frame (app.upload_queue_commands), each stamped and
// carried out only while still current. With the queue closed nothing is shown.
void run_upload_source_review(AppState& app);

// The exit interception: while command usage that could not be saved is at risk (or its
// failure dialog is showing), a request to close every monitor is taken out of the frame's
// actions, a shutdown under way is cancelled, the window's close is cancelled and the failure
// dialog is asked for. True when the request was held back.
bool intercept_exit_request(AppState& app);

// Whether the exit waits for a preferences operation alone: the window is closing, the
// monitors let go (a forced exit, or every monitor finished) and a preferences worker runs.
bool exit_waits_for_preferences(const AppState& app);

// The administration actions that the members and access window and its prompts recorded
// in this frame, in the order recorded; all dropped while the window closes. A prepared
// review becomes the access editor's reviewed change; a refusal the account message.
void drain_administration_actions(AppState& app, std::vector<AdministrationAction> actions);

// The host, called once per frame after every panel. `available` is the part of the screen
// that the side, top and bottom panels left free; `connection` is the frame's view of the live
// connection, which the connection page's edits follow while the Profile & account window is
// closed.
void show_main_window_dialogs(AppState& app, const ScreenRect& available,
                              const ConnectionFacts& connection);

}  // namespace morvel::ui
