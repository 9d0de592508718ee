// Closing the window and the monitors: a close request of the window system is never obeyed
// directly while work of the shell still runs.
#pragma once

#include "app/shell/app_state.hpp"

namespace morvel {

// Whether a worker of the shell still runs that a close must wait for: the USB open worker
// of auto-detect, or a local history page job whose worker has not finished.
bool shell_workers_running(const AppState& app);

}  // namespace morvel
