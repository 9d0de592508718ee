/*
 * Drives the administration commands of the collaboration shell from dispatch to HTTP request,
 * without a network. A world object holds an application state whose thread and random sources are
 * replaced, so a started worker finishes its requests before dispatch returns and the tests can
 * read them from the recording client at once. The tests fill the loaded pages, alter one
 * condition, run a command and then check where the outcome landed: a request, an account message,
 * the team error slot or an invitation's failure. A held worker must be collected before the same
 * world can start another.
 */
#include "app/shell/collaboration/administration_dispatch.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/collaboration/administration/administration_results.hpp"
#include "app/collaboration/read_samples.hpp"
#include "app/collaboration/service_transport.hpp"
#include "app/recording_http_client.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/collaboration/collaboration_dispatch.hpp"
#include "poll_until.hpp"

namespace morvel {
namespace {

namespace cmd = collaboration_command;
using Kind = ServiceError::Kind;

const ResourceId kOrg = kSampleOrganization;
// This organization appears in the loaded page but is not managed by the operator, so commands
// aimed at it test the permission and not a missing entry.
const ResourceId kOtherOrg = "99999999999999999999999999999999";
const ResourceId kProject = kSampleProject;
const ResourceId kOtherProject = "22222222222222222222222222222222";
const ResourceId kRecording = "33333333333333333333333333333333";
const ResourceId kMe = "a0000000000000000000000000000000";
// Sorts before kGrantsNext, so her absence from the loaded grants page proves that she has no
// grant yet. An identifier starting with f sorts after the cursor and proves nothing, which is why
// such a member is refused further down.
const ResourceId kAlice = "b0000000000000000000000000000000";
const ResourceId kOwnInvitation = "d0000000000000000000000000000000";
const ResourceId kSentInvitation = "e0000000000000000000000000000000";
// The loaded grants page ends here; principals after it are on a later page.
const ResourceId kGrantsNext = "c0000000000000000000000000000000";
const std::string kService = "https://collab.example.test";

std::string text_of(const ServiceError& error) {
    return format_service_error(error);
}

using RecordingClient = testing::RecordingHttpClient;

// The organization and address are the same for all invitations made here; the tests tell them
// apart by identifier and by delivery state.
ProjectInvitation invitation(const ResourceId& id, EmailDelivery delivery) {
    ProjectInvitation i;
    i.id = id;
    i.organization_id = kOrg;
    i.organization_name = "Acme";
    i.email = "bob@example.com";
    i.email_delivery = delivery;
    return i;
}

// A signed-in operator who manages Acme (not Other) and its project Bench. A started worker
// runs its operation at once on the test's thread against the recording client.
struct AdministrationWorld {
    // The hooks set here capture this, so a world must stay where it was built: a copy or a moved
    // object would still count spawns and draw bytes through the old one.
    AdministrationWorld() {
        reads().service_address = validate_service_origin(kService).value();
        // The builder gives the credential the recording client in place of a real one. What the
        // call returns is dropped on purpose, since the tests read the requests through the
        // world's own pointer.
        reads().sign_in_credential = make_shared_access_token("token-a").value();
        (void)reads().sign_in_credential->client([this] { return ServiceClientBuild(client); });
        reads().principal = Principal{kMe, "issuer", "me"};
        reads().loaded_projects = {Project{kProject, kOrg, "Bench", true}};
        // The body runs to its end before the thread is made, so requests are complete when
        // dispatch returns and no locking is needed. The thread returned is real but empty,
        // because the caller expects a handle that it can hold and collect.
        admin().os.spawn = [this](std::string name, std::function<void()> body) {
            ++spawned;
            body();
            return platform::spawn_thread(std::move(name), [] {});
        };
        // Bytes count up across calls and never repeat within the first 255, so identifiers drawn
        // one after another differ while a run stays repeatable. Two draws of 16 bytes would give
        // 1 to 16 and then 17 to 32.
        admin().os.random =
            [this](std::span<std::uint8_t> bytes) -> Result<void, platform::SystemError> {
            for (auto& byte : bytes)
                byte = static_cast<std::uint8_t>(++random_counter);
            return {};
        };
    }
    // Collecting here keeps a finished worker from being left in the slot when the application
    // state is destroyed.
    ~AdministrationWorld() { drain(); }

    CollaborationReadState& reads() { return app.collaboration_reads; }
    AdministrationState& admin() { return app.administration; }

    // The old account message is cleared first, so a message found afterwards was set by this
    // command. The other slots, such as the team error and the notice, are left alone and tests
    // may fill them beforehand.
    void run(CollaborationCommand command) {
        app.collaboration_view.account_message.reset();
        dispatch_collaboration_command(app, {std::move(command)});
    }

