// The Profile & account view in the central area: the heading, the framed "Device profile"
// header whose body is the local profile section (the operator form with the avatar, "Save
// profile", "Discard edits", the status and failure lines, "Storage details"), and the
// "Discard profile changes?" dialog body. The view records at most one ProfileAction per
// frame and carries it out after drawing. The avatar picture is a texture of the window, kept
// in step with the draft's picture.
#pragma once

#include <imgui.h>

#include <functional>
#include <optional>
#include <string_view>

#include "app/preferences/local_profile/local_profile.hpp"

namespace morvel::ui {

// Draws the connection page, given the view's connection-page flag (cleared by "Back to
// account") and its busy flag. Without it the view shows its profile page only.
using ConnectionPage = std::function<void(bool& connection_page, bool busy)>;

struct ProfileViewInputs {
    ProfileEditorState* view = nullptr;
    PreferencesStoreState* store = nullptr;
    platform::FileDialogs* dialogs = nullptr;
    bool closing = false;  // the application is closing or an exit was asked this frame
    ConnectionPage connection_page;
};

// Draws the view (while it is open and not hidden) and carries out the frame's action; while
// it is closed, releases an avatar texture it left behind.
void show_profile_account_window(const ProfileViewInputs& in);

// The local profile section; `action` receives what a control asks for.
void draw_local_profile_section(ProfileEditorState& view, const PreferencesStoreState& store,
                                std::optional<ProfileAction>& action, bool closing);

// The avatar circle with the title, handle chip, subtitle, "Change avatar" and "Remove".
void show_operator_avatar(ProfileEditorState& view, std::optional<ProfileAction>& action);

// "Discard profile changes?" with "Keep editing" and "Discard changes".
void show_discard_profile_dialog(ProfileEditorState& view);

// A caption in the identifier family, 11 points, teal.
void monospace_caption_label(std::string_view text);

// The profile window cannot take connection changes: a picture is being picked or a profile
// save is not yet reconciled.
bool profile_window_busy(const ProfileEditorState& view);

// Layout decisions, in points.
float operator_avatar_diameter(float available_width);     // 64 from 350, else 42
bool operator_name_handle_side_by_side(float form_width);  // from 340
ImVec2 profile_view_margins(float width);  // below 560: 12 × 16; else max((w − 1050)/2, 24) × 26

}  // namespace morvel::ui
