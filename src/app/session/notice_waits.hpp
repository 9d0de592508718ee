// The notices of the monitor set and of its monitors that refused an action because of a
// passing state (a close under way, the set full, a port owned, a file dialog open, work of
// the monitor still running): each carries the state it waited on (NoticeWait) and goes in the
// first frame that finds that state gone once the window has drawn the notice and kept it on
// screen for its reading time (kNoticeReadingTime), without a click. Only a frame that drew the
// notice counts: a refusal recorded after the window was drawn (the session actions of the
// frame), or one that the window did not show (a monitor in a background tab, the set's notice
// while no monitor workspace is in front), stays until a frame draws it, even when its state
// ended in between. A notice that tells a fact (a failure, an ended capture, an invalid value,
// exhausted identifiers) carries none and stays until it is replaced or dismissed.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "app/session/files/file_dialog_request.hpp"
#include "app/session/monitors/monitor_set.hpp"

namespace morvel {

// Whether the state that a notice waited on still holds. A state of one monitor's work no
// longer holds once that monitor is gone; an open file dialog, once the dialog that was open
// has closed (another one opened since does not hold it). `open_file_dialog` is the serial
// number of the dialog open now, if any.
bool notice_wait_holds(const SessionManager& manager, std::optional<std::uint64_t> open_file_dialog,
                       const NoticeWait& wait);

// Drops the set's and the monitors' notices that the window has drawn and shown for their
// reading time and whose waited state no longer holds, then the set's refusal that only
// pointed at a monitor's notice gone with it (settle_explained_refusal). Called each frame
// before the window is drawn.
void settle_session_notices(SessionManager& manager, const FileDialogSlot& file_dialog);

// The notices that the window drew in one frame, as the screens record them while drawing:
// the set's notice (heading the monitor workspace) and the monitors whose refusal notice was
// drawn (the displayed device monitor's panel, a shared recording's tab while hovered).
struct SessionNoticesDrawn {
    bool set_notice = false;
    std::vector<std::uint64_t> monitor_notices;  // monitor ids
    friend bool operator==(const SessionNoticesDrawn&, const SessionNoticesDrawn&) = default;
};

// Marks as drawn the notices that `drawn` names, dating the first drawing of each by the set's
// clock; the others keep waiting for a frame that draws them. Called once the window has been
// drawn, before the session actions recorded while drawing are carried out.
void note_session_notices_drawn(SessionManager& manager, const SessionNoticesDrawn& drawn);

// The soonest end of a reading time still running: of a drawn notice that waits on a passing
// state and has not been on screen long enough to go. The window is to draw a frame then, so
// that a resting window lets the notice go without input. None when no such notice is there.
std::optional<platform::MonotonicTime> next_notice_reading_end(const SessionManager& manager);

}  // namespace morvel
