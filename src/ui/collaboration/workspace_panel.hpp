// The collaboration workspace in the window's central area: a panel with its own inner margin
// and fill, inside which the workspace's screens draw and record what the operator asked for.
// The frame carries that out in the same frame, right after the panel.
#pragma once

#include <functional>
#include <vector>

#include "app/shell/collaboration/remote_view_commands.hpp"

namespace morvel {
struct AppState;
}

namespace morvel::ui {

inline constexpr char kWorkspacePanelName[] = "##workspace_panel";

// The panel's inner margin on every side: narrower when the central area is under 900 points.
float workspace_panel_margin(float available_width);

// One screen of the workspace: drawn inside the panel with the frame's first flag, it appends
// the commands its widgets gave to `outputs`.
using WorkspaceScreen =
    std::function<void(AppState& app, bool workspace_shown, WorkspaceOutputs& outputs)>;

// The screens the panel draws, in order.
std::vector<WorkspaceScreen>& workspace_screens();

// The frame's collaboration workspace step for the free area (min_x, min_y)–(max_x, max_y):
// the offer to share the active capture is recomputed, the panel and its screens are drawn,
// and what they recorded is carried out.
void handle_remote_view_command(AppState& app, float min_x, float min_y, float max_x,
                                float max_y);

}  // namespace morvel::ui
