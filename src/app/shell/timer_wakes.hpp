// The timers that the frame's steps read on the clock. Each asks the window for a frame when
// it falls due, so that a resting window acts on it without input; what the timers do stays
// with their steps.
#pragma once

#include "app/shell/app_state.hpp"
#include "platform/clock.hpp"

namespace morvel {

// Asks app.frame.window for a wake at the soonest due time of: the presence session (renewal,
// poll, the expiries), live sharing (pending revocations, the share's next action, the
// invitation poll, the open stream's read retry), the signed-in session's expiry, the
// publication's retry and each monitor's records-per-second window while its figure can still
// change. `steps_clock` is the clock live sharing and the publication read (the system's in
// the program).
void request_timer_wakes(AppState& app,
                         const platform::Clock& steps_clock = platform::system_clock());

}  // namespace morvel
