#include "app/preferences/settings_editor_state.hpp"

namespace morvel {

SettingsView settings_view(const Preferences& preferences) {
    return SettingsView{preferences.device_profiles, preferences.monitor_defaults,
                        preferences.auto_detect, preferences.ui_scale_percent,
                        preferences.startup_view};
}

void reload_settings_editor(std::optional<PreferencesWindowState>& editor,
                            const Preferences& accepted) {
    if (!editor)
        editor.emplace();
    editor->settings_draft = settings_view(accepted);
    editor->settings_saved = editor->settings_draft;
    editor->settings_error.reset();
    editor->settings_saved_notice = false;
    editor->settings_hidden = false;
}

}  // namespace morvel
