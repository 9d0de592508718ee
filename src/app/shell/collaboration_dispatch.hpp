// Carries out the collaboration commands that the screens queued while drawing, in list order
// on the GUI thread, each under its guards. Every refusal is shown in the account message slot
// (the sign-in form's slot while a sign-in outcome is awaited).
#pragma once

#include "app/collaboration/collaboration_command.hpp"

namespace morvel {

struct AppState;

// Consumes the list. Nothing runs while the workspace closes for an update's install; a
// command that fails does not stop the ones after it.
void dispatch_collaboration_command(AppState& app, CollaborationCommands commands);

}  // namespace morvel
