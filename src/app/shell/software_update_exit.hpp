// Where the software update meets the rest of the application: what blocks an install now,
// and the on-exit step that hands the prepared package to the program's main once the exit
// has completed.
#pragma once

#include "app/shell/app_state.hpp"

namespace morvel {

// The install blockers as the application stands: the settings page's unsaved draft, the
// open profile view's unsaved changes, an open file picker. (No member access editor exists
// in this build.)
InstallBlockerInputs install_blocker_inputs(const AppState& app);

// The runner's on-exit step, once after the last frame. Only when the exit completed in
// order (every monitor closed, not forced), no update, preferences, USB open or page worker
// runs, no command usage is at risk, and "Install and close Morvel…" was chosen, the prepared
// package is taken and sent to the program's main. A package that cannot be sent is deleted,
// and "Morvel update handoff unavailable" goes to the standard error stream.
void finish_app_on_exit(AppState& app);

}  // namespace morvel
