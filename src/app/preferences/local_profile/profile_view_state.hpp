// The profile view's state: the edited and the saved copy of the local operator profile,
// the avatar picker, the UI scale last applied to the window, and the flags by which the
// frame keeps the view, the editor and the exit in line with the preferences store.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "app/preferences/avatar_pixels.hpp"
#include "app/preferences/preferences.hpp"
#include "support/cancel_flag.hpp"
#include "support/worker.hpp"

namespace morvel {

// The profile part of the preferences.
struct OperatorProfileDraft {
    std::string display_name;
    std::string handle;
    std::string organization;
    std::optional<AvatarPixels> avatar;
    std::uint16_t ui_scale_percent = 100;

    friend bool operator==(const OperatorProfileDraft&, const OperatorProfileDraft&) = default;
};

OperatorProfileDraft copy_profile_view(const Preferences& preferences);

// What the avatar picker answers: nothing (the operator cancelled), a picture, or the
// picker's error text.
using AvatarPickResult = std::variant<std::monostate, AvatarPixels, std::string>;

inline constexpr const char* kAvatarWorkerStoppedText = "The avatar worker stopped unexpectedly.";

struct AvatarWorker {
    WorkerHandle<AvatarPickResult> thread;
    // Raised by the screens when the picture is no longer wanted.
    SharedCancelFlag withdrawn = make_cancel_flag();
};

struct ProfileEditorState {
    OperatorProfileDraft draft;
    OperatorProfileDraft saved;
    std::optional<std::string> error_text;
    std::optional<AvatarWorker> picker;
    // The UI scale percent last applied to the window; absent before the first frame.
    std::optional<std::uint16_t> applied_ui_scale;

    // The picture last uploaded as the avatar texture, and the window's handle of that
    // texture (0: none). The screens upload and release it; closing the view only forgets the
    // source, and the screens release a texture left behind by a closed view.
    std::optional<AvatarPixels> avatar_texture_source;
    std::uint64_t avatar_texture = 0;

    bool open = false;
    bool hidden = false;     // open, but covered by another view
    bool connection_mode = false;  // the view shows the account connection settings
    bool discard_dialog = false;   // "Discard profile changes?" is open
    bool profile_subwindow_open = false;  // the secondary window opened from the view
    bool save_pending = false;  // a profile save went to the store and is not yet reconciled
    bool saved_notice = false;  // the view may say the preferences are saved

    // Flags the frame keeps beside the profile editor.
    // A reload or save asked from the profile view or the preferences editor failed in
    // this frame.
    bool preferences_failed = false;
    // Command usage could not be saved while the application was closing: the dialog that
    // asks what to do with the counts is up.
    bool command_usage_failure_open = false;
    bool exit_waiting_for_preferences = false;
};

// The draft differs from the saved copy.
bool profile_editor_has_changes(const ProfileEditorState& state);

// Shows the profile view. Its copies are refreshed from the accepted preferences (and its
// error and saved notice cleared) only when it was not open and no profile save was pending, so
// unsaved edits survive.
void reset_profile_editor(ProfileEditorState& state, const Preferences& accepted);

}  // namespace morvel
