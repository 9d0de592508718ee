/*
 * Draws the account and invitation sections from the frame's facts and turns clicks into queued
 * commands. The account section picks the signed-in or signed-out layout by whether a session and
 * its principal are both present. The invitations section first reduces the loaded state to one
 * stage and then draws just that stage, so the stage function holds the conditions and the drawing
 * code relies on them. The small layout and state functions take their inputs as arguments and
 * touch no toolkit state. The one view field written here records that the user asked for the
 * invitations.
 */
#include "ui/collaboration/account/account_section.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "ui/collaboration/account_menu.hpp"
#include "ui/collaboration/account_status.hpp"
#include "ui/collaboration/refusal_line.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/cards.hpp"
#include "ui/widgets/collaboration_widgets.hpp"
#include "ui/widgets/layout_rows.hpp"

namespace morvel::ui {

namespace {

namespace cmd = collaboration_command;

constexpr float kAvatarSide = 48.0f;
constexpr float kNamePoints = 20.0f;
constexpr float kSecondLinePoints = 13.0f;

// The pointer refers into `facts` and is null when there is no status, so it must not outlive
// them.
const SignInStatus* status_of(const ConnectionFacts& facts) {
    return facts.sign_in_status ? &*facts.sign_in_status : nullptr;
}

// A label in a family and size on one line, with itself as hover text.
void hover_line(const std::string& text, FontFamily family, float points, ImU32 colour) {
    // The font and colour are popped before the hover test: popping leaves the text as the last
    // item, and the tooltip is then drawn in the surrounding font.
    ImGui::PushFont(find_font(family, points));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    if (ImGui::IsItemHovered())
        show_tooltip(text);
}

// The toolkit reports the line height of the current font only, so the font is pushed just for the
// measurement and nothing is drawn.
float row_height(FontFamily family, float points) {
    ImGui::PushFont(find_font(family, points));
    const float height = ImGui::GetTextLineHeight();
    ImGui::PopFont();
    return height;
}

// The name and the second line, centred on the avatar beside them.
void account_identity_text(const AccountName& name) {
    // The group makes both lines one item beside the avatar. The vertical spacing of 3 pushed here
    // is the same 3 that identity_text_top_space adds for the second line; change them together.
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 3.0f));
    const std::optional<float> second =
        name.caption ? std::optional<float>(row_height(FontFamily::Proportional, kSecondLinePoints))
                     : std::nullopt;
    const float space =
        identity_text_top_space(row_height(FontFamily::InterBold, kNamePoints), second);
    // Skipped at zero because even an empty Dummy would add the item spacing above the name.
    if (space > 0.0f)
        ImGui::Dummy(ImVec2(0.0f, space));
    hover_line(name.name, FontFamily::InterBold, kNamePoints, palette::kLightText);
    if (name.caption)
        hover_line(*name.caption, FontFamily::Proportional, kSecondLinePoints,
                   palette::kSecondaryText);
    ImGui::PopStyleVar();
    ImGui::EndGroup();
}

// The avatar, and beside it the name and the second line.
void account_identity_row(const AccountName& name) {
    // SameLine takes its gap from the item spacing, so the 14 separates avatar and text.
    // account_identity_text changes only the vertical part and keeps this one.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(14.0f, ImGui::GetStyle().ItemSpacing.y));
    avatar_initials_badge(name.name);
    ImGui::SameLine();
    account_identity_text(name);
    ImGui::PopStyleVar();
}

// The account options menu, placed in the open row.
void account_options(const AccountTeamContext& context, CollaborationCommands& commands) {
    // The width comes from the context because the row must place the menu before it is drawn. It
    // is claimed even when no menu callback is set.
    row_item(context.account_options_width);
    if (context.account_options_menu)
        context.account_options_menu(commands, !context.exit_pending);
}

