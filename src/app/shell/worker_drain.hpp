// The frame's drain of the shell's own workers: it takes what they have finished, never
// waiting for one, and brings the parts of the application that follow the accepted
// preferences in line with them.
#pragma once

#include "app/shell/app_state.hpp"

namespace morvel {

// Once per frame, after the port table was taken. Applies the preferences worker's answer
// once its thread has finished (a worker that ended without answering counts as lost), and
// while no preferences worker runs makes the startup view and the monitor defaults follow
// the accepted preferences, which opens the first monitor.
void drain_worker_results(AppState& app);

// The startup view (only while no monitor is open yet) and the monitor defaults of the
// accepted preferences; opens the first monitor when none is open and the window is not
// closing.
void follow_accepted_preferences(AppState& app);

}  // namespace morvel
