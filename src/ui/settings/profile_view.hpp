// The Profile & account view in the central area: the heading, the framed "Device profile"
// header whose body is the local profile section (the operator form with the avatar, "Save
// profile", "Discard edits", the status and failure lines, "Storage details"), and the
// "Discard profile changes?" dialog body. The view records at most one ProfileAction per
// frame and carries it out after drawing. The avatar picture is a texture of the window, kept
// in step with the draft's picture.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "app/preferences/local_profile/local_profile.hpp"
#include "ui/settings/held_scroll_place.hpp"

namespace morvel::ui {

// Draws the connection page, given the view's connection-page flag (cleared by "Back to
// account") and its busy flag. Without it the view shows its profile page only.
using ConnectionPage = std::function<void(bool& connection_page, bool busy)>;

// What the collaboration half of the view shows, computed every frame; the first value whose
// condition holds wins.
enum class ProfileAccountState : std::uint8_t {
    LocalOnly = 0,         // no session, and no account signed in or signing in
    AccountPending = 1,    // an account signs in or is signed in, not yet verified
    TeamPending = 2,       // verified, but the organization data is missing or failed
    NoOrganization = 3,    // loaded, without an organization
    WithOrganization = 4,  // loaded, with an organization
};

// The facts behind it, each a named query of the reads, identity and administration states.
struct ProfileAccountFacts {
    bool session = false;           // the service accepted a sign-in
    bool identity_account = false;  // the identity state holds an account (or a sign-in)
    bool access_verified = false;   // the session's account is verified
    // Organization data of this connection, loaded without error in the organization
    // context; a request that runs meanwhile leaves it loaded.
    bool administration_loaded = false;
    bool has_organization = false;  // that data holds an organization (or is a later page)
};
ProfileAccountState profile_account_state(const ProfileAccountFacts& facts);

// The cards after the account frame. `Notice` is the organization notice card; the others
// are section cards, by their card index.
enum class AccountTeamCard : std::uint8_t {
    Organization = 0,
    TeamMembers = 1,
    YourInvitations = 2,
    Notice = 3
};
struct ProfileCardLayout {
    std::vector<AccountTeamCard> left;  // the only column when `right` is empty
    std::vector<AccountTeamCard> right;
    float left_width = 0.0f;  // two columns: (width − spacing) × 0.61, rounded
};
ProfileCardLayout profile_card_layout(ProfileAccountState state, float width, float spacing);

// The account frame's inner margin: 20, or 14 below 480 points.
float account_frame_margin(float width);

// "Review device edits" stands above the cards: the draft has edits, a save is pending, the
// picker runs or the view has an error.
bool review_device_edits_shown(const ProfileEditorState& view);

// The collaboration half, drawn by the window that owns it.
struct AccountTeamPanels {
    std::function<void()> account_section;
    std::function<void(int card_index, const char* title)> section_card_body;
    std::function<void()> notice_card_body;
    // Hands the frame's collaboration commands to the client once the view is drawn.
    std::function<void()> dispatch_commands;
};

struct ProfileViewInputs {
    ProfileEditorState* view = nullptr;
    PreferencesStoreState* store = nullptr;
    platform::FileDialogs* dialogs = nullptr;
    bool closing = false;  // the application is closing or an exit was asked this frame
    ConnectionPage connection_page;
    ProfileAccountState account_state = ProfileAccountState::LocalOnly;
    bool team_data_loading = false;  // the administration data is being read
    AccountTeamPanels panels;
};

// What the view does with the operator's place when its content shrinks
// (held_scroll_place.hpp): nothing is held without a verified account; while the team data is
// being read (or missing) a place the content leaves behind is held until it is back.
ScrollHold account_team_scroll_hold(ProfileAccountState state, bool team_data_loading);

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
