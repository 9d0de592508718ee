// The program's main routine, run by the process entry.
#pragma once

#include <functional>
#include <string>

#include "app/shell/native_options.hpp"
#include "app/shell/update_handoff.hpp"
#include "support/channel.hpp"
#include "support/result.hpp"

namespace morvel {

// Opens the window with these options and runs its event loop on the calling thread until
// the loop has ended. The application object it builds once the window exists owns the
// sending end of the update hand-off channel. The error is the diagnostic text of what could
// not be created (the window, its OpenGL context or the event loop).
using WindowRunner =
    std::function<Result<void, std::string>(const NativeOptions&, Sender<UpdateHandoff>)>;

// Starts the updater with a received hand-off (launch_updater); reports its own failures.
using UpdaterLauncher = std::function<void(UpdateHandoff)>;

// Decodes the window icon, runs the window and, after it has closed, takes at most one
// update hand-off without waiting and starts the updater with it. The error is what stopped
// the start: an icon that cannot be decoded (no window is opened then) or the runner's error.
Result<void, std::string> run_main(const WindowRunner& run_window,
                                   const UpdaterLauncher& launch = {});

}  // namespace morvel
