// The Account menu of the header and the account card of the Account & Team window: who is
// signed in and the account actions. Both append the commands their entries give to the
// frame's list.
#pragma once

#include <optional>
#include <string>

#include "app/collaboration/collaboration_command.hpp"
#include "app/collaboration/collaboration_view_state.hpp"
#include "ui/collaboration/account_connection.hpp"

namespace morvel::ui {

struct AccountName {
    std::string name;
    std::optional<std::string> caption;
    friend bool operator==(const AccountName&, const AccountName&) = default;
};

// The signed-in status's display name (and e-mail caption) when it belongs to the verified
// principal; else the principal's subject; a name that looks like an identifier is shown as
// "Morvel account" (shown_names.hpp).
AccountName account_display_name(const SignInStatus* status, const VerifiedPrincipal& principal);

// The menu's content width: min(320, max(160, screen width − 48)).
float account_menu_width(float screen_width);

// The menu body. `account_view_requested` is raised by "Account & Team"; the host then moves
// keyboard focus back to its button.
void show_account_menu(const ConnectionFacts& facts, CollaborationViewState& view, bool disabled,
                       CollaborationCommands& commands, bool& account_view_requested);

void show_account_menu_header(const ConnectionFacts& facts);

// The avatar initials badge beside the name in "Inter Bold" 19 and the optional caption.
void show_account_card_contents(const std::string& name, const std::optional<std::string>& caption);

void show_account_card_actions(CollaborationCommands& commands, const ConnectionFacts& facts,
                               bool enabled);

void show_connect_organization_server_button(bool organization, bool enabled,
                                             CollaborationCommands& commands);

}  // namespace morvel::ui
