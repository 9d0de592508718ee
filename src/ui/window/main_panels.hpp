// The panels of the main window, drawn once per frame from the application state.
#pragma once

#include "app/shell/app_state.hpp"

namespace morvel::ui {

// The central panel fills the window's inner area; the title bar, rails, tab strip and
// dialogs are drawn around and over it as they arrive.
void draw_main_panels(AppState& app);

}  // namespace morvel::ui
