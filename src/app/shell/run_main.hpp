// The program's main routine, run by the process entry.
#pragma once

#include <string>

#include "support/result.hpp"

namespace morvel {

// Runs the window until its event loop ends. The error is the diagnostic text of what
// could not be created (the application object, the window, the event loop or the
// OpenGL context).
Result<void, std::string> run_main();

}  // namespace morvel
