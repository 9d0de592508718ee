// The frame's drain of the shell's own workers: it takes what they have finished, never
// waiting for one, and brings the parts of the application that follow the accepted
// preferences in line with them.
#pragma once

#include "app/shell/app_state.hpp"

namespace morvel {

// Once per frame, after the port table was taken, in this order: applies the preferences
// worker's answer once its thread has finished (a worker that ended without answering
// counts as lost; the store keeps the command-usage bookkeeping); while no preferences
// worker runs, the launch flags, the startup view and the monitor defaults follow the
// accepted preferences (which opens the first monitor); the avatar picker's answer; the
// profile view and the preferences editor follow the accepted preferences; then the close
// decision and the UI scale. True when a preferences failure holds the window open while it
// is being closed: the close request of this frame has then been answered here.
bool drain_worker_results(AppState& app);

// The close decision for the preferences, a pure function of what the frame knows.
struct PreferencesCloseInputs {
    bool closing = false;              // a close was asked, or the exit is under way or waiting
    bool usage_at_risk = false;        // unsaved command counts behind a preferences failure
    bool preferences_failed = false;   // a reload or save from the profile view or editor failed
    bool usage_dialog_raised = false;  // the "Command usage could not be saved" dialog is up
};
struct PreferencesCloseDecision {
    bool usage_dialog_raised = false;
    bool hold = false;  // cancel the close and stop a shutdown under way
    friend bool operator==(const PreferencesCloseDecision&,
                           const PreferencesCloseDecision&) = default;
};
// Counts at risk raise the dialog whenever the application is closing, as often as it is
// closed; the dialog stays up while they stay at risk and goes when they are saved or gone.
// Only the operator's choice in the dialog drops them. A close is held while the dialog is up
// or a preferences operation failed in this frame.
PreferencesCloseDecision decide_preferences_close(const PreferencesCloseInputs& in);

// The monitor defaults of the accepted preferences; opens the first monitor when none is
// open and the window is not closing. The stored startup view always gives the monitor view.
void follow_accepted_preferences(AppState& app);

}  // namespace morvel