// The region right of the identity: from the right edge, the menu at the far right and the
// "Signed in" status before it.
void account_status_and_menu(const AccountTeamContext& context, CollaborationCommands& commands) {
    // A width of 0 takes what is left of the line after the identity; the height equals the
    // avatar's so that both halves line up.
    ImGui::BeginChild("##account_status_menu", ImVec2(0.0f, kAvatarSide), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground);
    // Centres one framed control: a frame height of 24 starts at (48 - 24) / 2 = 12. A frame
    // taller than the avatar starts at 0.
    ImGui::SetCursorPosY(std::max((kAvatarSide - ImGui::GetFrameHeight()) / 2.0f, 0.0f));
    {
        // The row fills from the right, so the menu comes first to end up outermost. The braces
        // end the row while its child window is still open.
        LayoutRow row(RowFlow::RightToLeft);
        account_options(context, commands);
        status_dot_caption_row("Signed in");
    }
    ImGui::EndChild();
}

// Requires a loaded principal, which is dereferenced without a test; show_account_section checks
// it before calling.
void signed_in_account(CollaborationViewState& view, const AccountTeamContext& context,
                       CollaborationCommands& commands) {
    const ConnectionFacts& facts = *context.facts;
    const AccountName name = account_display_name(status_of(facts), *facts.account.principal);
    const float width = ImGui::GetContentRegionAvail().x;
    if (account_row_wide(width)) {
        // The identity leaves 236 points for the status and menu, less the item spacing between
        // them. At the narrowest wide layout, 540, it gets 304. Being a child window, it clips a
        // long name instead of letting it run under the menu.
        ImGui::BeginChild("##account_identity", ImVec2(width - 236.0f, kAvatarSide), false,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground);
        account_identity_row(name);
        ImGui::EndChild();
        ImGui::SameLine();
        account_status_and_menu(context, commands);
    } else {
        account_identity_row(name);
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
        // In the narrow layout the row lasts to the end of this block, so what follows starts
        // below it.
        LayoutRow row(RowFlow::Wrapping);
        status_dot_caption_row("Signed in");
        account_options(context, commands);
    }
    if (facts.organization_server) {
        ImGui::Dummy(ImVec2(0.0f, 6.0f));
        show_connect_organization_server_button(*facts.organization_server, !context.exit_pending,
                                                commands);
    }
    show_sign_in_error(view.sign_in_notice, status_of(facts));
    show_refusal_line(view, CollaborationWindow::AccountTeam);
}

// Also covers a session whose principal has not loaded or failed to load, so a present session
// does not by itself mean the signed-in layout.
void signed_out_account(CollaborationViewState& view, const AccountTeamContext& context,
                        CollaborationCommands& commands) {
    const ConnectionFacts& facts = *context.facts;
    const bool session = facts.account.session_present;
    // Google sign-in counts as offered only when a service address is known too.
    const AccountCardTitle title = account_card_title(
        session, status_of(facts), facts.google_offered && facts.service_address.has_value());
    show_account_card_contents(
        std::string(title.title),
        title.subtitle ? std::optional<std::string>(*title.subtitle) : std::nullopt);
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    show_account_card_actions(commands, facts, !context.exit_pending);
    // Without a session there is no account to read again, so a principal error alone brings up no
    // retry. The button repeats the read through the general project refresh and is disabled while
    // an exit is pending or reads are busy.
    if (session && facts.account.principal_error) {
        coloured_label(format_service_error(*facts.account.principal_error),
                       palette::kInlineErrorText);
        ImGui::BeginDisabled(!retry_account_enabled(context.exit_pending, facts.reads_busy));
        if (ImGui::Button("Retry account"))
            commands.push_back(cmd::RefreshProjects{});
        ImGui::EndDisabled();
    }
    show_sign_in_error(view.sign_in_notice, status_of(facts));
    // Why the session ended, when it did not end at the operator's word.
    if (const auto message = account_message_beside_sign_in_error(view, status_of(facts)))
        show_sign_in_error(std::string(*message), nullptr);
    show_refusal_line(view, CollaborationWindow::AccountTeam);
}

}  // namespace

