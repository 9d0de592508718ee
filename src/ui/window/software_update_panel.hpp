// The software update section and the frames around it: the body of the floating
// "Software updates" window, the top panel that shows the section while the settings view is
// open, the two progress rows the section shows while its worker is busy, and the dialog
// host's part (the check action and the window).
#pragma once

#include <functional>
#include <vector>

#include "app/session/records/row_hit_test.hpp"
#include "app/shell/app_state.hpp"

namespace morvel::ui {

// The body of the "Software updates" window: the section alone.
void show_software_updates_window_body(const std::function<void()>& section);

// The top panel's body: the "Software updates" title row (its "Close" clears `window_open`),
// then the section.
void show_software_update_panel(bool& window_open, const std::function<void()>& section);

// A spinner and "Checking for updates…".
void show_update_checking_status();
// A spinner and "Downloading and verifying the update…".
void show_update_download_status();

// The section for the current status: its label or progress row, the install blocker's text
// and its one button, which starts or cancels the download or chooses install and close.
void draw_software_updates_section(AppState& app, std::vector<SessionAction>& actions);

// The top panel above the settings page is drawn: the section is open and the application
// is not closing.
bool software_update_strip_shown(const AppState& app);
// Its height for a panel `width` points wide (title row, section, inner margins of 16).
float software_update_strip_height(const AppState& app, float width);
// The top panel's body for the application.
void show_software_update_strip(AppState& app);

// Where the "Software updates" window opens in the dialog rectangle `area`: its top centre 8
// points below the rectangle's top centre, min(max(W − 32, 1), 330) points wide and never
// wider than max(W − 32, 1), W being the rectangle's width.
struct SoftwareUpdateWindowGeometry {
    float centre_x = 0;
    float top = 0;
    float width = 0;
    float max_width = 0;
};
SoftwareUpdateWindowGeometry software_update_window_geometry(const ScreenRect& area);

// The dialog host's part, after the panels: the check action of the frame's actions (while
// the application is not closing), then the section's own window while it is open and the
// settings page is not showing, placed in `area`.
void software_update_dialog_step(AppState& app, const ScreenRect& area);

}  // namespace morvel::ui
