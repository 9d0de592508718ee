// The Device profiles tab's card: the profile picker with "Add device", the editor of the
// chosen profile (name, type, port with the detected-port chooser, the AT command list with
// its CSV import and format help) and the removal of a profile. It edits the settings draft
// only; the CSV file is chosen through the page's file dialog and read by the import worker.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/capture/usb_device_table.hpp"
#include "app/preferences/settings_editor_state.hpp"
#include "app/session/files/file_dialog_request.hpp"

namespace morvel::ui {

// What the card hands the page for one frame: nothing, an error text, or a file dialog.
struct SettingsTabOutcome {
    std::optional<std::string> error_text;
    std::optional<FileDialogRequest> file_dialog;
};

// The CSV button's label: "Import CSV…" for a profile without commands, else "Replace CSV…".
const char* command_import_button_label(const DeviceProfile& profile);

void show_device_profiles_card(PreferencesWindowState& editor,
                               const std::vector<DetectedPort>& ports,
                               SettingsTabOutcome& settings_tab_outcome,
                               std::optional<std::string>& clipboard_text);

}  // namespace morvel::ui