    // Collects the held worker, so that the next command finds the slot free.
    void drain() {
        // The predicate is true when no worker is held or when the held one could be collected, so
        // calling this on an idle world is harmless. It polls because the empty thread may need a
        // moment to end.
        testing::poll_until(
            [&] { return !admin().worker || collect_access_management_worker(admin().worker); });
        ASSERT_FALSE(admin().worker.has_value());
    }

    // The organizations, managed projects, invitations and the grants of Bench as loaded.
    void load() {
        // The scope key is derived from the signed-in reads, so this needs the address, credential
        // and principal that the constructor set. Tests that change those do it after loading.
        admin().snapshot = make_account_scope_key(reads(), std::nullopt).value();
        admin().organizations_page =
            AdministrationPage<Organization>{std::nullopt,
                                             {{kOrg, "Acme", true}, {kOtherOrg, "Other", false}},
                                             std::nullopt,
                                             std::nullopt};
        // Field is listed but not managed, like Other among the organizations. As the last entry
        // it also supplies the cursor for a further page: asking for more sends after= with its
        // identifier, once has_more is set.
        admin().managed_projects = {
            {{kProject, kOrg, "Bench", true}, {kOtherProject, kOrg, "Field", false}},
            std::nullopt,
            false};
        admin().own_invitations_page = AdministrationPage<ProjectInvitation>{
            std::nullopt,
            {invitation(kOwnInvitation, EmailDelivery::Queued)},
            "own-next",
            std::nullopt};
        // The listed invitation has a failed delivery and e-mail is enabled, which is the state in
        // which sending again is allowed. The refusal cases each change one of these two.
        admin().organization_invitations =
            LoadedOrganizationInvitations{{std::nullopt,
                                           {invitation(kSentInvitation, EmailDelivery::Failed)},
                                           "org-next",
                                           std::nullopt},
                                          kOrg,
                                          true};
        OrganizationMember alice;
        alice.principal_id = kAlice;
        alice.active = true;
        // The revision of this page and of the grants page is 7. A change of access sends it back
        // as the text "7" in expected_revision.
        admin().members_page =
            AdministrationPage<OrganizationMember>{7, {alice}, "m-next", std::nullopt};
        // No entries but a next cursor: a principal before the cursor is known to have no grant,
        // while one after it is still unknown.
        admin().grants_page = AdministrationPage<GrantEntry>{7, {}, kGrantsNext, std::nullopt};
        admin().page_scope = AdministrationScope::project(kOrg, kProject);
    }

    // "METHOD path?query" of every request sent, the service address left out.
    std::vector<std::string> sent() const {
        std::vector<std::string> out;
        // The service address is cut off by length, without comparing it, so the expected strings
        // in the tests begin at the path.
        for (const auto& request : client->sent)
            out.push_back(request.method + " " + request.url.substr(kService.size()));
        return out;
    }

