/*
 * Draws the page that invites a teammate to an organization and lists the invitations still open.
 * invite_member_page first drops a project selection that no longer holds, then draws the picker
 * and builds the optional grant from what is left, so the order of these steps matters. Requests
 * are appended to the caller's command list, while opening a web-mail draft and copying the
 * message act at once through the context. The view state carries the typed email, the selection,
 * the access level and the last failed draft from frame to frame. The functions for texts, links
 * and choices draw nothing and depend on their arguments alone.
 */
#include "ui/collaboration/account/invite_member_page.hpp"

#include <imgui.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/browser.hpp"
#include "support/text_rules.hpp"
#include "support/url.hpp"
#include "support/utf8.hpp"
#include "ui/collaboration/account/create_forms.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/accessibility.hpp"
#include "ui/widgets/cards.hpp"
#include "ui/widgets/collaboration_widgets.hpp"
#include "ui/widgets/data_labels.hpp"
#include "ui/widgets/layout_rows.hpp"
#include "ui/widgets/small_widgets.hpp"

namespace morvel::ui {

namespace {

namespace cmd = collaboration_command;

// Given to the picker as its no-project text, so it is both the closed combo's text and the entry
// that clears the selection.
constexpr char kOrganizationOnly[] = "Organization only";
constexpr char kSelectAProject[] = "Select a project";
constexpr char kDraftFailed[] = "Could not open the draft. Use Copy invitation to share it.";

// Any level other than Write is worded as "Read".
std::string_view level_text(AccessLevel level) {
    return level == AccessLevel::Write ? "Write" : "Read";
}

// Accepts ASCII letters, digits, dots and hyphens. A slash, colon or at sign is refused, so the
// host cannot carry a path, a port or a user part into the link built around it.
bool plain_host_name(std::string_view host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '-';
    });
}

// A radio button placed in the open row.
bool row_radio_button(const char* label, bool active) {
    // The row has to know the width before the button is drawn. It is the round mark, as wide as a
    // frame is high, plus the inner spacing and the label.
    row_item(ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x +
             ImGui::CalcTextSize(label).x);
    return ImGui::RadioButton(label, active);
}

// "Project access" with "Read" and "Write" bound to the invite's level.
void invite_access_choice(AccessLevel& level, bool enabled) {
    field_caption_label("Project access");
    ImGui::BeginDisabled(!enabled);
    // A click writes the level into the view state straight away and queues nothing; the level is
    // sent when the invitation is created.
    LayoutRow row(RowFlow::Wrapping);
    if (row_radio_button("Read", level == AccessLevel::Read))
        level = AccessLevel::Read;
    if (row_radio_button("Write", level == AccessLevel::Write))
        level = AccessLevel::Write;
    ImGui::EndDisabled();
}

// The invitation's compose link, when it can be formed as an https address the opener takes.
std::optional<std::string> webmail_draft_link(const ProjectInvitation& invitation) {
    std::optional<std::string> link = webmail_compose_link(invitation);
    if (!link || !link->starts_with("https://") || !platform::is_openable_url(*link))
        return std::nullopt;
    return link;
}

// Hands the invitation's compose link to the browser opener; false when the link cannot be
// formed or the opener could not start.
bool open_webmail_draft(const ProjectInvitation& invitation, const AccountTeamContext& context) {
    const std::optional<std::string> link = webmail_draft_link(invitation);
    // Tested from left to right: without a link, or with no opener set, the opener is not called
    // and the result is false.
    return link && context.open_draft && context.open_draft(*link, invitation.id);
}

void draft_failed_line() {
    coloured_label(kDraftFailed, palette::kInlineErrorText);
}