void your_invitations_list(const AdministrationPage<ProjectInvitation>& page,
                           const FailedAcceptance* failed_acceptance,
                           const CollaborationCommand& refresh, bool enabled,
                           CollaborationCommands& commands) {
    // No return here: an empty page still gets the buttons below, so the user can refresh it or go
    // back from an empty later page.
    if (page.items.empty()) {
        strong_label("No invitations yet");
        small_muted_label(
            "When a teammate invites this email address, you can accept their invitation here.");
    }
    for (const ProjectInvitation& invitation : page.items) {
        const bool failed = failed_acceptance && failed_acceptance->invitation_id == invitation.id;
        // Each card has a button with the same label; the invitation id keeps their toolkit
        // identities apart.
        ImGui::PushID(invitation.id.c_str());
        received_invitation_card(invitation, failed ? &failed_acceptance->error : nullptr, enabled,
                                 commands);
        ImGui::PopID();
    }
    // The button is drawn only when the page names a following one, since the test on the left
    // stops the call otherwise.
    if (page.next_after && secondary_action_button("More invitations", enabled))
        commands.push_back(cmd::TeamAction{cmd::MoreMyInvitations{}});
    // A page with `after` set is a later one, so the label offers the way back to the start. Both
    // labels queue the same command, chosen by the caller.
    if (secondary_action_button(page.after ? "First invitations" : "Refresh invitations", enabled))
        commands.push_back(refresh);
}

// A missing invitations page counts as the first, but a missing organizations page does not count
// as having none. An empty organizations page with `after` set does not either, because earlier
// pages may hold some.
CollaborationCommand refresh_invitations_command(const AdministrationState& administration) {
    const auto& invitations = administration.own_invitations_page;
    const auto& organizations = administration.organizations_page;
    const bool first_invitations = !invitations || !invitations->after;
    const bool no_organization =
        organizations && organizations->items.empty() && !organizations->after;
    if (first_invitations && no_organization)
        return cmd::RefreshAdministration{};
    return cmd::TeamAction{cmd::ListMyInvitations{}};
}

// The order decides: a sign-in still waiting in the browser wins over an existing session, and a
// finished sign-in reads as loading even before its session appears. The Google wording applies
// only when neither holds.
AccountCardTitle account_card_title(bool session, const SignInStatus* status, bool google_offered) {
    const bool waiting = status && status->kind == SignInStatus::Kind::InProgress;
    if (waiting)
        return {"Complete sign-in in your browser", std::nullopt};
    if (session || (status && status->kind == SignInStatus::Kind::SignedIn))
        return {"Loading your account\u2026", std::nullopt};
    if (google_offered)
        return {"Sign in to Morvel", "Your first Google sign-in creates your Morvel account."};
    return {"Sign in to Morvel", "Sign in through your browser to share projects with your team."};
}

bool account_row_wide(float available_width) {
    return available_width >= 540.0f;
}

bool retry_account_enabled(bool exit_pending, bool reads_busy) {
    return !exit_pending && !reads_busy;
}

// With a name row of 24 and a second row of 16, the text takes 24 + 16 + 3 = 43 and the space is
// (48 - 43) / 2 = 2.5. Without a second row it is (48 - 24) / 2 = 12. Text taller than the avatar
// gives 0, never a negative offset.
float identity_text_top_space(float name_row_height, std::optional<float> second_row_height) {
    const float second = second_row_height ? *second_row_height + 3.0f : 0.0f;
    return std::max(0.0f, (kAvatarSide - (name_row_height + second)) / 2.0f);
}

