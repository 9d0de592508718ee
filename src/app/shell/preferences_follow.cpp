#include "app/shell/preferences_follow.hpp"

#include <algorithm>
#include <utility>

#include "app/preferences/path_components.hpp"

namespace morvel {

namespace {

// The saved copies are equal when the avatars are both absent or the same picture.
bool same_profile(const ProfileFields& a, const ProfileFields& b) {
    return a.display_name == b.display_name && a.handle == b.handle &&
           a.organization == b.organization && a.ui_scale_percent == b.ui_scale_percent &&
           a.avatar == b.avatar;
}

// One group of the settings view: copied into the draft when `take` (the editor's own save
// just succeeded) or when the draft still holds the saved value; the saved copy always
// becomes the accepted value. Values are copied only when they differ.
template <class T, class Same>
void follow_group(T& draft, T& saved, const T& accepted, bool take, Same same) {
    if ((take || same(draft, saved)) && !same(draft, accepted))
        draft = accepted;
    if (!same(saved, accepted))
        saved = accepted;
}

template <class T>
bool equal(const T& a, const T& b) {
    return a == b;
}

bool same_defaults(const MonitorDefaults& a, const MonitorDefaults& b) {
    MonitorDefaults a_without_folder = a;
    MonitorDefaults b_without_folder = b;
    a_without_folder.auto_save_directory.reset();
    b_without_folder.auto_save_directory.reset();
    if (a_without_folder != b_without_folder)
        return false;
    if (a.auto_save_directory.has_value() != b.auto_save_directory.has_value())
        return false;
    return !a.auto_save_directory ||
           same_path_components(*a.auto_save_directory, *b.auto_save_directory);
}

void take_command_import(PreferencesWindowState& editor) {
    if (!editor.command_import)
        return;
    std::optional<CommandImportResult> answer = poll_command_import(editor.command_import->thread);
    if (!answer)
        return;
    CommandImportJob job = std::move(*editor.command_import);
    editor.command_import.reset();
    CommandImportResult result = std::move(*answer);
    editor.settings_saved_notice = false;
    if (!result.ok()) {
        editor.settings_error = std::move(result.error());
        return;
    }
    auto& profiles = editor.settings_draft.device_profiles;
    const auto profile = std::find_if(profiles.begin(), profiles.end(),
                                      [&](const DeviceProfile& p) { return p.id == job.profile_id; });
    if (profile == profiles.end()) {
        editor.settings_error = kImportProfileGoneText;
        return;
    }
    profile->commands = std::move(result.value());
    editor.settings_error.reset();
}

}  // namespace

bool follow_profile_view(AppState& app) {
    PreferencesState& view = app.preferences_view;
    const PreferencesStoreState& store = app.preferences_store;
    if (!view.profile_view_open && !view.profile_reload_requested)
        return false;
    const ProfileFields accepted = profile_fields(store.stored->preferences);
    bool failed = false;
    if (view.profile_reload_requested && !store.worker) {
        view.profile_reload_requested = false;
        if (!store.error_text || store.usage_error) {
            view.profile_saved_notice = true;
            view.profile_draft = accepted;
        } else {
            view.profile_saved_notice = false;
            failed = true;
        }
    } else if (same_profile(view.profile_saved, accepted)) {
        if (view.profile_draft.ui_scale_percent == view.profile_saved.ui_scale_percent)
            view.profile_draft.ui_scale_percent = accepted.ui_scale_percent;
    } else if (!profile_editor_has_changes(view)) {
        view.profile_draft = accepted;
    } else if (view.profile_draft.ui_scale_percent == view.profile_saved.ui_scale_percent) {
        view.profile_draft.ui_scale_percent = accepted.ui_scale_percent;
    }
    if (!same_profile(view.profile_saved, accepted))
        view.profile_saved = accepted;
    return failed;
}

bool follow_preferences_editor(AppState& app) {
    if (!app.preferences_editor)
        return false;
    PreferencesWindowState& editor = *app.preferences_editor;
    const PreferencesStoreState& store = app.preferences_store;
    take_command_import(editor);
    if (store.worker)
        return false;

    const SettingsView accepted = settings_view(store.stored->preferences);
    const bool store_failed = store.error_text.has_value() && !store.usage_error;
    if (editor.settings_reload_requested) {
        editor.settings_reload_requested = false;
        if (!store.error_text || store.usage_error) {
            editor.settings_draft = accepted;
            editor.settings_saved = accepted;
            editor.settings_error.reset();
            editor.settings_saved_notice = false;
        }
    }
    bool failed = false;
    bool own_save_succeeded = false;
    if (editor.settings_save_running) {
        editor.settings_save_running = false;
        failed = store_failed;
        editor.settings_saved_notice = !failed;
        own_save_succeeded = !failed;
    }
    if (editor.settings_saved) {
        SettingsView& draft = editor.settings_draft;
        SettingsView& saved = *editor.settings_saved;
        const bool take = own_save_succeeded;
        follow_group(draft.ui_scale_percent, saved.ui_scale_percent, accepted.ui_scale_percent,
                     take, equal<std::uint16_t>);
        follow_group(draft.monitor_defaults, saved.monitor_defaults, accepted.monitor_defaults,
                     take, same_defaults);
        follow_group(draft.startup_view, saved.startup_view, accepted.startup_view, take,
                     equal<StartupView>);
        follow_group(draft.auto_detect, saved.auto_detect, accepted.auto_detect, take,
                     equal<AutoDetectPreferences>);
        follow_group(draft.device_profiles, saved.device_profiles, accepted.device_profiles, take,
                     equal<std::vector<DeviceProfile>>);
    }
    return failed;
}

}  // namespace morvel