// One row of buttons for an invitation: at most one mail button, chosen by
// invitation_email_button, then copy and revoke, which are drawn in every case. The view state
// remembers a single failed draft, so a failure on another invitation moves the failure line
// there.
void invitation_share_actions(CollaborationViewState& view, const ProjectInvitation& invitation,
                              bool automatic_email, bool enabled, const AccountTeamContext& context,
                              CollaborationCommands& commands) {
    LayoutRow row(RowFlow::Wrapping);
    switch (invitation_email_button(automatic_email, invitation.email_delivery)) {
        case InvitationEmailButton::SendEmail:
        case InvitationEmailButton::RetryEmail: {
            // Changes the label only; a first send and a retry queue the same command.
            const bool retry = invitation.email_delivery == EmailDelivery::Failed;
            if (secondary_action_button(retry ? "Retry email" : "Send email", enabled))
                commands.push_back(cmd::TeamAction{
                    cmd::SendInvitationEmail{invitation.organization_id, invitation.id}});
            break;
        }
        case InvitationEmailButton::DraftWebMail: {
            // The compose link is built only on the click. A link that cannot be formed never
            // will be: the failure line takes the button's place. An opener that could not
            // start may start the next time: the button stays beside the line.
            const bool failed = view.invitation_draft_failed_id == invitation.id;
            // For the invitation marked as failed the link is formed again in each frame, to tell
            // a link that cannot be built from an opener that did not start. For the others the
            // test stops at the first operand.
            if (failed && !webmail_draft_link(invitation)) {
                draft_failed_line();
                break;
            }
            if (secondary_action_button("Draft in Gmail", enabled)) {
                // A successful start clears the mark whichever invitation it belonged to, so a
                // failure line on another card goes away as well.
                if (open_webmail_draft(invitation, context))
                    view.invitation_draft_failed_id.reset();
                else
                    view.invitation_draft_failed_id = invitation.id;
            }
            // Reads the view state again instead of using the earlier flag, because the click
            // above may have changed it. The line thus appears or vanishes in the same frame.
            if (view.invitation_draft_failed_id == invitation.id)
                draft_failed_line();
            break;
        }
        case InvitationEmailButton::None:
            break;
    }
    // The button comes first in the condition because calling it is what draws it. Without a
    // clipboard it is still shown, and a click has no effect.
    if (secondary_action_button("Copy invitation", enabled) && context.clipboard_text)
        *context.clipboard_text = invitation_message_text(invitation);
    if (secondary_action_button("Revoke invitation", enabled))
        commands.push_back(
            cmd::TeamAction{cmd::RevokeInvitation{invitation.organization_id, invitation.id}});
}

void pending_invitation_card(CollaborationViewState& view, const ProjectInvitation& invitation,
                             bool automatic_email, bool enabled, const AccountTeamContext& context,
                             CollaborationCommands& commands) {
    show_card(CardFill::Dark, [&] {
        wrapped_label(invitation.email, FontFamily::InterMedium, 14.0f, palette::kLightText);
        access_scope_label(invitation.project_name, invitation.access);
        small_muted_label(delivery_status_text(invitation.email_delivery));
        invitation_share_actions(view, invitation, automatic_email, enabled, context, commands);
    });
}

void pending_invitations(CollaborationViewState& view, const LoadedOrganizationInvitations& loaded,
                         bool enabled, const AccountTeamContext& context,
                         CollaborationCommands& commands) {
    const AdministrationPage<ProjectInvitation>& page = loaded.page;
    // An empty page does not return early, so the paging and refresh buttons below stay available.
    if (page.items.empty())
        small_muted_label("No pending invitations.");
    for (const ProjectInvitation& invitation : page.items) {
        // The cards repeat the same button labels, so the invitation's id is pushed to keep their
        // widget ids apart. Without it ImGui could not tell one card's "Revoke invitation" from
        // the next.
        ImGui::PushID(invitation.id.c_str());
        pending_invitation_card(view, invitation, loaded.email_enabled, enabled, context, commands);
        ImGui::PopID();
    }
    if (page.next_after && secondary_action_button("More invitations", enabled))
        commands.push_back(
            cmd::TeamAction{cmd::MoreOrganizationInvitations{loaded.organization_id}});
    // Both labels queue the same list command, which names the organization and no position. A set
    // cursor means a later page is shown, so the label speaks of going back to the first; on the
    // first page it is a refresh.
    if (secondary_action_button(page.after ? "First invitations" : "Refresh invitations", enabled))
        commands.push_back(
            cmd::TeamAction{cmd::ListOrganizationInvitations{loaded.organization_id}});
}

}  // namespace

// Used for the clipboard and for the body of the web-mail draft, so both carry the same words. The
// access sentence needs both the project name and the level: with "Sensors" and Read it is "You'll
// have Read access to Sensors.", and with either missing it is left out.
std::string invitation_message_text(const ProjectInvitation& invitation) {
    std::string access;
    if (invitation.project_name && invitation.access)
        access = " You'll have " + std::string(level_text(*invitation.access)) + " access to " +
                 *invitation.project_name + ".";
    return "You're invited to join " + invitation.organization_name + " in Morvel." + access +
           "\n\nOpen Morvel on the same collaboration service and sign in with " +
           invitation.email +
           ". Go to Account & Team \u2192 Your invitations and choose Accept invitation.";
}

