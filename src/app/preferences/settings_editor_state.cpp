/*
 * Runs the settings page on two copies of the settings: the draft being edited and the baseline it
 * is compared with. Opening fills both from the accepted preferences, and a save or reload only
 * starts work in the store and sets a pending flag. reconcile_settings_editor must run after the
 * store's worker has finished; it clears the flags and brings both copies in line with the
 * accepted document. The remaining functions derive the status line and the enabled buttons from
 * the same editor and store state.
 */
#include "app/preferences/settings_editor_state.hpp"

#include <algorithm>
#include <utility>

#include "app/preferences/preferences_defaults.hpp"

namespace morvel {

namespace {

// One group: the draft takes the accepted value when adopting or when the operator left it
// as the baseline had it; the baseline always takes it.
template <class T>
void reconcile_group(T& draft, T& saved, const T& accepted, bool adopt) {
    // The draft has to be compared before the baseline moves. With a baseline of 100 and 110
    // accepted, an untouched draft of 100 becomes 110, while an edited 125 stays and now differs
    // from a baseline of 110.
    if (adopt || draft == saved)
        draft = accepted;
    saved = accepted;
}

// An error marked usage_error does not count as a failure of the page's own save or reload, so
// reconciling still adopts the accepted values.
bool store_failed(const PreferencesStoreState& store) {
    return store.error_text.has_value() && !store.usage_error;
}

}  // namespace

SettingsDraft copy_preferences_view(const Preferences& preferences) {
    return SettingsDraft{preferences.device_profiles, preferences.monitor_defaults,
                         preferences.auto_detect, preferences.ui_scale_percent,
                         preferences.startup_view};
}

Preferences preferences_with_draft(const Preferences& accepted, const SettingsDraft& draft) {
    // Starting from the accepted copy carries over what the draft lacks, such as the display name
    // and handle. A new member of SettingsDraft must be added here, in copy_preferences_view and
    // in reconcile_settings_editor, or edits to it are lost.
    Preferences candidate = accepted;
    candidate.ui_scale_percent = draft.ui_scale_percent;
    candidate.startup_view = draft.startup_view;
    candidate.monitor_defaults = draft.monitor_defaults;
    candidate.auto_detect = draft.auto_detect;
    candidate.device_profiles = draft.device_profiles;
    return candidate;
}

bool preferences_draft_differs(const PreferencesWindowState& editor) {
    if (!editor.draft || !editor.saved)
        return editor.draft.has_value() != editor.saved.has_value();
    return !(*editor.draft == *editor.saved);
}

bool settings_editor_busy(const PreferencesWindowState& editor, bool file_picker_open) {
    return file_picker_open || editor.pending_command_import.has_value() ||
           editor.command_import.has_value();
}

bool settings_form_editable(const PreferencesWindowState& editor,
                            const PreferencesStoreState& store, bool busy, bool closing) {
    return store.settled && !store.worker && !editor.save_pending && !editor.reload_pending &&
           !busy && !closing && editor.confirmation == PendingConfirmation::None;
}

void open_settings_editor(PreferencesWindowState& editor, const Preferences& accepted) {
    editor.hidden = false;
    if (editor.draft)
        return;
    editor.saved = copy_preferences_view(accepted);
    editor.draft = editor.saved;
    editor.error_text.reset();
    editor.saved_on_device = false;
}

// False covers both a refusal and an immediate close; only true means that a confirmation now
// waits.
bool request_leave_settings(PreferencesWindowState& editor, bool busy) {
    if (!editor.draft || editor.save_pending || editor.reload_pending || busy)
        return false;
    if (!preferences_draft_differs(editor)) {
        close_settings_editor(editor);
        return false;
    }
    // A hidden page is shown again, so that the question does not wait out of sight.
    editor.hidden = false;
    editor.confirmation = PendingConfirmation::DiscardAndLeave;
    return true;
}

void close_settings_editor(PreferencesWindowState& editor) {
    // Replaces the whole state, so the profile selection, an import job and a waiting confirmation
    // go along with the draft.
    editor = PreferencesWindowState{};
}

void restore_default_settings(PreferencesWindowState& editor) {
    if (editor.draft) {
        SettingsDraft factory = copy_preferences_view(default_preferences()->preferences);
        // The profiles are moved out of the old draft before it is overwritten. The baseline stays
        // as it was, so factory values that differ from it count as unsaved changes.
        factory.device_profiles = std::move(editor.draft->device_profiles);
        editor.draft = std::move(factory);
    }
    editor.saved_on_device = false;
    editor.error_text.reset();
}

void save_settings_draft(PreferencesWindowState& editor, PreferencesStoreState& store) {
    if (!editor.draft)
        return;
    // Needs store.stored to be set. Success means only that the save has started; its outcome is
    // settled in reconcile_settings_editor, and the draft is kept until then.
    Result<void, std::string> started =
        save_preferences(store, preferences_with_draft(store.stored->preferences, *editor.draft));
    if (started) {
        editor.error_text.reset();
        editor.save_pending = true;
    } else {
        editor.error_text = std::move(started.error());
        editor.save_pending = false;
    }
    editor.saved_on_device = false;
}

void reload_saved_preferences(PreferencesWindowState& editor, PreferencesStoreState& store) {
    // The draft is not touched yet: if the reload cannot start or fails later, the operator's
    // edits remain.
    Result<void, std::string> started = start_preferences_load(store);
    if (started) {
        editor.error_text.reset();
        editor.reload_pending = true;
    } else {
        editor.error_text = std::move(started.error());
        editor.reload_pending = false;
    }
    editor.saved_on_device = false;
}

void reconcile_settings_editor(PreferencesWindowState& editor,
                               const PreferencesStoreState& store) {
    if (!editor.draft || store.worker)
        return;
    const SettingsDraft accepted = copy_preferences_view(store.stored->preferences);
    const bool failed = store_failed(store);

    if (editor.reload_pending) {
        editor.reload_pending = false;
        // After a good reload both copies equal the accepted document, so the group pass below
        // changes nothing. After a failed one the draft survives and is merged like any other.
        if (!failed) {
            editor.draft = accepted;
            editor.saved = accepted;
            editor.error_text.reset();
            editor.saved_on_device = false;
        }
    }
    bool adopt = false;
    if (editor.save_pending) {
        editor.save_pending = false;
        editor.saved_on_device = !failed;
        // After a successful save the draft takes the accepted values even where it differs,
        // because validation may have trimmed its texts; keeping the untrimmed ones would show as
        // unsaved changes.
        adopt = !failed;
    }
    if (!editor.saved)
        return;
    SettingsDraft& draft = *editor.draft;
    SettingsDraft& saved = *editor.saved;
    reconcile_group(draft.ui_scale_percent, saved.ui_scale_percent, accepted.ui_scale_percent,
                    adopt);
    reconcile_group(draft.monitor_defaults, saved.monitor_defaults, accepted.monitor_defaults,
                    adopt);
    reconcile_group(draft.startup_view, saved.startup_view, accepted.startup_view, adopt);
    reconcile_group(draft.auto_detect, saved.auto_detect, accepted.auto_detect, adopt);
    // The profile list is a single group: an edit to one profile keeps the draft's whole list, and
    // no profiles are merged one by one.
    reconcile_group(draft.device_profiles, saved.device_profiles, accepted.device_profiles,
                    adopt);
}

void apply_command_import_answer(PreferencesWindowState& editor, const std::string& profile_id,
                                 CommandImportResult answer) {
    // The error is recorded even when the editor has been closed; the commands need a draft to go
    // into.
    if (!answer) {
        editor.error_text = std::move(answer.error());
        return;
    }
    if (!editor.draft) {
        return;
    }
    auto& profiles = editor.draft->device_profiles;
    // Looked up by id, since the list may have been reordered or the profile removed while the
    // import ran.
    const auto profile = std::find_if(profiles.begin(), profiles.end(),
                                      [&](const DeviceProfile& p) { return p.id == profile_id; });
    if (profile == profiles.end()) {
        editor.error_text = kImportProfileGoneText;
        return;
    }
    profile->commands = std::move(answer.value());
    editor.error_text.reset();
    editor.saved_on_device = false;
}

// The first match wins, so the order is the priority: errors hide progress, and progress hides
// unsaved changes. During a save of an edited draft the line reads as saving, not as unsaved.
SettingsStatusLine settings_status_line(const PreferencesWindowState& editor,
                                        const PreferencesStoreState& store, bool busy) {
    using Kind = SettingsStatusLine::Kind;
    if (editor.error_text)
        return {Kind::Error, *editor.error_text};
    if (store.error_text)
        return {Kind::Error, *store.error_text};
    if (store.worker) {
        return {Kind::Status, store.worker_kind == PreferencesWorkerKind::Load
                                  ? "Loading preferences…"
                                  : "Saving preferences…"};
    }
    if (busy) {
        // Busy without a waiting or running import is taken to mean an open file picker, which may
        // belong to another view.
        const bool importing =
            editor.pending_command_import.has_value() || editor.command_import.has_value();
        return {Kind::Status, importing ? "Importing device commands…" : "File picker open…"};
    }
    if (preferences_draft_differs(editor))
        return {Kind::Status, "Unsaved changes"};
    if (editor.saved_on_device)
        return {Kind::Status, "Preferences saved on this device"};
    return {};
}

bool reload_button_shown(const SettingsStatusLine& line, const PreferencesStoreState& store) {
    // A page error alone, such as a failed import, shows no button; the store itself must hold an
    // error.
    return line.kind == SettingsStatusLine::Kind::Error && store.error_text.has_value() &&
           !store.worker;
}

bool reload_button_enabled(const PreferencesWindowState& editor, bool busy, bool closing) {
    return editor.confirmation == PendingConfirmation::None && !busy && !closing;
}

void press_reload_saved_preferences(PreferencesWindowState& editor,
                                    PreferencesStoreState& store) {
    if (preferences_draft_differs(editor)) {
        editor.confirmation = PendingConfirmation::ReloadAndReplace;
        return;
    }
    reload_saved_preferences(editor, store);
}

bool save_button_enabled(const PreferencesWindowState& editor, bool editable) {
    if (!editable)
        return false;
    // Without a draft the device rule does not apply and the result is simply editable.
    return !(editor.draft && editor.draft->auto_detect.enabled &&
             !editor.draft->auto_detect.device);
}

bool close_button_enabled(const PreferencesWindowState& editor, bool busy) {
    return !editor.save_pending && !editor.reload_pending && !busy;
}

}  // namespace morvel
