// What the dialog host does for the "Share capture" window: the inputs it prepares from the
// capture review every frame, and what it does with the window's outcome.
#pragma once

#include <optional>
#include <string>

#include "app/shell/app_state.hpp"
#include "ui/collaboration/transfers/share_capture_window.hpp"

namespace morvel::ui {

// The window's width on a screen `screen_width` points wide: the width less 64, within
// 240..560.
float share_capture_dialog_width(float screen_width);

// The prepared frame: the reviewed monitor's source while it matches the reviewed one, the
// drop-down's text and the flags.
struct ShareCaptureFrame {
    const CaptureReview* review = nullptr;
    const std::vector<Project>* projects = nullptr;
    std::optional<MonitorCaptureSource> matching_source;
    std::string project_label;
    ShareCaptureFlags flags;
    ShareBoundaryOffer boundary;
    ShareDestinationCheck destination;
    // The window's inputs, pointing into this frame and the application.
    ShareCaptureInputs inputs() const;
};

// Prepares the frame while a review is held: the form started afresh for another account than
// the one it was filled under, the reviewed monitor's current source compared with the reviewed
// one, the flags, the boundaries offered (the chosen boundary is never changed here), the
// preselection of the first project that may be published to when none is
// chosen, and what the saved uploads say of the destination (asking for their list once).
ShareCaptureFrame prepare_share_capture(AppState& app);

// Called when the window opens for a review: focus is remembered, and the form starts on the
// review's project and proposed title (and, filled under another account, afresh), with the
// boundary the operator last chose, or the whole journal for a capture that has ended.
void open_share_capture(AppState& app);

// What a start did.
enum class ShareStartResult : std::uint8_t { Started, Dropped, Refused };

// Carries a start out by its boundary: the whole retained journal from (0 blocks, 0 bytes)
// at once, or a share start that waits for the journal to reach a new sharing request id.
// Dropped while a share start already waits; a refusal is written as the account message,
// noted as the window's.
ShareStartResult start_reviewed_share(AppState& app, const ShareCaptureRequest& request);

// After the window was drawn: Escape or "Cancel" drops the review, and focus is to go back; a
// start that succeeded drops it and forgets the focus memory; a refused or dropped one keeps
// it. The caller closes the window and then gives focus back.
enum class ShareCaptureClose : std::uint8_t { StaysOpen, Closes, ClosesGivingFocusBack };
ShareCaptureClose carry_out_share_capture(AppState& app, ShareCaptureOutcome outcome, bool escaped);

}  // namespace morvel::ui
