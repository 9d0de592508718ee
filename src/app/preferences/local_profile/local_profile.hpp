// The local operator profile as the profile view edits it: the one action a frame of the view
// records and how it is carried out after drawing (save, reload, avatar picker), opening and
// closing the view, the two ways of throwing edits away, and the decisions the view draws
// from (which controls act, which status and failure lines show, the avatar's texts).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/preferences/local_profile/profile_view_state.hpp"
#include "app/preferences/preferences_store.hpp"
#include "platform/file_dialog.hpp"

namespace morvel {

// What a frame of the profile view asks for; a control drawn later in the frame overwrites an
// earlier one.
enum class ProfileAction : std::uint8_t {
    SaveProfile = 0,
    RetryLoad = 1,
    PickAvatar = 2,
    CancelAvatarPick = 3,  // the running picker's picture is no longer wanted
};

inline constexpr const char* kProfileClosingText =
    "Keep the application open before changing preferences.";
inline constexpr const char* kAvatarPickerBusyText = "An avatar selection is already in progress.";
inline constexpr const char* kAvatarPickerStartText = "Could not open the avatar picker: ";

// The accepted preferences with the profile part replaced by `profile`; whatever the
// settings page holds unsaved is not part of it.
Preferences profile_save_candidate(const Preferences& accepted, const OperatorProfileDraft& profile);

// Carries out the frame's action after the view is drawn. While closing nothing starts and
// the view says why; a running picker can still be cancelled. The picker answers through
// the shell's drain, which drops the answer of a cancelled one.
void carry_out_profile_action(ProfileEditorState& view, PreferencesStoreState& store,
                              platform::FileDialogs& dialogs, std::optional<ProfileAction> action,
                              bool closing);

// Brings the view to the front, filled from the accepted preferences unless it is open or a
// save is pending. Nothing happens while closing.
void open_profile_view(ProfileEditorState& view, const Preferences& accepted, bool closing);

// The view's close request: ignored while a save is pending or a picker runs; without edits
// the view closes at once, with edits it comes to the front and asks first.
void request_close_profile_view(ProfileEditorState& view);

// "Discard changes", and a close without edits: the draft returns to the saved copy, the
// view closes, a running picker's answer is no longer wanted.
void close_profile_view(ProfileEditorState& view);

// "Discard edits": the draft returns to the saved copy; the view stays.
void discard_profile_edits(ProfileEditorState& view);

bool avatar_picker_running(const ProfileEditorState& view);
// "Cancel" beside "Loading avatar…" is offered while a picker runs and was not cancelled.
bool avatar_pick_cancel_offered(const ProfileEditorState& view);

// The form accepts input: the preferences are loaded, the store idle, the application not
// closing and no picker running.
bool profile_form_enabled(const ProfileEditorState& view, const PreferencesStoreState& store,
                          bool closing);
bool save_profile_enabled(const ProfileEditorState& view, bool form_enabled);
bool discard_edits_shown(const ProfileEditorState& view);
bool discard_edits_enabled(const ProfileEditorState& view, bool closing);

enum class ProfileStatus : std::uint8_t { None, Saving, Loading, Saved };
ProfileStatus profile_status(const ProfileEditorState& view, const PreferencesStoreState& store);
// "Saving preferences…", "Loading preferences…", "Preferences saved on this device", or "".
const char* profile_status_text(ProfileStatus status);

// The view's own failure, else the store's; none when neither failed.
std::optional<std::string> profile_failure_text(const ProfileEditorState& view,
                                                const PreferencesStoreState& store);
inline constexpr const char* kProfileDraftKeptText =
    "Your draft and last saved values are retained.";
// "Retry loading preferences" is offered while the store is idle and nothing was loaded.
bool retry_load_offered(const PreferencesStoreState& store);

// The collapsible "Device profile" header's state while the toolkit remembers none.
bool profile_header_starts_open(const ProfileEditorState& view, const PreferencesStoreState& store);

// The texts beside the avatar: the trimmed name or "Local profile"; "@" and the handle
// without its leading at-signs, none when nothing is left; the trimmed organization followed
// by " · Local profile", or "Only on this device".
std::string operator_avatar_title(std::string_view display_name);
std::optional<std::string> operator_handle_chip(std::string_view handle);
std::string operator_avatar_subtitle(std::string_view organization);

}  // namespace morvel
