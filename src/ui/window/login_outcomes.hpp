// What the dialog host does with the login window: the LoginView it builds for the frame from
// the application state, and the LoginAction list applied after drawing, in list order.
// Starting a sign-in and applying a connection go to the frame's collaboration commands.
#pragma once

#include "app/shell/app_state.hpp"
#include "ui/collaboration/login_window.hpp"

namespace morvel::ui {

inline constexpr char kManagedConnectionText[] =
    "Connection settings are managed by launch environment variables for this session.";
inline constexpr char kSignInStillRunningText[] =
    "Cancel the current sign-in and wait for it to finish before switching servers.";
inline constexpr char kServerUrlMissingText[] = "Enter your organization's Morvel Server URL.";
inline constexpr char kIdentityMissingText[] =
    "Enter both your organization's OIDC issuer and public client ID.";
inline constexpr char kPreferencesBusyForLoginText[] =
    "Preferences are currently busy or unavailable; reload settings before saving.";

// The window is shown: its open flag is set, it is no longer held back for the start-up
// preferences and the workspace is not closing.
bool login_window_wanted(const AppState& app);

LoginView build_login_view(const AppState& app);

// A refusal of the form because of a passing state lasts while that state does: the sign-in it
// waited for has ended, or the preferences are ready again. Other failures stay until the
// form's next action.
bool login_refusal_outlived(const std::optional<std::string>& failure, const LoginView& view);

// Applies the actions in order; every action is dropped while the workspace is closing.
// `view` is the frame's view, which says whether a sign-in runs.
void apply_login_actions(AppState& app, const LoginView& view, const LoginActions& actions);

}  // namespace morvel::ui