std::optional<std::string> webmail_compose_link(const ProjectInvitation& invitation,
                                                std::string_view host) {
    // Checks the fields as received, before they are joined and encoded. One invalid text gives no
    // link at all, rather than a link with a damaged address or subject. The project name is
    // checked whenever it is present, even if the message leaves it out because the access level
    // is missing.
    if (!plain_host_name(host) || !is_valid_utf8(invitation.email) ||
        !is_valid_utf8(invitation.organization_name) ||
        (invitation.project_name && !is_valid_utf8(*invitation.project_name)))
        return std::nullopt;
    // The values are put in unencoded, since form_urlencode handles the complete list below;
    // encoding one here would encode it twice.
    const std::vector<std::pair<std::string, std::string>> query = {
        {"view", "cm"},
        {"fs", "1"},
        {"to", invitation.email},
        {"su", "Invitation to " + invitation.organization_name + " in Morvel"},
        {"body", invitation_message_text(invitation)},
    };
    return "https://" + std::string(host) + "/mail/?" + form_urlencode(query);
}

// There is no default case: an unrecognised status, or a value outside the enum, reaches the final
// return and is reported as unavailable.
std::string_view delivery_status_text(EmailDelivery delivery) {
    switch (delivery) {
        case EmailDelivery::NotConfigured:
        case EmailDelivery::NotSent:
            return "No email sent by Morvel";
        case EmailDelivery::Queued:
            return "Email queued";
        case EmailDelivery::ProviderAccepted:
            return "Email accepted by the mail provider";
        case EmailDelivery::Failed:
            return "Email delivery failed";
        case EmailDelivery::Unrecognised:
            break;
    }
    return "Email status unavailable";
}

// The service's setting is tested before the delivery state, so a Failed delivery with automatic
// email off still gives the web-mail draft. With it on, NotSent and Failed have a button, while
// the other states, such as Queued, have none.
InvitationEmailButton invitation_email_button(bool automatic_email, EmailDelivery delivery) {
    if (!automatic_email)
        return InvitationEmailButton::DraftWebMail;
    if (delivery == EmailDelivery::NotSent)
        return InvitationEmailButton::SendEmail;
    if (delivery == EmailDelivery::Failed)
        return InvitationEmailButton::RetryEmail;
    return InvitationEmailButton::None;
}

// Looks only at the loaded page of projects and requires the id, the organization and the right to
// manage to match together. The pointer leads into that list and is valid only as long as the list
// is.
const ManagedProject* manageable_project(const LoadedManagedProjects& projects,
                                         std::string_view organization_id,
                                         std::string_view project_id) {
    for (const ManagedProject& project : projects.projects) {
        if (project.id == project_id && project.organization_id == organization_id &&
            project.can_manage)
            return &project;
    }
    return nullptr;
}

void keep_project_selection(std::optional<ResourceId>& selection,
                            const LoadedManagedProjects& projects,
                            std::string_view organization_id) {
    // As the lookup covers just the loaded page, a selection is also dropped when its project is
    // on a page that is no longer loaded.
    if (selection && !manageable_project(projects, organization_id, *selection))
        selection.reset();
}

bool organization_has_manageable_project(const LoadedManagedProjects& projects,
                                         std::string_view organization_id) {
    return std::any_of(projects.projects.begin(), projects.projects.end(),
                       [&](const ManagedProject& p) {
                           return p.organization_id == organization_id && p.can_manage;
                       });
}

// The picker is offered even when the loaded page has nothing to choose for this organization,
// provided there are pages before or after it. Its paging buttons are the way to reach them.
bool project_choice_offered(const LoadedManagedProjects& projects,
                            std::string_view organization_id) {
    return organization_has_manageable_project(projects, organization_id) || projects.has_more ||
           projects.after.has_value();
}

// Null means the service's email setting is not known yet, so this text makes no statement about
// an email being sent.
std::string_view invite_email_note(const LoadedOrganizationInvitations* invitations) {
    if (!invitations)
        return "Your teammate accepts the invitation in Account & Team.";
    if (invitations->email_enabled)
        return "Morvel queues an email when you create an invitation. Your teammate accepts it "
               "in Account & Team.";
    return "Automatic email is off for this service. Create the invitation, then share it "
           "below.";
}

