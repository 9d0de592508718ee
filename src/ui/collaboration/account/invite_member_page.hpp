// The invite member page of the Team members section: a teammate's e-mail address, an optional
// project of the organization with read or write access, "Invite member", and the pending
// invitations ("Awaiting acceptance"), each e-mailed by the service, drafted in web mail,
// copied as text, or revoked. The project picker serves the project access page too.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/collaboration/administration/administration_state.hpp"
#include "app/collaboration/collaboration_command.hpp"
#include "app/collaboration/collaboration_view_state.hpp"
#include "ui/collaboration/account/account_team_window.hpp"

namespace morvel::ui {

// The web-mail service whose compose page "Draft in Gmail" opens: its host, reached over https
// with the path "/mail/".
inline constexpr std::string_view kWebMailHost = "mail.google.com";

// The longest e-mail address the field takes, in characters.
inline constexpr std::size_t kInviteEmailLimit = 254;

// The invitation's message: who invites to what, the access sentence when the invitation
// names both a project and a level, a blank line, and how to accept it.
std::string invitation_message_text(const ProjectInvitation& invitation);

// The web-mail compose address for the invitation on `host`: "https://" host "/mail/?" and the
// form-encoded query view=cm, fs=1, to, su, body, in that order. None when it cannot be formed
// (a host that is not a plain host name, or texts that are not UTF-8).
std::optional<std::string> webmail_compose_link(const ProjectInvitation& invitation,
                                                std::string_view host = kWebMailHost);

// The delivery status line of a pending invitation.
std::string_view delivery_status_text(EmailDelivery delivery);

// The e-mail button of a pending invitation's row ("Copy invitation" and "Revoke invitation"
// are always there).
enum class InvitationEmailButton : std::uint8_t { None, SendEmail, RetryEmail, DraftWebMail };
InvitationEmailButton invitation_email_button(bool automatic_email, EmailDelivery delivery);

// The managed project of `organization_id` with id `project_id` that may be managed, or null.
const ManagedProject* manageable_project(const LoadedManagedProjects& projects,
                                         std::string_view organization_id,
                                         std::string_view project_id);
// The list holds a project of `organization_id` that may be managed.
bool organization_has_manageable_project(const LoadedManagedProjects& projects,
                                         std::string_view organization_id);
// Clears `selection` when it no longer names such a project.
void keep_project_selection(std::optional<ResourceId>& selection,
                            const LoadedManagedProjects& projects,
                            std::string_view organization_id);
// A project can be chosen: a manageable project of the organization is listed, or another
// page of projects exists.
bool project_choice_offered(const LoadedManagedProjects& projects,
                            std::string_view organization_id);

// The line under "Invite member", by the organization's loaded invitations page (none when it
// is not loaded for this organization) and its automatic e-mail flag.
std::string_view invite_email_note(const LoadedOrganizationInvitations* invitations);

// The "Project" picker bound to `selection`; `no_project_text` is the entry for no project
// (none: the closed picker reads "Select a project" and the list has no such entry).
void project_picker(std::string_view organization_id, const AdministrationState& administration,
                    std::optional<ResourceId>& selection,
                    std::optional<std::string_view> no_project_text, bool enabled,
                    CollaborationCommands& commands);

// The page for `organization_id`. The context gives the browser opener and the clipboard.
void invite_member_page(CollaborationViewState& view, const std::string& organization_id,
                        const AccountTeamContext& context, bool enabled,
                        CollaborationCommands& commands);

}  // namespace morvel::ui
