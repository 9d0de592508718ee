// The "Account connection" page of the Profile & account window: the sign-in card and the
// connection editor with its review. The page keeps its edits in the CollaborationViewState,
// reloads them when the live connection changes, and appends the commands its buttons give to
// the frame's list.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/authentication/pending_sign_in.hpp"
#include "app/collaboration/collaboration_command.hpp"
#include "app/collaboration/collaboration_view_state.hpp"
#include "ui/collaboration/account_status.hpp"

namespace morvel::ui {

inline constexpr char kDraftDiscardedText[] =
    "Account or connection changed. The previous configuration draft was discarded.";
inline constexpr char kSignsOutText[] =
    "Changing the service or identity settings signs out and closes remote views. Local capture "
    "continues.";

// What the account screens read of the live connection, filled in one place by the host.
struct ConnectionFacts {
    AccountFacts account;
    std::optional<SignInStatus> sign_in_status;  // none when browser sign-in is not set up
    std::uint64_t sign_in_attempt = 0;
    std::optional<IdentityCopy> identity;
    std::optional<std::string> service_address;  // the address the reads use
    std::optional<bool> organization_server;     // the deployment mode, when known
    bool reads_busy = false;                     // a collaboration read runs or finishes
    bool managed_environment = false;
    bool google_offered = false;
};

// The Google mark's texture slot that the account screens share.
std::uint32_t& account_screen_logo_slot();

ConnectionSnapshot live_connection_snapshot(const ConnectionFacts& facts);

// Resets the edits from the live settings and closes the editor and any review.
void load_connection_draft(CollaborationViewState& view, const ConnectionFacts& facts);

// Before anything reads the edits: reloads them when the live connection differs from the one
// last seen, and shows the discard notice when an edit or review was open.
void synchronise_connection_draft(CollaborationViewState& view, const ConnectionFacts& facts);

// The dialog host's step for every frame in which the Profile & account window is closed.
void follow_live_connection(CollaborationViewState& view, const ConnectionFacts& facts);

bool connection_editing_allowed(const ConnectionFacts& facts, bool busy);

// Whether the typed address names another service than the one in force. A draft that the
// origin rule normalizes to the address in force (a missing final "/") is the same service.
bool service_draft_differs(std::string_view draft, const std::optional<std::string>& in_force);

// Whether "Review identity change…" may be offered (the permission aside): both trimmed texts
// filled and, with an identity in force, either text differing from it byte for byte.
bool identity_draft_reviewable(const CollaborationViewState& view,
                               const std::optional<IdentityCopy>& in_force);

// "Apply configuration change": takes the review out, waits for the outcome message on the
// form and queues the change with its texts as typed.
void apply_configuration_review(CollaborationViewState& view, CollaborationCommands& commands);

// The page: "Back to account" (clears `connection_page`), the heading, the sign-in card and
// the connection card, at most 780 points wide.
void show_account_connection_section(bool& connection_page, CollaborationViewState& view,
                                     CollaborationCommands& commands,
                                     const ConnectionFacts& facts, bool busy);

void show_connection_editor_card(CollaborationViewState& view, bool allowed,
                                 CollaborationCommands& commands,
                                 const ConnectionSnapshot& live, const ConnectionFacts& facts);

}  // namespace morvel::ui
