// The "Account options" menu button of the account and team window, and the "Profile &
// account" icon button of a monitor's live-sharing header.
#pragma once

#include <array>
#include <functional>

#include <imgui.h>

#include "app/shell/app_state.hpp"
#include "ui/widgets/icons.hpp"

namespace morvel::ui {

// The chevron painted over the right part of the "Account options" button: an open polyline
// 12 points in from the button's right edge, centred vertically.
std::array<ImVec2, 3> account_options_chevron(float button_right, float button_centre_y);

// The button's size: at least 120 × 30 points, wider for its label.
ImVec2 account_options_button_size();

// The button and its menu below it, whose body `menu_items` draws.
void show_account_options_menu(const std::function<void()>& menu_items);

// The account options entries of the application, for the button's menu: "Link Google
// account" (offered while an account-linking address is installed) opens that address in the
// operator's browser; the other entries queue their commands into the frame's list.
void show_account_options_entries(AppState& app);
// The same into a window's own command list, enabled by `enabled`.
void show_account_options_entries(AppState& app, CollaborationCommands& commands, bool enabled);

// The 24 × 24 "Profile & account" icon button.
IconButtonResponse show_profile_account_button();

}  // namespace morvel::ui
