// The Account section (who is signed in, or what to do to sign in, with the account menu) and
// the Your invitations section (the invitations sent to the operator's verified address, each
// with "Accept invitation") of the Account & Team window.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ui/collaboration/account/account_team_window.hpp"

namespace morvel::ui {

// The title and subtitle of the account card while no verified account is shown.
struct AccountCardTitle {
    std::string_view title;
    std::optional<std::string_view> subtitle;
    friend bool operator==(const AccountCardTitle&, const AccountCardTitle&) = default;
};
AccountCardTitle account_card_title(bool session, const SignInStatus* status, bool google_offered);

// From 540 points the identity and the menu share one row.
bool account_row_wide(float available_width);

// "Retry account": no exit pending, no read in flight or scheduled.
bool retry_account_enabled(bool exit_pending, bool reads_busy);

// The space above the identity text that centres it on the 48-point avatar.
float identity_text_top_space(float name_row_height, std::optional<float> second_row_height);

// What the Your invitations section shows.
enum class YourInvitationsStage : std::uint8_t {
    Hidden,       // no current organization data
    VerifyEmail,  // the signed-in identity has no e-mail address
    AskFirst,     // "My invitations", before the first request
    Check,        // the list is not loaded: the automatic check
    Empty,        // "No invitations yet"
    List,
};
YourInvitationsStage your_invitations_stage(const CollaborationViewState& view,
                                            const CollaborationReadState& reads,
                                            const AdministrationState& administration,
                                            const SignInStatus* status);

void show_account_section(CollaborationViewState& view, const AccountTeamContext& context,
                          CollaborationCommands& commands);
void show_your_invitations_section(CollaborationViewState& view, const AccountTeamContext& context,
                                   CollaborationCommands& commands);

// The loaded page of the user's own invitations: "No invitations yet" when empty, else a card
// each (the one whose acceptance failed says why), then the paging buttons; "Refresh
// invitations" queues `refresh`.
void your_invitations_list(const AdministrationPage<ProjectInvitation>& page,
                           const FailedAcceptance* failed_acceptance,
                           const CollaborationCommand& refresh, bool enabled,
                           CollaborationCommands& commands);

// What "Refresh invitations" (the list's first page) queues: for a user without any
// organization, the whole administration read again (the organizations, then the invitations
// by themselves), since that user's Organization card has no refresh of its own and a
// membership made all the same, through an acceptance whose reply was lost or elsewhere, shows
// only so; otherwise, and for "First invitations", the first page of the invitations.
CollaborationCommand refresh_invitations_command(const AdministrationState& administration);

// One received invitation: the organization, the scope, "Accept invitation", and the failure of
// its last acceptance when there is one.
void received_invitation_card(const ProjectInvitation& invitation,
                              const ServiceError* acceptance_failure, bool enabled,
                              CollaborationCommands& commands);

}  // namespace morvel::ui
