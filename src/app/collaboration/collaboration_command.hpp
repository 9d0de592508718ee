// What the collaboration screens ask for while they draw. Screens never talk to the service:
// they append these values to the frame's list, and the dispatcher carries the list out after
// drawing, in list order, on the GUI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "app/wire/project.hpp"
#include "app/wire/recording.hpp"

namespace morvel {

namespace collaboration_command {

// Every command defines operator== because comparing two variants needs it for each alternative; a
// new command without one would make CollaborationCommand impossible to compare.
struct ApplyServiceAddress {
    std::string address;
    friend bool operator==(const ApplyServiceAddress&, const ApplyServiceAddress&) = default;
};
// Issuer and client id travel in one command, so the dispatcher receives them as a pair. Either
// can still be an empty string, as the type checks nothing.
struct ApplyIdentitySettings {
    std::string issuer;
    std::string client_id;
    friend bool operator==(const ApplyIdentitySettings&, const ApplyIdentitySettings&) = default;
};
// Which server the login window shows first.
enum class ServerChoice : std::uint8_t { Trial = 0, SelfHosted = 1, KeepSaved = 2 };
// A default-constructed command carries KeepSaved and not Trial, although Trial is the enumerator
// with value 0.
struct OpenLoginWindow {
    ServerChoice server = ServerChoice::KeepSaved;
    friend bool operator==(const OpenLoginWindow&, const OpenLoginWindow&) = default;
};
// An empty command: its type is the whole request, and two of them always compare equal.
struct UseTrialServer {
    friend bool operator==(const UseTrialServer&, const UseTrialServer&) = default;
};
struct SignIn {
    friend bool operator==(const SignIn&, const SignIn&) = default;
};
// A separate alternative and not a flag on SignIn, so the two ways of signing in have different
// tags, 4 and 5.
struct SignInWithGoogle {
    friend bool operator==(const SignInWithGoogle&, const SignInWithGoogle&) = default;
};
struct SignOut {
    friend bool operator==(const SignOut&, const SignOut&) = default;
};
struct RefreshProjects {
    friend bool operator==(const RefreshProjects&, const RefreshProjects&) = default;
};
// Carries no cursor, unlike LoadMoreRecordings, so the place to go on from has to come from
// whoever carries the command out.
struct LoadMoreProjects {
    friend bool operator==(const LoadMoreProjects&, const LoadMoreProjects&) = default;
};
// Brings its project and cursor along, so it does not depend on what is selected by the time the
// list is carried out. after is a plain string, which leaves no separate way to say that there is
// no cursor.
struct LoadMoreRecordings {
    Project project;
    std::string after;
    friend bool operator==(const LoadMoreRecordings&, const LoadMoreRecordings&) = default;
};
struct BrowseProjects {
    friend bool operator==(const BrowseProjects&, const BrowseProjects&) = default;
};
struct OpenConnectionSettings {
    friend bool operator==(const OpenConnectionSettings&, const OpenConnectionSettings&) = default;
};
struct OpenProfileAccount {
    friend bool operator==(const OpenProfileAccount&, const OpenProfileAccount&) = default;
};
// Three strings in the order project id, project name, organization id. Swapping them in a braced
// initializer still compiles, so keep to this order.
struct OpenProjectAdministration {
    std::string project_id;
    std::string project_name;
    std::string organization_id;
    friend bool operator==(const OpenProjectAdministration&,
                           const OpenProjectAdministration&) = default;
};
// Holds its own Recording, so the command stays usable when the list it was picked from changes
// before dispatch.
struct OpenRecordingAdministration {
    Recording recording;
    friend bool operator==(const OpenRecordingAdministration&,
                           const OpenRecordingAdministration&) = default;
};
// Names only the project to share into; which capture is meant is not part of the command.
struct ReviewCaptureForSharing {
    Project project;
    friend bool operator==(const ReviewCaptureForSharing&,
                           const ReviewCaptureForSharing&) = default;
};
struct OpenMembersAndAccess {
    friend bool operator==(const OpenMembersAndAccess&, const OpenMembersAndAccess&) = default;
};
struct RefreshAdministration {
    friend bool operator==(const RefreshAdministration&, const RefreshAdministration&) = default;
};

// The page an administration page request asks for: the next page of the selected scope, or
// the first page of one scope given by its organization, project or recording id.
struct NextAdministrationPage {
    friend bool operator==(const NextAdministrationPage&, const NextAdministrationPage&) = default;
};
struct OpenOrganization {
    std::string organization_id;
    friend bool operator==(const OpenOrganization&, const OpenOrganization&) = default;
};
// Gives the project id alone, while AdministrationScope::project also takes the organization id,
// which has to be supplied when the command is carried out.
struct OpenProjectGrants {
    std::string project_id;
    friend bool operator==(const OpenProjectGrants&, const OpenProjectGrants&) = default;
};
struct OpenRecordingGrants {
    std::string recording_id;
    friend bool operator==(const OpenRecordingGrants&, const OpenRecordingGrants&) = default;
};
// Has the same single field as OpenRecordingGrants, so the type alone tells a recording's
// presenter page from its grants page.
struct OpenPresenterGrants {
    std::string recording_id;
    friend bool operator==(const OpenPresenterGrants&, const OpenPresenterGrants&) = default;
};
// The organizations page after the loaded one.
struct NextOrganizations {
    friend bool operator==(const NextOrganizations&, const NextOrganizations&) = default;
};
// The members page, or the grants page, after the loaded one of the page scope (a project
// scope has both).
struct NextMembers {
    friend bool operator==(const NextMembers&, const NextMembers&) = default;
};
struct NextGrants {
    friend bool operator==(const NextGrants&, const NextGrants&) = default;
};
// The managed projects list from its start, or after the loaded page.
struct FirstManagedProjects {
    friend bool operator==(const FirstManagedProjects&, const FirstManagedProjects&) = default;
};
struct NextManagedProjects {
    friend bool operator==(const NextManagedProjects&, const NextManagedProjects&) = default;
};
using AdministrationPageTarget =
    std::variant<NextAdministrationPage, OpenOrganization, OpenProjectGrants, OpenRecordingGrants,
                 OpenPresenterGrants, NextOrganizations, NextMembers, NextGrants,
                 FirstManagedProjects, NextManagedProjects>;
// Wraps the ten targets so that they share one command tag, 18. A target added to the inner
// variant therefore moves no tag of CollaborationCommand. A default-constructed request holds the
// first target, NextAdministrationPage.
struct RequestAdministrationPage {
    AdministrationPageTarget target;
    friend bool operator==(const RequestAdministrationPage&,
                           const RequestAdministrationPage&) = default;
};

// The team actions, in the order of their inner tag.
struct CreateOrganization {
    // Only the name comes from the screen. TeamOperation::CreateOrganization also needs an id,
    // which must be made once per request so that a retry repeats it.
    std::string name;
    friend bool operator==(const CreateOrganization&, const CreateOrganization&) = default;
};
// organization_id is the parent. The new project's own id is absent here, as it is for a new
// organization.
struct CreateProject {
    std::string organization_id;
    std::string name;
    friend bool operator==(const CreateProject&, const CreateProject&) = default;
};
// There is no value for "no access": an invitation without project access leaves
// InviteMember::project_grant empty instead.
enum class ProjectAccessLevel : std::uint8_t { Read = 0, Write = 1 };
// A different type from the ProjectGrant that the grant rules test, which has can_view and
// can_download flags. Only the namespace keeps the two names apart, so qualify the name where both
// headers are in use.
struct ProjectGrant {
    std::string project_id;
    ProjectAccessLevel level = ProjectAccessLevel::Read;
    friend bool operator==(const ProjectGrant&, const ProjectGrant&) = default;
};
// Without project_grant the invitation is for the organization alone, as with the optional project
// of TeamOperation::CreateInvitation.
struct InviteMember {
    std::string organization_id;
    std::string email;
    std::optional<ProjectGrant> project_grant;
    friend bool operator==(const InviteMember&, const InviteMember&) = default;
};
// The screens have four list commands, first page and more for each of two lists, where
// TeamOperation has one ListInvitations with an optional organization and an optional cursor.
struct ListMyInvitations {
    friend bool operator==(const ListMyInvitations&, const ListMyInvitations&) = default;
};
struct ListOrganizationInvitations {
    std::string organization_id;
    friend bool operator==(const ListOrganizationInvitations&,
                           const ListOrganizationInvitations&) = default;
};
struct MoreMyInvitations {
    friend bool operator==(const MoreMyInvitations&, const MoreMyInvitations&) = default;
};
// Says which organization's list goes on but not from where, so the cursor has to come from the
// page already loaded.
struct MoreOrganizationInvitations {
    std::string organization_id;
    friend bool operator==(const MoreOrganizationInvitations&,
                           const MoreOrganizationInvitations&) = default;
};
// Lacks the organization that TeamOperation::AcceptInvitation needs for checking the reply; it has
// to be taken from the listed invitation with this id.
struct AcceptInvitation {
    std::string invitation_id;
    friend bool operator==(const AcceptInvitation&, const AcceptInvitation&) = default;
};
// Both ids are needed, because the service path of an invitation lies under its organization.
struct RevokeInvitation {
    std::string organization_id;
    std::string invitation_id;
    friend bool operator==(const RevokeInvitation&, const RevokeInvitation&) = default;
};
// Has the same fields as RevokeInvitation, so only the type separates sending an e-mail from
// withdrawing the invitation.
struct SendInvitationEmail {
    std::string organization_id;
    std::string invitation_id;
    friend bool operator==(const SendInvitationEmail&, const SendInvitationEmail&) = default;
};
// A member's requested access to one project: read, write, or none at all.
enum class MemberAccessLevel : std::uint8_t { Read = 0, Write = 1, NoAccess = 2 };
// The default level is Read, so taking access away needs an explicit NoAccess. TeamOperation has
// no alternative for this action, so it cannot go through run_team_operation as the other team
// actions can.
struct SetMemberProjectAccess {
    std::string project_id;
    std::string principal_id;
    MemberAccessLevel level = MemberAccessLevel::Read;
    friend bool operator==(const SetMemberProjectAccess&, const SetMemberProjectAccess&) = default;
};
using TeamActionKind =
    std::variant<CreateOrganization, CreateProject, InviteMember, ListMyInvitations,
                 ListOrganizationInvitations, MoreMyInvitations, MoreOrganizationInvitations,
                 AcceptInvitation, RevokeInvitation, SendInvitationEmail, SetMemberProjectAccess>;
// All team actions share command tag 19 and are told apart by the inner index. That index is not
// the one of TeamOperation: AcceptInvitation is 7 here and 4 there, so translate by type and never
// by number.
struct TeamAction {
    TeamActionKind action;
    friend bool operator==(const TeamAction&, const TeamAction&) = default;
};

struct OpenProjectRecordings {
    Project project;
    friend bool operator==(const OpenProjectRecordings&, const OpenProjectRecordings&) = default;
};
struct OpenRemoteView {
    Recording recording;
    friend bool operator==(const OpenRemoteView&, const OpenRemoteView&) = default;
};
// generation is copied while drawing, but earlier commands in the list, such as OpenRemoteView,
// are carried out first. The number can therefore be older than the state found at dispatch.
struct ReadNextRemotePage {
    std::uint64_t generation = 0;
    friend bool operator==(const ReadNextRemotePage&, const ReadNextRemotePage&) = default;
};
// A default-constructed command carries generation 0, so the screen has to fill in the number of
// the view it means.
struct CloseRemoteView {
    std::uint64_t generation = 0;
    friend bool operator==(const CloseRemoteView&, const CloseRemoteView&) = default;
};

// Tears every piece of collaboration work down, as a sign-out does.
struct ResetCollaboration {
    friend bool operator==(const ResetCollaboration&, const ResetCollaboration&) = default;
};
// Shows the profile and account view on its team page.
struct OpenTeamSettings {
    friend bool operator==(const OpenTeamSettings&, const OpenTeamSettings&) = default;
};

}  // namespace collaboration_command

// One command; its tag is the variant's index (0 to 25), fixed: screens, tests and the
// dispatcher's table rely on it.
using CollaborationCommand = std::variant<collaboration_command::ApplyServiceAddress,          // 0
                                          collaboration_command::ApplyIdentitySettings,        // 1
                                          collaboration_command::OpenLoginWindow,              // 2
                                          collaboration_command::UseTrialServer,               // 3
                                          collaboration_command::SignIn,                       // 4
                                          collaboration_command::SignInWithGoogle,             // 5
                                          collaboration_command::SignOut,                      // 6
                                          collaboration_command::RefreshProjects,              // 7
                                          collaboration_command::LoadMoreProjects,             // 8
                                          collaboration_command::LoadMoreRecordings,           // 9
                                          collaboration_command::BrowseProjects,               // 10
                                          collaboration_command::OpenConnectionSettings,       // 11
                                          collaboration_command::OpenProfileAccount,           // 12
                                          collaboration_command::OpenProjectAdministration,    // 13
                                          collaboration_command::OpenRecordingAdministration,  // 14
                                          collaboration_command::ReviewCaptureForSharing,      // 15
                                          collaboration_command::OpenMembersAndAccess,         // 16
                                          collaboration_command::RefreshAdministration,        // 17
                                          collaboration_command::RequestAdministrationPage,    // 18
                                          collaboration_command::TeamAction,                   // 19
                                          collaboration_command::OpenProjectRecordings,        // 20
                                          collaboration_command::OpenRemoteView,               // 21
                                          collaboration_command::ReadNextRemotePage,           // 22
                                          collaboration_command::CloseRemoteView,              // 23
                                          collaboration_command::ResetCollaboration,           // 24
                                          collaboration_command::OpenTeamSettings>;            // 25

// Guards the tags 0 to 25. The count alone would miss two swapped entries, so the asserts below
// also pin positions 13, 23 and 25. A swap between unpinned positions, such as 7 and 8, still
// compiles, so keep the order by hand and append new commands at the end.
static_assert(std::variant_size_v<CollaborationCommand> == 26);
static_assert(std::is_same_v<std::variant_alternative_t<13, CollaborationCommand>,
                             collaboration_command::OpenProjectAdministration>);
static_assert(std::is_same_v<std::variant_alternative_t<23, CollaborationCommand>,
                             collaboration_command::CloseRemoteView>);
static_assert(std::is_same_v<std::variant_alternative_t<25, CollaborationCommand>,
                             collaboration_command::OpenTeamSettings>);
// Counts the inner variant separately: a new team action changes this number and leaves the 26
// above as it is.
static_assert(std::variant_size_v<collaboration_command::TeamActionKind> == 11);

// The list a frame's screens append to; the dispatcher consumes it whole.
using CollaborationCommands = std::vector<CollaborationCommand>;

// The command's one-byte tag.
inline std::uint8_t collaboration_command_tag(const CollaborationCommand& command) {
    // The index fits one byte while there are at most 256 alternatives. A valueless variant has
    // the index variant_npos, which the cast turns into 255, outside the range of real tags.
    return static_cast<std::uint8_t>(command.index());
}

}  // namespace morvel
