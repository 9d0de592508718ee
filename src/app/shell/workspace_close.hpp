// Closing the window and the monitors: a close request of the window system is never obeyed
// directly while work of the shell still runs.
#pragma once

#include "app/shell/app_state.hpp"

namespace morvel {

// Whether a worker of the shell still runs that a close must wait for: the update worker, the
// USB open worker of auto-detect, or a local history page job whose worker has not finished.
bool shell_workers_running(const AppState& app);

// The window system's close request of this frame, unless the drain answered it: the first
// request is cancelled and starts the shutdown of every monitor; later ones are cancelled
// while monitors still close; once every monitor has closed (or the operator chose to leave
// without waiting, or no monitor exists) the request is let through.
void handle_close_request(AppState& app);

// Whether the exit has completed and the frame may close the window: the window is closing,
// the monitors let go, and no preferences worker, unsaved usage behind a failure, USB open
// worker or page job is left.
bool exit_ready(const AppState& app);

}  // namespace morvel
