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
// change. Every wake is measured from the frame's start (app.frame.now and wall_now), which
// comes before any step read the clock, so a timer that fell due while the frame ran still
// gets its wake. `steps_clock` is the clock live sharing and the publication keep their
// timers on (the system's in the program, which is the frame's); a timer kept on a clock
// other than the frame's (a test's) is measured from a reading of that clock.
void request_timer_wakes(AppState& app,
                         const platform::Clock& steps_clock = platform::system_clock());

}  // namespace morvel