    AppState app;
    // Shared with the credential's client builder, so requests sent by a worker show up here.
    std::shared_ptr<RecordingClient> client = std::make_shared<RecordingClient>();
    int spawned = 0;
    std::uint8_t random_counter = 0;
};

// The fixture brings a world of its own, but table tests build a new one for each case, so that
// pages, slots and counters altered by one case cannot reach the next.
class AdministrationDispatch : public ::testing::Test, public AdministrationWorld {};

TEST_F(AdministrationDispatch, RefreshPageAndTeamCommandsWaitForTheWindowAndAPrincipal) {
    const std::function<void(AppState&)> conditions[] = {
        [](AppState& a) { a.collaboration_view.members_access_window_open = true; },
        [](AppState& a) { a.collaboration_reads.principal.reset(); },
    };
    const CollaborationCommand commands[] = {
        cmd::RefreshAdministration{},
        cmd::RequestAdministrationPage{cmd::NextAdministrationPage{}},
        cmd::TeamAction{cmd::ListMyInvitations{}},
    };
    for (const auto& condition : conditions) {
        for (const CollaborationCommand& command : commands) {
            // The commands carry no names, so a failure is identified by the index of the
            // alternative held in the variant.
            SCOPED_TRACE(command.index());
            AdministrationWorld world;
            world.load();
            world.admin().team_error = ServiceError::of(Kind::Conflict);
            condition(world.app);
            world.run(command);
            // A dropped command is silent. It differs from a refusal, which would leave a message
            // for the user, so both the worker count and the account message are checked.
            EXPECT_EQ(world.spawned, 0);
            EXPECT_FALSE(world.app.collaboration_view.account_message);
            // Dropped before the team action's first step, which clears the slot.
            EXPECT_EQ(world.admin().team_error, ServiceError::of(Kind::Conflict));
        }
    }
}

TEST_F(AdministrationDispatch, OpeningAScopeOrTheWindowStartsItsLoadAndOpensTheWindow) {
    // One recording serves both the listed and the unlisted case, so the difference between them
    // comes from the loaded lists and not from the recording itself.
    Recording run1 = sample_recording(kRecording);
    run1.title = "Run 1";
    struct Case {
        const char* name;
        std::function<void(AppState&)> setup;
        CollaborationCommand command;
        // This field chooses the branch of the checks below; first_request is left empty in the
        // refused cases and not read there.
        std::optional<ServiceError> error;  // none: opened
        std::string first_request;
    };
    // The second case names a project that is loaded, but with the wrong organization. Finding the
    // identifier is therefore not enough: the organization in the command has to match the loaded
    // project too.
    const std::vector<Case> cases = {
        {"a listed project",
         {},
         cmd::OpenProjectAdministration{kProject, "Bench", kOrg},
         std::nullopt,
         "GET /v1/projects/" + kProject + "/grants"},
        {"a project of another organization",
         {},
         cmd::OpenProjectAdministration{kProject, "Bench", kOtherOrg},
         ServiceError::of(Kind::Unavailable),
         ""},
        {"a listed recording",
         [&](AppState& a) {
             // A recording counts as listed when its project is selected and the recordings list
             // holds it, so both are set. The later case with the same recording sets neither and
             // is refused.
             a.collaboration_reads.selected_project = a.collaboration_reads.loaded_projects[0];
             a.collaboration_reads.loaded_recordings = {run1};
         },
         cmd::OpenRecordingAdministration{run1}, std::nullopt,
         "GET /v1/recordings/" + kRecording + "/grants"},
        {"a recording no list holds",
         {},
         cmd::OpenRecordingAdministration{run1},
         ServiceError::of(Kind::Unavailable),
         ""},
        {"members and access",
         {},
         cmd::OpenMembersAndAccess{},
         std::nullopt,
         "GET /v1/organizations"},
        {"members and access signed out",
         [](AppState& a) { a.collaboration_reads.sign_in_credential.reset(); },
         cmd::OpenMembersAndAccess{}, ServiceError::of(Kind::SignInRequired), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These worlds are not filled with load(), so an opening has to work from the signed-in
        // reads alone, before any administration page exists.
        AdministrationWorld world;
        if (c.setup)
            c.setup(world.app);
        world.run(c.command);
        const auto& view = world.app.collaboration_view;
        // A refused opening must leave the window closed, so that the user does not face an empty
        // window while the reason is shown elsewhere.
        EXPECT_EQ(view.members_access_window_open, !c.error);
        // One worker carries the whole load, however many requests it makes.
        EXPECT_EQ(world.spawned, c.error ? 0 : 1);
        if (c.error) {
            EXPECT_EQ(view.account_message, text_of(*c.error));
        } else {
            EXPECT_FALSE(view.account_message);
            // A load may send more than one request, so the first alone is compared. The assertion
            // before it guards the index.
            ASSERT_FALSE(world.sent().empty());
            EXPECT_EQ(world.sent()[0], c.first_request);
        }
    }
}

// With the members and access window open, an opening from outside it moves the window's view:
// an unedited draft goes and the opening acts; an edited one parks the opening for the prompt
// (a later opening replacing it) and nothing is asked of the service.
TEST_F(AdministrationDispatch, AnOpeningFromOutsideTheWindowGoesThroughTheDraftGuard) {
    // The same opening is run twice, against an unedited and an edited draft, so the draft is the
    // one thing that decides between acting and parking.
    const CollaborationCommand bench = cmd::OpenProjectAdministration{kProject, "Bench", kOrg};
    for (const bool edited : {false, true}) {
        SCOPED_TRACE(edited ? "an edited draft" : "an unedited draft");
        AdministrationWorld world;
        world.load();
        auto& view = world.app.collaboration_view;
        view.members_access_window_open = true;
        // The last two values are the grant as it was and as it now stands in the editor. Equal
        // values make an unedited draft; setting can_publish in the second one makes it edited.
        AccessEditDraft draft{AdministrationScope::project(kOrg, kProject), kAlice, 7,
                              ProjectGrant{}, ProjectGrant{}};
        if (edited)
            std::get<ProjectGrant>(draft.edited).can_publish = true;
        view.access_edit_draft = draft;
        // A notice left from before shows which path was taken: it goes when the view moves and
        // stays when the opening is parked.
        view.access_notice = "An earlier notice.";
        if (edited)
            world.run(cmd::OpenMembersAndAccess{});  // parked first, then replaced
        world.run(bench);
        if (edited) {
            EXPECT_EQ(world.spawned, 0);
            ASSERT_TRUE(view.access_edit_draft);
            // Parking must not touch the draft, since the user may still choose to keep working on
            // it.
            EXPECT_EQ(view.access_edit_draft->edited, draft.edited);
            ASSERT_TRUE(view.pending_access_navigation);
            const auto* parked = std::get_if<AccessNavigationRequest::OpenAdministration>(
                &view.pending_access_navigation->value);
            ASSERT_TRUE(parked);
            // The parked command holds the project opening and not the members and access opening
            // run just before it. There is room for one waiting opening, and the latest wins.
            EXPECT_EQ(parked->command.index(), bench.index());
            EXPECT_TRUE(view.access_notice);
        } else {
            // The collection comes before the checks because the last request is the one of
            // interest here, and the count is a lower bound for the same reason.
            world.drain();
            EXPECT_GE(world.spawned, 1);
            EXPECT_FALSE(view.access_edit_draft || view.pending_access_navigation);
            EXPECT_FALSE(view.access_notice);
            ASSERT_FALSE(world.sent().empty());
            EXPECT_EQ(world.sent().back(), "GET /v1/projects/" + kProject + "/grants");
        }
        EXPECT_TRUE(view.members_access_window_open);
    }
}

TEST_F(AdministrationDispatch, APageTargetAsksForItsListOrIsRefused) {
    using Target = cmd::AdministrationPageTarget;
    // A case has either a request or an error. The error decides which checks run, so a case with
    // both would silently ignore its request.
    struct Case {
        const char* name;
        std::function<void(AdministrationState&)> setup;
        Target target;
        std::string request;  // empty: refused with `error`
        std::optional<ServiceError> error;
    };
    // The plain next-page target depends on the scope: in a project it continues the grants from
    // kGrantsNext, in an organization the members from m-next. The member and grant targets name
    // their list instead, which matters in a project scope because both lists are loaded there
    // with different cursors.
    const std::vector<Case> cases = {
        {"next page of a project scope: its grants",
         {},
         cmd::NextAdministrationPage{},
         "GET /v1/projects/" + kProject + "/grants?after=" + kGrantsNext,
         std::nullopt},
        {"next page of an organization scope: its members",
         [](AdministrationState& s) { s.page_scope = AdministrationScope::organization(kOrg); },
         cmd::NextAdministrationPage{}, "GET /v1/organizations/" + kOrg + "/members?after=m-next",
         std::nullopt},
        {"the members list has no next page",
         [](AdministrationState& s) {
             // Both lines are needed: the scope makes the members the list to continue, and
             // dropping its cursor makes it the last page. With the project scope kept, the grants
             // cursor would still give a request.
             s.page_scope = AdministrationScope::organization(kOrg);
             s.members_page->next_after.reset();
         },
         cmd::NextAdministrationPage{}, "", ServiceError::invalid(kNoNextAdministrationPage)},
        {"next page without a scope", [](AdministrationState& s) { s.page_scope.reset(); },
         cmd::NextAdministrationPage{}, "", ServiceError::invalid(kChooseAdministrationScopeFirst)},
        // A project scope pages its members and its grants each on its own.
        {"next members of a project scope",
         {},
         cmd::NextMembers{},
         "GET /v1/organizations/" + kOrg + "/members?after=m-next",
         std::nullopt},
        {"next grants of a project scope",
         {},
         cmd::NextGrants{},
         "GET /v1/projects/" + kProject + "/grants?after=" + kGrantsNext,
         std::nullopt},
        {"the managed projects from the start",
         {},
         cmd::FirstManagedProjects{},
         "GET /v1/projects",
         std::nullopt},
        {"the managed projects after the loaded page",
         [](AdministrationState& s) { s.managed_projects.has_more = true; },
         cmd::NextManagedProjects{}, "GET /v1/projects?after=" + kOtherProject, std::nullopt},
        {"no more managed projects",
         {},
         cmd::NextManagedProjects{},
         "",
         ServiceError::of(Kind::Unavailable)},
        // The first request of each overview.
        {"an organization's members",
         {},
         cmd::OpenOrganization{kOrg},
         "GET /v1/organizations/" + kOrg + "/usage",
         std::nullopt},
        {"a managed project's grants",
         {},
         cmd::OpenProjectGrants{kProject},
         "GET /v1/organizations/" + kOrg + "/members",
         std::nullopt},
        {"an organization that is not loaded",
         {},
         cmd::OpenOrganization{"88888888888888888888888888888888"},
         "",
         ServiceError::of(Kind::Unavailable)},
        {"a project it does not manage",
         {},
         cmd::OpenProjectGrants{kOtherProject},
         "",
         ServiceError::of(Kind::Unavailable)},
        {"a recording that the page does not list",
         {},
         cmd::OpenRecordingGrants{kRecording},
         "",
         ServiceError::of(Kind::Unavailable)},
        {"presenter grants from an organization scope",
         [](AdministrationState& s) { s.page_scope = AdministrationScope::organization(kOrg); },
         cmd::OpenPresenterGrants{kRecording}, "", ServiceError::of(Kind::Unavailable)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AdministrationWorld world;
        world.load();
        // The setup runs after load(), so a case changes a complete state and the refusal can be
        // traced to that one change.
        if (c.setup)
            c.setup(world.admin());
        world.run(cmd::RequestAdministrationPage{c.target});
        if (c.error) {
            EXPECT_EQ(world.app.collaboration_view.account_message, text_of(*c.error));
            // These refusals go to the account message, unlike those of team actions, and are
            // found before a worker is started.
            EXPECT_EQ(world.spawned, 0);
        } else {
            EXPECT_FALSE(world.app.collaboration_view.account_message);
            ASSERT_FALSE(world.sent().empty());
            EXPECT_EQ(world.sent()[0], c.request);
        }
    }
}

// The checks of a team action in order; every refusal lands in the team error slot (an
// acceptance's in its invitation's failure), sends nothing and clears the last notice.
TEST_F(AdministrationDispatch, TeamActionRefusalsGoToTheTeamErrorSlot) {
    using Setup = std::function<void(AdministrationState&)>;
    const ServiceError denied = ServiceError::of(Kind::AccessDenied);
    const ServiceError unavailable = ServiceError::of(Kind::Unavailable);
    const ServiceError conflict = ServiceError::of(Kind::Conflict);
    const ServiceError bad_name = ServiceError::message("Use a name of 1 to 120 characters.");
    const ServiceError bad_email = ServiceError::message("Enter a valid email address.");
    // Builds a setup that changes the delivery state of the listed invitation. The state is
    // captured by value, because the setup runs long after this call has returned.
    const auto with_delivery = [](EmailDelivery delivery) -> Setup {
        return [delivery](AdministrationState& s) {
            s.organization_invitations->page.items[0].email_delivery = delivery;
        };
    };
    struct Case {
        const char* name;
        Setup setup;
        cmd::TeamActionKind action;
        ServiceError expected;
    };
    // Several cases fix the order of the checks. An invitation into Other with project Bench is
    // denied for the organization before the project is looked at. Accepting uses the sent
    // invitation, and revoking or resending the operator's own, so each must be looked up in its
    // own list: the identifier exists, but in the other one. The long name has 121 characters, one
    // past the limit of 120.
    const std::vector<Case> cases = {
        {"no snapshot", [](AdministrationState& s) { s.snapshot.reset(); },
         cmd::ListMyInvitations{}, ServiceError::of(Kind::SignInRequired)},
        {"a reload waits",
         [](AdministrationState& s) { s.queued_reload = AdministrationScope::organization(kOrg); },
         cmd::ListMyInvitations{}, ServiceError::of(Kind::StillFinishing)},
        {"a change of unknown outcome is kept",
         [](AdministrationState& s) { s.unknown_outcome_change = SubmittedAccessChange{}; },
         cmd::ListMyInvitations{}, denied},
        {"organization name of blanks", {}, cmd::CreateOrganization{"   "}, bad_name},
        {"project in an organization not managed",
         {},
         cmd::CreateProject{kOtherOrg, "Rig"},
         denied},
        {"project name too long", {}, cmd::CreateProject{kOrg, std::string(121, 'x')}, bad_name},
        {"invite into an organization not managed",
         {},
         cmd::InviteMember{kOtherOrg, "bob@example.com", std::nullopt},
         denied},
        {"invite to an address with a blank inside",
         {},
         cmd::InviteMember{kOrg, "bob @example.com", std::nullopt},
         bad_email},
        {"invite with a project it does not manage",
         {},
         cmd::InviteMember{kOrg, "bob@example.com",
                           cmd::ProjectGrant{kOtherProject, cmd::ProjectAccessLevel::Read}},
         unavailable},
        {"invite into an organization not managed, with a project",
         {},
         cmd::InviteMember{kOtherOrg, "bob@example.com",
                           cmd::ProjectGrant{kProject, cmd::ProjectAccessLevel::Read}},
         denied},
        {"more own invitations after the last page",
         [](AdministrationState& s) { s.own_invitations_page->next_after.reset(); },
         cmd::MoreMyInvitations{}, unavailable},
        {"invitations of an organization not managed",
         {},
         cmd::ListOrganizationInvitations{kOtherOrg},
         denied},
        {"more invitations of an organization never listed",
         {},
         cmd::MoreOrganizationInvitations{kOtherOrg},
         denied},
        {"more invitations after the last page",
         [](AdministrationState& s) { s.organization_invitations->page.next_after.reset(); },
         cmd::MoreOrganizationInvitations{kOrg}, unavailable},
        {"accept an invitation not listed",
         {},
         cmd::AcceptInvitation{kSentInvitation},
         unavailable},
        {"revoke in an organization not managed",
         {},
         cmd::RevokeInvitation{kOtherOrg, kSentInvitation},
         denied},
        {"revoke an invitation not listed",
         {},
         cmd::RevokeInvitation{kOrg, kOwnInvitation},
         unavailable},
        {"resend an invitation not listed",
         {},
         cmd::SendInvitationEmail{kOrg, kOwnInvitation},
         unavailable},
        {"resend without e-mail delivery",
         [](AdministrationState& s) { s.organization_invitations->email_enabled = false; },
         cmd::SendInvitationEmail{kOrg, kSentInvitation}, conflict},
        {"resend a queued e-mail", with_delivery(EmailDelivery::Queued),
         cmd::SendInvitationEmail{kOrg, kSentInvitation}, conflict},
        {"resend an accepted e-mail", with_delivery(EmailDelivery::ProviderAccepted),
         cmd::SendInvitationEmail{kOrg, kSentInvitation}, conflict},
        {"access of a member past the loaded page",
         {},
         cmd::SetMemberProjectAccess{kProject, "f0000000000000000000000000000000",
                                     cmd::MemberAccessLevel::Read},
         ServiceError::invalid(kFindProjectGrantFirst)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AdministrationWorld world;
        world.load();
        // An old success notice is planted so that its removal can be seen. Left standing next to
        // a new refusal, it would suggest that the refused action had worked.
        world.admin().notice = kProjectCreatedNotice;
        if (c.setup)
            c.setup(world.admin());
        // The outcome starts as none, so the value checked after the run must come from this
        // action.
        EXPECT_EQ(world.admin().last_team_outcome_kind, kNoTeamOutcome);
        world.run(cmd::TeamAction{c.action});
        // An acceptance's refusal is said in its invitation's card, the others in the slot.
        if (const auto* accept = std::get_if<cmd::AcceptInvitation>(&c.action)) {
            EXPECT_FALSE(world.admin().team_error);
            ASSERT_TRUE(world.admin().failed_acceptance);
            EXPECT_EQ(world.admin().failed_acceptance->invitation_id, accept->invitation_id);
            EXPECT_EQ(world.admin().failed_acceptance->error, c.expected);
            // No proof is kept because nothing was sent: the acceptance cannot have been made, so
            // there is nothing to find out by later reads.
            EXPECT_FALSE(world.admin().failed_acceptance->proof);
        } else {
            EXPECT_EQ(world.admin().team_error, c.expected);
            EXPECT_FALSE(world.admin().failed_acceptance);
        }
        // The kind is stored raised by one, because 0 is the value of an action that was not
        // refused. Without the shift, an error kind numbered 0 would look like success.
        EXPECT_EQ(world.admin().last_team_outcome_kind,
                  static_cast<std::uint16_t>(c.expected.kind) + 1);
        EXPECT_FALSE(world.admin().notice);
        EXPECT_FALSE(world.app.collaboration_view.account_message);
        EXPECT_EQ(world.spawned, 0);
        // A refused action must not replace the remembered request, which exists to give a
        // repeated creation its earlier identifier.
        EXPECT_FALSE(world.admin().remembered_team_request);
    }
}

// A read of the account's own invitations may prove a failed acceptance made, or leaves its
// failure in its card: "Refresh invitations" and "More invitations" keep an acceptance that may
// have been made, with the read it waits on, whatever that read is. Any other team request, and
// any request after an acceptance that cannot have been made, drops it.
TEST(AdministrationDispatchProof, ReadsOfTheOwnInvitationsKeepAFailedAcceptance) {
    struct Case {
        const char* name;
        std::optional<AcceptanceProofRead> awaiting;
        cmd::TeamActionKind action;
        bool kept;
        // False builds a failure without a proof, the form used when the service's refusal already
        // settles that the acceptance was not made.
        bool may_be_made = true;  // the failure keeps what was known before it
    };
    // The refresh appears with three different proof states and is kept in all of them, so what
    // the proof waits on plays no part. It is the missing proof in the last case that makes the
    // same command drop the failure.
    const std::vector<Case> cases = {
        {"refresh, the proof waits on the invitations", AcceptanceProofRead::Invitations,
         cmd::ListMyInvitations{}, true},
        {"refresh, the proof waits on the organizations", AcceptanceProofRead::Organizations,
         cmd::ListMyInvitations{}, true},
        {"refresh, its reads found it not made", std::nullopt, cmd::ListMyInvitations{}, true},
        {"more invitations", AcceptanceProofRead::Invitations, cmd::MoreMyInvitations{}, true},
        {"accept again", AcceptanceProofRead::Invitations, cmd::AcceptInvitation{kOwnInvitation},
         false},
        {"create an organization", std::nullopt, cmd::CreateOrganization{"Lab"}, false},
        {"refresh, an acceptance refused as it stood", std::nullopt, cmd::ListMyInvitations{},
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AdministrationWorld world;
        world.load();
        AcceptanceProof proof;
        proof.organization_id = kOtherOrg;
        // Marks the acceptance as one whose outcome is not known, which fits the timeout recorded
        // below: the request may have reached the service although no answer came back.
        proof.outcome_open = true;
        proof.awaiting = c.awaiting;
        world.admin().failed_acceptance = FailedAcceptance{
            kOwnInvitation, ServiceError::of(Kind::TimedOut),
            c.may_be_made ? std::optional<AcceptanceProof>(proof) : std::nullopt};
        world.run(cmd::TeamAction{c.action});
        // The count shows that the action was really started in all cases, including those that
        // keep the failure. A refusal would also have changed the failure or the team error, and
        // would prove nothing about reads.
        EXPECT_EQ(world.spawned, 1);
        // The worker has not been collected yet, so this shows what starting the action does to
        // the failure, before an answer is applied.
        ASSERT_EQ(world.admin().failed_acceptance.has_value(), c.kept);
        if (c.kept) {
            // The old error and the awaited read must both come through unchanged; a refresh that
            // reset either would lose track of what still has to be proved.
            EXPECT_EQ(world.admin().failed_acceptance->error, ServiceError::of(Kind::TimedOut));
            ASSERT_TRUE(world.admin().failed_acceptance->proof);
            EXPECT_EQ(world.admin().failed_acceptance->proof->awaiting, c.awaiting);
        }
    }
}

// Each action reaches the service as its team operation, with names and addresses trimmed, the
// cursors of the loaded pages and the organization that the listed invitation names.
TEST_F(AdministrationDispatch, TeamActionsSendTheirOperation) {
    using Json = nlohmann::json;
    struct Case {
        const char* name;
        cmd::TeamActionKind action;
        std::string request;
        // Null is used to mean that the request must have no body, which the check of has_value
        // below enforces in both directions.
        Json body;  // the fields checked; null: no body
    };
    const std::string organization = "/v1/organizations/" + kOrg;
    // Write access for Alice becomes publish and view without download, and carries the revision 7
    // of the loaded page as text. She is missing from the grants page but sorts before its cursor,
    // so the change may be sent without looking her up first. The resend works because the listed
    // invitation has a failed delivery.
    const std::vector<Case> cases = {
        {"create organization",
         cmd::CreateOrganization{"  Lab \t"},
         "POST /v1/organizations",
         {{"name", "Lab"}}},
        {"create project",
         cmd::CreateProject{kOrg, " Rig "},
         "POST " + organization + "/projects",
         {{"name", "Rig"}}},
        {"invite with a project",
         cmd::InviteMember{kOrg, "  bob@example.com\n",
                           cmd::ProjectGrant{kProject, cmd::ProjectAccessLevel::Write}},
         "POST " + organization + "/invitations",
         {{"email", "bob@example.com"}, {"project_id", kProject}, {"access", "write"}}},
        {"own invitations", cmd::ListMyInvitations{}, "GET /v1/me/invitations", nullptr},
        {"organization invitations", cmd::ListOrganizationInvitations{kOrg},
         "GET " + organization + "/invitations", nullptr},
        {"more own invitations", cmd::MoreMyInvitations{}, "GET /v1/me/invitations?after=own-next",
         nullptr},
        {"more organization invitations", cmd::MoreOrganizationInvitations{kOrg},
         "GET " + organization + "/invitations?after=org-next", nullptr},
        {"accept", cmd::AcceptInvitation{kOwnInvitation},
         "POST /v1/me/invitations/" + kOwnInvitation + "/accept", nullptr},
        {"revoke", cmd::RevokeInvitation{kOrg, kSentInvitation},
         "DELETE " + organization + "/invitations/" + kSentInvitation, nullptr},
        {"resend", cmd::SendInvitationEmail{kOrg, kSentInvitation},
         "POST " + organization + "/invitations/" + kSentInvitation + "/email", nullptr},
        {"member's project access",
         cmd::SetMemberProjectAccess{kProject, kAlice, cmd::MemberAccessLevel::Write},
         "PUT /v1/projects/" + kProject + "/grants/" + kAlice,
         {{"can_publish", true},
          {"can_view", true},
          {"can_download", false},
          {"expected_revision", "7"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AdministrationWorld world;
        world.load();
        world.run(cmd::TeamAction{c.action});
        EXPECT_FALSE(world.admin().team_error);
        // Zero is the outcome of an action that passed its checks, the value that the raised kinds
        // of the refusals leave free.
        EXPECT_EQ(world.admin().last_team_outcome_kind, 0);
        // The whole list is compared, so an extra request, such as a reload sent along with the
        // action, would fail the case.
        ASSERT_EQ(world.sent(), std::vector<std::string>{c.request});
        const auto& sent_body = world.client->sent[0].body;
        ASSERT_EQ(sent_body.has_value(), !c.body.is_null());
        if (sent_body) {
            const Json body = Json::parse(*sent_body);
            // Just the listed fields are compared. A creation also carries an identifier drawn at
            // run time, which the next test examines.
            for (const auto& [key, value] : c.body.items())
                EXPECT_EQ(body.at(key), value) << key;
        }
    }
}

TEST_F(AdministrationDispatch, AnEqualCreationSentAgainCarriesTheSameId) {
    // Here the fixture's own world is used for the whole test, because the memory of the last
    // request has to survive from one command to the next.
    load();
    // Sends one creation and returns the identifier in its body. The record is cleared first, so
    // index 0 is this request, and the worker is collected afterwards, since the next command
    // needs a free slot.
    const auto send = [this](cmd::TeamActionKind action) {
        client->sent.clear();
        run(cmd::TeamAction{std::move(action)});
        drain();
        EXPECT_EQ(client->sent.size(), 1u);
        return nlohmann::json::parse(client->sent.at(0).body.value()).at("id").get<std::string>();
    };
    // An identifier that stays the same lets the service recognise a repeated creation, for
    // example after a lost answer, instead of making a second project.
    const std::string first = send(cmd::CreateProject{kOrg, "Rig"});
    EXPECT_TRUE(is_resource_id(first));
    // Equal once trimmed: the same request.
    EXPECT_EQ(send(cmd::CreateProject{kOrg, " Rig "}), first);
    // A different name is a new request: it draws a new identifier and takes the place of the
    // remembered one.
    const std::string other = send(cmd::CreateProject{kOrg, "Rig 2"});
    EXPECT_NE(other, first);
    // Only the last request is remembered.
    const std::string again = send(cmd::CreateProject{kOrg, "Rig"});
    // Rig was replaced in memory by Rig 2, so sending it again draws a third identifier instead of
    // bringing back the first.
    EXPECT_NE(again, first);
    EXPECT_NE(again, other);

    // Invitations go through the same memory as projects, and an unchanged one sent twice must
    // carry one identifier.
    const cmd::InviteMember invite{kOrg, "bob@example.com", std::nullopt};
    const std::string invited = send(invite);
    EXPECT_EQ(send(invite), invited);
    // The identifier is remembered with the request as it was before the identifier went in.
    ASSERT_TRUE(admin().remembered_team_request);
    const auto* remembered = std::get_if<TeamOperation::CreateInvitation>(
        &admin().remembered_team_request->request.value);
    ASSERT_NE(remembered, nullptr);
    // The request is stored with an empty identifier so that it can be compared with a later one,
    // which has none yet either. With the identifier filled in, no repeated request would ever be
    // found equal.
    EXPECT_TRUE(remembered->id.empty());
    EXPECT_EQ(admin().remembered_team_request->id, invited);

    // Without secure random bytes nothing is sent and the memory stays.
    admin().os.random = [](std::span<std::uint8_t>) -> Result<void, platform::SystemError> {
        // The source now fails outright. A new creation needs a fresh identifier, so this stops it
        // before a request is built.
        return err(platform::SystemError{});
    };
    client->sent.clear();
    // The name is valid and differs from what is remembered, so the action passes the earlier
    // checks and reaches the draw of random bytes.
    run(cmd::TeamAction{cmd::CreateOrganization{"Lab"}});
    EXPECT_EQ(admin().team_error, kNoSecureRandomError);
    EXPECT_TRUE(client->sent.empty());
    // The failed creation has not displaced the invitation, so sending that invitation again could
    // still reuse its identifier.
    EXPECT_EQ(admin().remembered_team_request->id, invited);
}

}  // namespace
}  // namespace morvel
