// The window-side frames around the software update section: the body of the floating
// "Software updates" window, the top panel that shows the section while the settings view is
// open, and the two progress rows the section shows while its worker is busy.
#pragma once

#include <functional>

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

}  // namespace morvel::ui
