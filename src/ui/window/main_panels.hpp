// The panels of the main window, drawn once per frame from the application state.
#pragma once

#include "app/capture/usb_device_table.hpp"
#include "app/shell/app_state.hpp"

namespace morvel::ui {

// The central panel fills the window's inner area; the title bar, rails, tab strip and
// dialogs are drawn around and over it as they arrive.
// `ports` is the frame's port table, for the panels that list serial ports.
void draw_main_panels(AppState& app, const UsbDiscoveryState& ports);

}  // namespace morvel::ui
