// The settings page's editor state: a draft of the settings part of the accepted preferences
// and the baseline it is compared with, the page's error, tab and confirmation, the device
// profile card's selection and command import, and the flags of a save or reload started
// from the page. GUI thread only.
//
// Lifecycle: closed (no draft) → shown (draft, not hidden) ⇄ hidden (draft kept behind
// another view) → closed. A save or reload sets its pending flag; reconcile_settings_editor
// clears it once the store is idle and moves the baseline to the accepted document, group by
// group, keeping the groups the operator changed (merge) unless the page's own save has just
// stored them (adopt).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/preferences/device_profiles/command_import.hpp"
#include "app/preferences/preferences.hpp"
#include "app/preferences/preferences_store.hpp"

namespace morvel {

// The settings part of the preferences: what the settings page edits. The operator profile
// and the server connection are edited elsewhere and are not part of it.
struct SettingsDraft {
    std::vector<DeviceProfile> device_profiles;
    MonitorDefaults monitor_defaults;  // auto_save_directory included
    AutoDetectPreferences auto_detect;
    std::uint16_t ui_scale_percent = 100;
    StartupView startup_view = StartupView::Monitor;

    friend bool operator==(const SettingsDraft&, const SettingsDraft&) = default;
};

SettingsDraft copy_preferences_view(const Preferences& preferences);

// The accepted preferences with the draft's settings part written over them.
Preferences preferences_with_draft(const Preferences& accepted, const SettingsDraft& draft);

enum class SettingsTab : std::uint8_t { General = 0, DeviceProfiles = 1 };
enum class PendingConfirmation : std::uint8_t { DiscardAndLeave = 0, ReloadAndReplace = 1, None = 2 };

// A running device command import and the profile it fills.
struct CommandImportJob {
    std::string profile_id;
    CommandImportWorker thread;
};

inline constexpr const char* kImportProfileGoneText =
    "The device profile selected for import no longer exists.";

struct PreferencesWindowState {
    std::optional<SettingsDraft> draft;  // absent: the editor is closed
    std::optional<SettingsDraft> saved;  // the baseline
    std::optional<std::string> error_text;
    // The window has been drawn since error_text was last written by a refusal that ends with
    // its state (a file chooser that was open).
    bool error_text_drawn = false;
    std::optional<std::string> profile_selection;       // id of the edited device profile
    std::optional<std::string> pending_command_import;  // profile id while its picker is open
    std::optional<CommandImportJob> command_import;
    bool removal_pending = false;
    bool hidden = false;
    bool save_pending = false;
    bool reload_pending = false;
    bool saved_on_device = false;
    SettingsTab open_tab = SettingsTab::General;
    PendingConfirmation confirmation = PendingConfirmation::None;
};

// Both absent: false; one absent: true; otherwise whether the draft and baseline differ.
bool preferences_draft_differs(const PreferencesWindowState& editor);

// A file picker is open anywhere (`file_picker_open`), or a command import waits or runs.
bool settings_editor_busy(const PreferencesWindowState& editor, bool file_picker_open);

// The store holds a loaded document and is idle, nothing of the page is pending, the editor
// is not busy, the application is not closing and no confirmation waits.
bool settings_form_editable(const PreferencesWindowState& editor,
                            const PreferencesStoreState& store, bool busy, bool closing);

// Keeps an existing draft with everything else; otherwise starts from the accepted document
// on the General tab. Shows the page either way.
void open_settings_editor(PreferencesWindowState& editor, const Preferences& accepted);

// Closes at once when the draft equals the baseline; otherwise asks DiscardAndLeave and
// returns true. Does nothing without a draft, while a save or reload is pending, or while busy.
bool request_leave_settings(PreferencesWindowState& editor, bool busy);

void close_settings_editor(PreferencesWindowState& editor);

// The factory values for every member of the draft except its device profiles.
void restore_default_settings(PreferencesWindowState& editor);

// Hands the accepted document with the draft written over it to the store.
void save_settings_draft(PreferencesWindowState& editor, PreferencesStoreState& store);

void reload_saved_preferences(PreferencesWindowState& editor, PreferencesStoreState& store);

// After a load or save, once the store is idle (does nothing while a worker runs or without
// a draft): clears the pending flags and moves the baseline to the accepted document, five
// groups in turn (scale; monitor defaults; startup view; auto-detect; device profiles). A
// draft group takes the accepted value when the page's own save just succeeded (adopt) or
// when it still equals the baseline (merge).
void reconcile_settings_editor(PreferencesWindowState& editor, const PreferencesStoreState& store);

// The import's answer into the draft: the commands replace those of the target profile.
void apply_command_import_answer(PreferencesWindowState& editor, const std::string& profile_id,
                                 CommandImportResult answer);

// The status line: at most one line, an error (the page's own, else the store's failure) or
// a status text.
struct SettingsStatusLine {
    enum class Kind : std::uint8_t { None, Error, Status };
    Kind kind = Kind::None;
    std::string text;
    friend bool operator==(const SettingsStatusLine&, const SettingsStatusLine&) = default;
};

SettingsStatusLine settings_status_line(const PreferencesWindowState& editor,
                                        const PreferencesStoreState& store, bool busy);

// "Reload saved preferences" follows an error line while the store holds a failure and is
// idle; it acts while no confirmation waits, the editor is not busy and nothing closes.
bool reload_button_shown(const SettingsStatusLine& line, const PreferencesStoreState& store);
bool reload_button_enabled(const PreferencesWindowState& editor, bool busy, bool closing);
// "Reload saved preferences" pressed: asks first when the draft holds changes.
void press_reload_saved_preferences(PreferencesWindowState& editor, PreferencesStoreState& store);

// "Save Preferences" acts while the form is editable, unless auto-detect is on in the draft
// without a device.
bool save_button_enabled(const PreferencesWindowState& editor, bool editable);
// "Close settings" acts while no save or reload is pending and the editor is not busy.
bool close_button_enabled(const PreferencesWindowState& editor, bool busy);

}  // namespace morvel
