// The settings page, drawn in the central area while the settings editor holds a draft and is
// not hidden: the USB discovery chip (while discovery fails), "Close settings", the header
// with "Restore Defaults" and "Save Preferences", the status line with "Reload saved
// preferences", the confirmation row, the tab selector and the open tab in a scroll area.
#pragma once

#include <optional>
#include <string>

#include "app/capture/usb_device_table.hpp"
#include "app/preferences/settings_editor_state.hpp"
#include "app/session/files/file_dialog_request.hpp"
#include "app/session/records/row_hit_test.hpp"

namespace morvel::ui {

struct PreferencesPageInputs {
    PreferencesWindowState* editor = nullptr;
    PreferencesStoreState* store = nullptr;
    const UsbDiscoveryState* discovery = nullptr;  // the frame's snapshot; none: nothing known
    bool file_picker_open = false;
    bool closing = false;  // the application is closing
};

struct PreferencesPageOutput {
    std::optional<FileDialogRequest> file_dialog;
    std::optional<std::string> clipboard_text;
    // The page's area below the tab selector, for placing dialogs over the page; absent when
    // the page was not drawn this frame.
    std::optional<ScreenRect> dialog_host_area;
};

void show_preferences_window(const PreferencesPageInputs& in, PreferencesPageOutput& out);

// The USB discovery chip over the page while discovery reports `error`.
void show_usb_discovery_chip(const std::string& error);

}  // namespace morvel::ui