// Draws the combo of manageable projects and writes the choice to the caller's selection at once;
// only paging queues a command. Without a no-project text there is no entry for clearing the
// selection.
void project_picker(std::string_view organization_id, const AdministrationState& administration,
                    std::optional<ResourceId>& selection,
                    std::optional<std::string_view> no_project_text, bool enabled,
                    CollaborationCommands& commands) {
    const LoadedManagedProjects& projects = administration.managed_projects;
    ImGui::BeginDisabled(!enabled);
    field_caption_label("Project");
    // A selection that is not manageable on this page is shown as if nothing were chosen, but it
    // is not cleared here; that is left to keep_project_selection.
    const ManagedProject* chosen =
        selection ? manageable_project(projects, organization_id, *selection) : nullptr;
    const std::string closed =
        chosen ? chosen->name : std::string(no_project_text ? *no_project_text : kSelectAProject);
    // Keeps the width between 1 and 440: a region of 600 gives 440, and one with no room left
    // gives 1.
    ImGui::SetNextItemWidth(std::min(std::max(ImGui::GetContentRegionAvail().x, 1.0f), 440.0f));
    // ImGui hides what follows "##" but uses it for the id. Adding the organization gives the
    // combo an id of its own for each one.
    const std::string id = "##project_picker" + std::string(organization_id);
    if (text_combo(id.c_str(), closed)) {
        if (no_project_text) {
            const std::string none(*no_project_text);
            if (ImGui::Selectable(none.c_str(), chosen == nullptr))
                selection.reset();
        }
        for (const ManagedProject& project : projects.projects) {
            if (project.organization_id != organization_id || !project.can_manage)
                continue;
            // Two projects may have the same name, so the entry's id comes from the project's id.
            ImGui::PushID(project.id.c_str());
            // Comparing addresses is enough, because the chosen pointer was taken from this same
            // list.
            if (text_selectable(project.name, chosen == &project))
                selection = project.id;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    // Has to come before the paging buttons, which would otherwise be the last item and receive
    // the label.
    label_last_item("Project");
    if (projects.has_more && ImGui::Button("Next projects")) {
        // The selected project belongs to the page being left, so the selection is cleared
        // together with the request for another one.
        selection.reset();
        commands.push_back(cmd::RequestAdministrationPage{cmd::NextManagedProjects{}});
    }
    if (projects.after && ImGui::Button("First projects")) {
        selection.reset();
        commands.push_back(cmd::RequestAdministrationPage{cmd::FirstManagedProjects{}});
    }
    ImGui::EndDisabled();
}

// The administration pointer in the context is dereferenced without a test, so the caller must
// have set it.
void invite_member_page(CollaborationViewState& view, const std::string& organization_id,
                        const AccountTeamContext& context, bool enabled,
                        CollaborationCommands& commands) {
    const AdministrationState& administration = *context.administration;
    const TextFieldResponse field = labelled_text_field("Member email", "teammate@example.com",
                                                        view.invite_email, kInviteEmailLimit);
    // Must run before the picker and the grant below. If no choice is offered, no project is
    // manageable and the selection has just been cleared, so the invitation then carries no grant.
    keep_project_selection(view.invite_project_id, administration.managed_projects,
                           organization_id);
    if (!project_choice_offered(administration.managed_projects, organization_id)) {
        small_muted_label(
            "This invitation grants organization membership. Create a project to "
            "share it with your team.");
    } else {
        project_picker(organization_id, administration, view.invite_project_id, kOrganizationOnly,
                       enabled, commands);
        // Read after the picker, so a project chosen in this frame brings up the access buttons
        // straight away.
        if (!view.invite_project_id)
            small_muted_label("Choose a project to give this teammate read or write access.");
        else
            invite_access_choice(view.invite_access_level, enabled);
    }
    // Shares the rule of the name forms: an email of nothing but white space keeps the button off.
    if (create_action_button("Invite member", create_form_enabled(enabled, view.invite_email),
                             field)) {
        // The address is remembered as typed, with the organization it was meant for, while the
        // command gets it trimmed.
        view.invite_last_organization_id = organization_id;
        view.invite_last_email = view.invite_email;
        // Left empty, the grant makes this an invitation to the organization alone. Otherwise the
        // view's level is translated to the command's own enum, and anything but Write becomes
        // Read.
        std::optional<cmd::ProjectGrant> grant;
        if (view.invite_project_id)
            grant = cmd::ProjectGrant{*view.invite_project_id,
                                      view.invite_access_level == AccessLevel::Write
                                          ? cmd::ProjectAccessLevel::Write
                                          : cmd::ProjectAccessLevel::Read};
        commands.push_back(cmd::TeamAction{
            cmd::InviteMember{organization_id, std::string(trimmed_entity_name(view.invite_email)),
                              std::move(grant)}});
    }
    // Null here leads to the neutral note and to the check control at the end instead of the list.
    const LoadedOrganizationInvitations* loaded =
        loaded_invitations_for(administration, organization_id);
    small_muted_label(invite_email_note(loaded));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6.0f));
    ImGui::Separator();
    ImGui::PopStyleVar();
    strong_label("Awaiting acceptance");
    if (loaded) {
        pending_invitations(view, *loaded, enabled, context, commands);
        return;
    }
    // The last argument is worked out after the controls above have run, so a click on "Invite
    // member" in this frame already counts as a held command.
    invitation_check_control(administration.last_team_outcome_kind, enabled, commands,
                             cmd::TeamAction{cmd::ListOrganizationInvitations{organization_id}},
                             frame_holds_commands(context, commands));
}

}  // namespace morvel::ui
