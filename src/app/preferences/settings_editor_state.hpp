// The preferences editor's state: the edited and the saved copy of the settings view of the
// preferences (device profiles, monitor defaults, auto-detect, UI scale, startup view), the
// device command import, and the editor's flags.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/preferences/command_import.hpp"
#include "app/preferences/preferences.hpp"

namespace morvel {

struct SettingsView {
    std::vector<DeviceProfile> device_profiles;
    MonitorDefaults monitor_defaults;
    AutoDetectPreferences auto_detect;
    std::uint16_t ui_scale_percent = 100;
    StartupView startup_view = StartupView::Monitor;

    friend bool operator==(const SettingsView&, const SettingsView&) = default;
};

SettingsView settings_view(const Preferences& preferences);

// A device command import for one device profile of the draft.
struct CommandImportJob {
    std::string profile_id;
    CommandImportWorker thread;
};

inline constexpr const char* kImportProfileGoneText =
    "The device profile selected for import no longer exists.";

struct PreferencesWindowState {
    SettingsView settings_draft;
    std::optional<SettingsView> settings_saved;
    std::optional<std::string> settings_error;
    std::optional<CommandImportJob> command_import;
    // The device profile that the command file being chosen is for.
    std::optional<std::string> import_target;

    bool settings_hidden = false;      // open, but covered by another view
    bool settings_save_running = false;  // the editor's own save is under way
    bool settings_reload_requested = false;
    bool settings_saved_notice = false;
    bool device_profiles_selected = false;  // the device profiles section is shown
};

// Opens the editor, or brings it back, on the accepted preferences: both copies become
// their settings view, and the error and saved notice are cleared.
void reload_settings_editor(std::optional<PreferencesWindowState>& editor,
                            const Preferences& accepted);

}  // namespace morvel
