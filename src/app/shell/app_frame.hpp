// The per-frame update of the application object, in a straight line: the window reads its
// input, calls update_app_frame, draws the panels from AppState (the screens append actions
// to app.frame.actions while drawing), calls finish_app_frame, and then carries out what
// the frame asked of it in app.frame.window. Nothing here calls back into the window.
#pragma once

#include <chrono>
#include <string>

#include "app/shell/app_state.hpp"

namespace morvel {

// Every frame asks for the next one after this delay, so worker answers are picked up
// without input events.
inline constexpr std::chrono::milliseconds kRepaintInterval{50};

// What the window read from the window system and the toolkit before the frame.
struct FrameInput {
    // The window system asked to close the window since the last frame.
    bool close_requested = false;
    // The control (or command) key is held and at least one press of C arrived.
    bool copy_shortcut = false;
    // A widget, such as a text field, holds the keyboard focus.
    bool keyboard_focus_taken = false;
};

// Runs the steps before drawing, in this order: the refusal line's new frame, the early close
// cancel, the frame's port table, the drain of the shell's workers, the close request, the
// collaboration pump, the file dialog, the monitor pump, the reconnection of idle monitors,
// the removal of closed monitors, the USB auto-detect hand-off, the local history pages, the
// repaint request and the timers' wakes, the copy shortcut and the screens' copies of the
// identity settings and sign-in status. Leaves the frame's port table and empty action and command lists in
// app.frame for the panels.
void update_app_frame(AppState& app, const FrameInput& input);

// Hands the collaboration commands recorded in this frame since the last call to their
// dispatcher: right after the left panel's account area is drawn, and again after the
// dialogs. The frame's list keeps them until the next frame's drawing starts.
void dispatch_recorded_collaboration_commands(AppState& app);

// The account tab's actions recorded in this frame since the last call (ShowAccount,
// OpenAccount, CloseAccountTab): they bring the Profile & account view to the front, or ask to
// close it ("Discard profile changes?" when it holds edits). Called before the dialogs are
// drawn, so that a question it asks is drawn in the same frame, and again after drawing.
void carry_out_account_tab_actions(AppState& app);

// Runs the steps after drawing: marks the notices just drawn as shown, hands the
// collaboration commands still queued to their dispatcher and the actions the screens recorded
// to the session command dispatcher, completes the exit when nothing is left running, and
// releases the frame's port table. What the window must do now is in app.frame.window.
void finish_app_frame(AppState& app);

}  // namespace morvel
