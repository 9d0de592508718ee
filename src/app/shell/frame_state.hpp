// The values that live for one frame: what the frame reads once (its port table, its time,
// whether a close was asked) and what it asks of the window when it ends. The window reads
// app.frame.window after finish_app_frame and carries it out.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <vector>

#include "app/capture/port_discovery.hpp"
#include "app/collaboration/collaboration_command.hpp"
#include "app/session/files/file_dialog_request.hpp"
#include "app/session/monitors/monitor_copy_text.hpp"
#include "app/session/notice_waits.hpp"
#include "app/session/session_action.hpp"
#include "platform/clock.hpp"

namespace morvel {

// What a frame asks of the window that runs it.
struct WindowRequests {
    // Keep the window open after the window system's close request of this frame.
    bool cancel_close = false;
    // Close the window after this frame (the exit has completed).
    bool close = false;
    // Draw the next frame after this delay at the latest, even without input. The regular
    // repaint interval holds only while the window does not rest (native_runner.hpp).
    std::optional<std::chrono::milliseconds> repaint_after;
    // A timer that falls due: draw a frame after this delay even when the window rests (a
    // notice that ends, a retry that is due). Set with request_wake_after.
    std::optional<std::chrono::milliseconds> wake_after;
    // Apply this interface scale (1.0 = 100 %): the fonts are baked again at the scaled sizes.
    std::optional<float> ui_scale;
    // Put this text on the clipboard.
    std::optional<std::string> clipboard_text;
    // Copy these rows to the clipboard: the frame's finish joins a small set into
    // clipboard_text and hands a large one to a copy worker (copy_job.hpp).
    std::optional<RowsToCopy> copy_rows;
    // The title bar's window commands: start a move, maximize or restore, minimize.
    bool start_window_drag = false;
    std::optional<bool> set_maximized;
    bool minimize = false;

    friend bool operator==(const WindowRequests&, const WindowRequests&) = default;
};

// Asks for a frame after `delay` even when the window rests; the soonest request holds.
inline void request_wake_after(WindowRequests& requests, std::chrono::milliseconds delay) {
    if (!requests.wake_after || delay < *requests.wake_after)
        requests.wake_after = delay;
}

// Asks for a wake when a timer with `left` to go from the frame's start (FrameState::now)
// falls due, rounded up to whole milliseconds so that the frame finds it due. Nothing for a
// timer due at or before the frame's start: the steps of the frame, which read the clock
// later, have acted on it, and asking again would keep the window from resting.
inline void request_wake_in(WindowRequests& requests, std::chrono::nanoseconds left) {
    if (left > std::chrono::nanoseconds(0))
        request_wake_after(requests, std::chrono::ceil<std::chrono::milliseconds>(left));
}

struct FrameState {
    // The port table every step of the frame reads: one reference, taken before the drain
    // and released when the frame ends.
    UsbDiscoverySnapshot ports;
    // The frame's start: one reading of the monitor set's clock, monotonic and wall, taken
    // before any step. The steps' time tests read the clock no earlier, so a timer found not
    // yet due has time left when measured from here; every timer wake is.
    platform::MonotonicTime now{};
    platform::WallTime wall_now{};
    // The window system asked to close the window before this frame.
    bool close_requested = false;
    // The actions the screens recorded while this frame was drawn; consumed by the frame's
    // finish, never carried into the next frame.
    std::vector<SessionAction> actions;
    // The collaboration commands the screens and dialogs recorded while this frame was drawn,
    // for the collaboration client; emptied when the next frame's drawing starts.
    CollaborationCommands collaboration_commands;
    // How many of them went to the dispatcher already; the list stays as the frame's record.
    std::size_t collaboration_commands_dispatched = 0;
    // How many of the account tab's actions (ShowAccount, OpenAccount, CloseAccountTab) among
    // `actions` were carried out already.
    std::size_t account_tab_actions_done = 0;
    // The file dialog that the settings page asked for while this frame was drawn.
    std::optional<FileDialogRequest> settings_file_dialog;
    // What the screens drew of the refusals that end with a passing state: the monitor set's
    // and the monitors' notices, and whether the settings page was drawn (its status line
    // leads with the editor's refusal). A refusal counts as shown only in a frame that drew
    // it. Emptied when the frame's update starts.
    SessionNoticesDrawn session_notices_drawn;
    bool settings_page_drawn = false;
    WindowRequests window;
};

}  // namespace morvel
