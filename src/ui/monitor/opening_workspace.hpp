// What the central panel shows while the monitor set holds no monitor yet (at start-up, before
// the first monitor is opened from the loaded preferences): "Opening workspace…", centred.
#pragma once

#include <imgui.h>

namespace morvel::ui {

inline constexpr char kOpeningWorkspaceText[] = "Opening workspace\u2026";

// Where content of `content` size starts so that it is centred in `area` (never before its
// start when it does not fit).
ImVec2 centred_offset(ImVec2 area, ImVec2 content);

// A child region filling the available area, the text centred in it.
void opening_workspace_overlay();

}  // namespace morvel::ui
