/*
 * Drives the local profile view: it carries out the form's actions, opens and closes the editor,
 * and derives what the form enables and shows. The view holds a draft beside the last saved copy,
 * and their difference decides whether saving is offered and closing needs a confirmation. Saving
 * and loading run through the preferences store, the avatar picker through its own worker, and
 * most controls are held back while either is busy.
 */
#include "app/preferences/local_profile.hpp"

#include <atomic>
#include <utility>

#include "app/preferences/avatar_picker.hpp"
#include "support/text_rules.hpp"

namespace morvel {

Preferences profile_save_candidate(const Preferences& accepted, const OperatorProfileDraft& profile) {
    // Starting from the accepted preferences keeps every setting outside the profile form
    // unchanged by a profile save.
    Preferences candidate = accepted;
    candidate.display_name = profile.display_name;
    candidate.handle = profile.handle;
    candidate.avatar = profile.avatar;
    candidate.organization = profile.organization;
    candidate.ui_scale_percent = profile.ui_scale_percent;
    return candidate;
}

void carry_out_profile_action(PreferencesState& view, PreferencesStoreState& store,
                              platform::FileDialogs& dialogs, std::optional<ProfileAction> action,
                              bool closing) {
    if (!action)
        return;
    // Refused before the notice is cleared, so during closing only the error text changes.
    if (closing) {
        view.profile_error = kProfileClosingText;
        return;
    }
    // Results of the previous action are cleared first, so an error seen afterwards belongs to
    // this one.
    view.profile_saved_notice = false;
    view.profile_error.reset();
    switch (*action) {
    case ProfileAction::SaveProfile: {
        // Needs store.stored to be set, since the candidate is built on its preferences.
        auto saved = save_preferences(
            store, profile_save_candidate(store.stored->preferences, view.profile_draft));
        if (saved)
            view.profile_reload_requested = true;
        else
            view.profile_error = std::move(saved.error());
        break;
    }
    case ProfileAction::RetryLoad: {
        auto loading = start_preferences_load(store);
        // A load that has started drops the earlier reload request; a refused one leaves it
        // standing.
        if (loading)
            view.profile_reload_requested = false;
        else
            view.profile_error = std::move(loading.error());
        break;
    }
    case ProfileAction::PickAvatar: {
        // One picker at a time: assigning a second worker would replace the handle of the running
        // one.
        if (view.avatar_worker) {
            view.profile_error = kAvatarPickerBusyText;
            break;
        }
        auto started = start_avatar_picker(dialogs);
        if (started)
            view.avatar_worker = std::move(*started);
        else
            view.profile_error = kAvatarPickerStartText + started.error();
        break;
    }
    }
}

void open_profile_view(PreferencesState& view, const Preferences& accepted, bool closing) {
    if (closing)
        return;
    reset_profile_editor(view, accepted);
}

void request_close_profile_view(PreferencesState& view) {
    // The request is dropped, not queued, while a reload or the picker is outstanding.
    if (view.profile_reload_requested || view.avatar_worker)
        return;
    if (!profile_editor_has_changes(view)) {
        close_profile_view(view);
        return;
    }
    // The view is unhidden along with raising the discard dialog.
    view.profile_view_hidden = false;
    view.profile_discard_dialog = true;
}

// Closes without asking; unsaved edits are lost because the draft goes back to the saved copy.
void close_profile_view(PreferencesState& view) {
    view.profile_draft = view.profile_saved;
    view.profile_view_open = false;
    view.profile_discard_dialog = false;
    view.profile_connection_mode = false;
    // Only marks the picker as withdrawn. The worker stays in the view, so avatar_picker_running
    // remains true until it is removed elsewhere. The release store makes earlier writes visible
    // to a thread that reads the flag with acquire.
    if (view.avatar_worker)
        view.avatar_worker->withdrawn->store(true, std::memory_order_release);
    view.avatar_texture_source.reset();
    view.profile_saved_notice = false;
    view.profile_error.reset();
}

// Unlike closing, this leaves the view open and a running picker alone.
void discard_profile_edits(PreferencesState& view) {
    view.profile_draft = view.profile_saved;
    view.profile_error.reset();
    view.profile_saved_notice = false;
}

bool avatar_picker_running(const PreferencesState& view) {
    return view.avatar_worker.has_value();
}

bool profile_form_enabled(const PreferencesState& view, const PreferencesStoreState& store,
                          bool closing) {
    // Needs a settled store with no worker, so the form can't be edited during a load or save.
    return store.settled && !store.worker && !closing && !avatar_picker_running(view);
}

bool save_profile_enabled(const PreferencesState& view, bool form_enabled) {
    return form_enabled && profile_editor_has_changes(view) && !view.profile_reload_requested;
}

bool discard_edits_shown(const PreferencesState& view) {
    // An error alone is enough, because discarding is also what clears it.
    return profile_editor_has_changes(view) || view.profile_error.has_value();
}

bool discard_edits_enabled(const PreferencesState& view, bool closing) {
    return !closing && !view.profile_reload_requested && !avatar_picker_running(view);
}

ProfileStatus profile_status(const PreferencesState& view, const PreferencesStoreState& store) {
    // A running worker outranks the saved notice, and the notice disappears once the draft differs
    // again.
    if (store.worker)
        return store.worker_kind == PreferencesWorkerKind::Save ? ProfileStatus::Saving
                                                                 : ProfileStatus::Loading;
    if (view.profile_saved_notice && !profile_editor_has_changes(view))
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

std::optional<std::string> profile_failure_text(const PreferencesState& view,
                                                const PreferencesStoreState& store) {
    // The view's own error hides the store's until it is cleared.
    if (view.profile_error)
        return view.profile_error;
    return store.error_text;
}

bool retry_load_offered(const PreferencesStoreState& store) {
    // Offered when no worker is running and the store still hasn't settled.
    return !store.worker && !store.settled;
}

bool profile_header_starts_open(const PreferencesState& view, const PreferencesStoreState& store) {
    return profile_editor_has_changes(view) || view.profile_error.has_value() ||
           store.error_text.has_value();
}

std::string operator_avatar_title(std::string_view display_name) {
    const std::string_view name = trim_unicode_white_space(display_name);
    return name.empty() ? std::string("Local profile") : std::string(name);
}

std::optional<std::string> operator_handle_chip(std::string_view handle) {
    // Leading @ signs are collapsed to one: @@ana and ana both give @ana. An empty handle or one
    // of only @ signs finds no start and gives no chip.
    const std::size_t start = handle.find_first_not_of('@');
    if (start == std::string_view::npos)
        return std::nullopt;
    return "@" + std::string(handle.substr(start));
}

std::string operator_avatar_subtitle(std::string_view organization) {
    // White space alone counts as no organization; otherwise the trimmed name is shown.
    const std::string_view name = trim_unicode_white_space(organization);
    if (name.empty())
        return "Only on this device";
    return std::string(name) + " · Local profile";
}

}  // namespace morvel
