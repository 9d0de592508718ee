// The panels of the main window, drawn once per frame from the application state after
// update_app_frame: the title bar, the left panel, the tab strip, and the view below it
// (the monitor workspace with its command bar, or the projects workspace). The screens
// drawn inside them append their actions to app.frame.actions.
#pragma once

#include "app/shell/app_state.hpp"

namespace morvel::ui {

// Toolkit window names of the panels, for the screens that draw inside them and for tests.
inline constexpr const char* kTitleBarPanelName = "##title_bar";
inline constexpr const char* kLeftPanelName = "##left_panel";
inline constexpr const char* kTabStripPanelName = "##tab_strip";
inline constexpr const char* kCommandBarPanelName = "##command_bar";
inline constexpr const char* kCentralPanelName = "##central_panel";
inline constexpr const char* kDeviceSidebarPanelName = "##device_sidebar";

void draw_main_panels(AppState& app);

}  // namespace morvel::ui
