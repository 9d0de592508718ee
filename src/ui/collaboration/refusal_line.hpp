// The refusal line of a collaboration window. A window records an action whose receiver may
// refuse it into the account message through record_collaboration_command (or calls
// note_refusal_origin, collaboration_view_state.hpp, before recording another kind of
// action); a refusal of that frame is then drawn by show_refusal_line in that window, in the
// failure red, from the next frame until the window records its next action or closes.
#pragma once

#include "app/collaboration/collaboration_command.hpp"
#include "app/collaboration/collaboration_view_state.hpp"

namespace morvel::ui {

// Appends `command` to the frame's list with `window` noted as its origin.
void record_collaboration_command(CollaborationViewState& view, CollaborationWindow window,
                                  CollaborationCommands& commands, CollaborationCommand command);

// The window's refusal line, wrapped at the available width; nothing when it has none.
void show_refusal_line(CollaborationViewState& view, CollaborationWindow window);

}  // namespace morvel::ui
