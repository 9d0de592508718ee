// The projects browser: the collaboration workspace's screen. Signed out it offers sign-in;
// signed in it lists the projects the account may read, or the open project's recordings,
// with paging, row menus and the recording details dialog. While a remote view is shown it
// gives the panel to the remote recording window. It records commands into the frame's
// workspace outputs and keeps nothing of its own between frames.
#pragma once

#include "app/shell/collaboration/remote_view_commands.hpp"

namespace morvel {
struct AppState;
}

namespace morvel::ui {

// The workspace host's screen: `workspace_shown` is the host's first flag (a non-device
// monitor is displayed and the projects view is not chosen).
void projects_browser_panel(AppState& app, bool workspace_shown, WorkspaceOutputs& outputs);

// A remote view is shown instead of the lists: the host shows the workspace and the displayed
// monitor is the one that shows the open remote view.
bool browser_shows_remote_view(const AppState& app, bool workspace_shown);

}  // namespace morvel::ui