// The checks run from the widest precondition to the narrowest, and the later ones dereference
// what the earlier ones established. Reordering them can read a principal or page that is not
// there.
YourInvitationsStage your_invitations_stage(const CollaborationViewState& view,
                                            const CollaborationReadState& reads,
                                            const AdministrationState& administration,
                                            const SignInStatus* status) {
    if (!account_access_verified(reads) ||
        !organization_administration_current(administration, reads) ||
        !administration.organizations_page)
        return YourInvitationsStage::Hidden;
    const Principal& principal = *reads.principal;
    // A missing e-mail address counts only when the sign-in status belongs to the same principal
    // id, issuer and subject as the verified account. The status of another identity says nothing
    // about this one, and the next check decides.
    if (identity_matches_account(status,
                                 {principal.principal_id, principal.issuer, principal.subject}) &&
        !status->identity.email)
        return YourInvitationsStage::VerifyEmail;
    // An empty page with `after` set still counts as having organizations. A user with none skips
    // the question and goes on to the check, since an invitation is what that user is likely to be
    // waiting for.
    const AdministrationPage<Organization>& organizations = *administration.organizations_page;
    if ((!organizations.items.empty() || organizations.after) && !view.my_invitations_requested)
        return YourInvitationsStage::AskFirst;
    if (!administration.own_invitations_page)
        return YourInvitationsStage::Check;
    return administration.own_invitations_page->items.empty() ? YourInvitationsStage::Empty
                                                              : YourInvitationsStage::List;
}

// Both are needed: a session without a principal belongs to the signed-out layout, which shows
// loading or the read error.
void show_account_section(CollaborationViewState& view, const AccountTeamContext& context,
                          CollaborationCommands& commands) {
    const AccountFacts& account = context.facts->account;
    if (account.session_present && account.principal)
        signed_in_account(view, context, commands);
    else
        signed_out_account(view, context, commands);
}

void show_your_invitations_section(CollaborationViewState& view, const AccountTeamContext& context,
                                   CollaborationCommands& commands) {
    const AdministrationState& administration = *context.administration;
    const YourInvitationsStage stage =
        your_invitations_stage(view, *context.reads, administration, status_of(*context.facts));
    // One flag governs the buttons of all stages, and it takes into account whether the members
    // and access window is open.
    const bool enabled = team_controls_enabled(context.exit_pending, administration,
                                               view.members_access_window_open);
    switch (stage) {
        case YourInvitationsStage::Hidden:
            return;
        case YourInvitationsStage::VerifyEmail:
            small_muted_label(
                "Verify your email with your account provider to receive invitations here.");
            return;
        case YourInvitationsStage::AskFirst:
            small_muted_label("See invitations sent to your verified email address.");
            if (secondary_action_button("My invitations", enabled)) {
                // The flag lets your_invitations_stage pass AskFirst from the next frame on; until
                // the page arrives, the stage is then Check. Queuing the command without it would
                // leave the question standing even after the list had loaded.
                view.my_invitations_requested = true;
                commands.push_back(cmd::TeamAction{cmd::ListMyInvitations{}});
            }
            return;
        case YourInvitationsStage::Check:
            // The control is handed the command to queue, the kind of the last team outcome and
            // whether the frame already holds commands, so the choice to ask again is made there
            // and not in this switch.
            invitation_check_control(administration.last_team_outcome_kind, enabled, commands,
                                     cmd::TeamAction{cmd::ListMyInvitations{}},
                                     frame_holds_commands(context, commands));
            return;
        // Both stages are reached only after the page was found loaded, so it is dereferenced here
        // without a test. The list function handles the empty page itself.
        case YourInvitationsStage::Empty:
        case YourInvitationsStage::List:
            your_invitations_list(
                *administration.own_invitations_page,
                administration.failed_acceptance ? &*administration.failed_acceptance : nullptr,
                refresh_invitations_command(administration), enabled, commands);
            return;
    }
}

// Accepting queues only the invitation's id and leaves the card as it is; the card changes when
// the administration state does. A null `acceptance_failure` means no error line, and a failure
// leaves the button in place for another try.
void received_invitation_card(const ProjectInvitation& invitation,
                              const ServiceError* acceptance_failure, bool enabled,
                              CollaborationCommands& commands) {
    show_card(CardFill::Dark, [&] {
        strong_label(invitation.organization_name);
        access_scope_label(invitation.project_name, invitation.access);
        ImGui::BeginDisabled(!enabled);
        if (primary_action_button("Accept invitation"))
            commands.push_back(cmd::TeamAction{cmd::AcceptInvitation{invitation.id}});
        ImGui::EndDisabled();
        if (acceptance_failure)
            coloured_label(format_service_error(*acceptance_failure), palette::kInlineErrorText);
    });
}

}  // namespace morvel::ui
