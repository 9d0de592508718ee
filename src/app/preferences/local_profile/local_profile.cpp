/*
 * Applies what the operator asks of the profile view to the view state and the preferences store,
 * and derives from both what the view may offer and say. A frame's action passes through
 * carry_out_profile_action, which starts a save, a load or the avatar picker and notes in the view
 * whether the start worked. Edits exist as long as draft differs from saved; opening, closing and
 * discarding work by resetting that pair. The functions further down only read the state.
 */
#include "app/preferences/local_profile/local_profile.hpp"

#include <atomic>
#include <utility>

#include "app/preferences/local_profile/avatar_picker.hpp"
#include "support/text_helpers.hpp"
#include "support/text_rules.hpp"

namespace morvel {

// Each profile field must be copied here as well as in copy_profile_view; one left out would keep
// its accepted value and the edit would be lost on save.
Preferences profile_save_candidate(const Preferences& accepted, const OperatorProfileDraft& profile) {
    Preferences candidate = accepted;
    candidate.display_name = profile.display_name;
    candidate.handle = profile.handle;
    candidate.avatar = profile.avatar;
    candidate.organization = profile.organization;
    candidate.ui_scale_percent = profile.ui_scale_percent;
    return candidate;
}

void carry_out_profile_action(ProfileEditorState& view, PreferencesStoreState& store,
                              platform::FileDialogs& dialogs, std::optional<ProfileAction> action,
                              bool closing) {
    if (!action)
        return;
    // Handled ahead of the closing test so that a picker can be cancelled even then. Only the flag
    // is raised: view.picker stays set, so the picker still counts as running.
    if (*action == ProfileAction::CancelAvatarPick) {
        if (view.picker)
            request_cancel(*view.picker->withdrawn);
        return;
    }
    if (closing) {
        view.error_text = kProfileClosingText;
        return;
    }
    view.saved_notice = false;
    view.error_text.reset();
    switch (*action) {
    case ProfileAction::SaveProfile: {
        // Built on the store's accepted preferences, so stored must be set by the time this action
        // arrives.
        auto saved = save_preferences(
            store, profile_save_candidate(store.stored->preferences, view.draft));
        if (saved)
            view.save_pending = true;
        else
            view.error_text = std::move(saved.error());
        break;
    }
    case ProfileAction::RetryLoad: {
        auto loading = start_preferences_load(store);
        // Once a load starts the view no longer waits for a save; a failed start leaves
        // save_pending as it was.
        if (loading)
            view.save_pending = false;
        else
            view.error_text = std::move(loading.error());
        break;
    }
    case ProfileAction::PickAvatar: {
        // Starting another would overwrite the handle of the running worker.
        if (view.picker) {
            view.error_text = kAvatarPickerBusyText;
            break;
        }
        auto started = start_avatar_picker(dialogs);
        if (started)
            view.picker = std::move(*started);
        else
            view.error_text = as_sentence(kAvatarPickerStartText + started.error());
        break;
    }
    case ProfileAction::CancelAvatarPick:
        break;
    }
}

void open_profile_view(ProfileEditorState& view, const Preferences& accepted, bool closing) {
    if (closing)
        return;
    reset_profile_editor(view, accepted);
}

void request_close_profile_view(ProfileEditorState& view) {
    if (view.save_pending || view.picker)
        return;
    if (!profile_editor_has_changes(view)) {
        close_profile_view(view);
        return;
    }
    // A covered view is brought forward, or the question would be out of sight.
    view.hidden = false;
    view.discard_dialog = true;
}

void close_profile_view(ProfileEditorState& view) {
    view.draft = view.saved;
    view.open = false;
    view.discard_dialog = false;
    view.connection_mode = false;
    // The release pairs with the acquire load in run_avatar_picker. The worker handle stays in the
    // view, as its thread may still be running.
    if (view.picker)
        view.picker->withdrawn->store(true, std::memory_order_release);
    view.avatar_texture_source.reset();
    view.saved_notice = false;
    view.error_text.reset();
}

void discard_profile_edits(ProfileEditorState& view) {
    view.draft = view.saved;
    view.error_text.reset();
    view.saved_notice = false;
}

bool avatar_picker_running(const ProfileEditorState& view) {
    return view.picker.has_value();
}

// A cancelled picker still counts as running until it is removed, but cancelling it twice is not
// offered.
bool avatar_pick_cancel_offered(const ProfileEditorState& view) {
    return view.picker && !is_cancelled(*view.picker->withdrawn);
}

bool profile_form_enabled(const ProfileEditorState& view, const PreferencesStoreState& store,
                          bool closing) {
    return store.settled && !store.worker && !closing && !avatar_picker_running(view);
}

bool save_profile_enabled(const ProfileEditorState& view, bool form_enabled) {
    return form_enabled && profile_editor_has_changes(view) && !view.save_pending;
}

bool discard_edits_shown(const ProfileEditorState& view) {
    // An error alone is enough, since discard_profile_edits also clears the error text.
    return profile_editor_has_changes(view) || view.error_text.has_value();
}

bool discard_edits_enabled(const ProfileEditorState& view, bool closing) {
    return !closing && !view.save_pending && !avatar_picker_running(view);
}

ProfileStatus profile_status(const ProfileEditorState& view, const PreferencesStoreState& store) {
    if (store.worker)
        return store.worker_kind == PreferencesWorkerKind::Save ? ProfileStatus::Saving
                                                                 : ProfileStatus::Loading;
    // The notice hides while the draft differs and returns if the edit is undone, because the flag
    // itself is not touched here.
    if (view.saved_notice && !profile_editor_has_changes(view))
        return ProfileStatus::Saved;
    return ProfileStatus::None;
}

const char* profile_status_text(ProfileStatus status) {
    switch (status) {
    case ProfileStatus::Saving:
        return "Saving preferences…";
    case ProfileStatus::Loading:
        return "Loading preferences…";
    case ProfileStatus::Saved:
        return "Preferences saved on this device";
    case ProfileStatus::None:
        break;
    }
    return "";
}

std::optional<std::string> profile_failure_text(const ProfileEditorState& view,
                                                const PreferencesStoreState& store) {
    if (view.error_text)
        return view.error_text;
    return store.error_text;
}

bool retry_load_offered(const PreferencesStoreState& store) {
    return !store.worker && !store.settled;
}

bool profile_header_starts_open(const ProfileEditorState& view, const PreferencesStoreState& store) {
    return profile_editor_has_changes(view) || view.error_text.has_value() ||
           store.error_text.has_value();
}

std::string operator_avatar_title(std::string_view display_name) {
    const std::string_view name = trim_unicode_white_space(display_name);
    return name.empty() ? std::string("Local profile") : std::string(name);
}

std::optional<std::string> operator_handle_chip(std::string_view handle) {
    // "@@ana" gives start 2 and the chip "@ana"; an empty handle or one of at-signs alone gives
    // none.
    const std::size_t start = handle.find_first_not_of('@');
    if (start == std::string_view::npos)
        return std::nullopt;
    return "@" + std::string(handle.substr(start));
}

std::string operator_avatar_subtitle(std::string_view organization) {
    const std::string_view name = trim_unicode_white_space(organization);
    if (name.empty())
        return "Only on this device";
    return std::string(name) + " · Local profile";
}

}  // namespace morvel
