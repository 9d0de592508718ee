// Team operations against the test service: two principals signed in through the OpenID
// provider, one creating and inviting, the other listing and accepting; every reply mutated to
// break one rule is refused with the team text. One service serves the cases of the suite.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/collaboration/administration/administration_requests.hpp"
#include "app/collaboration/administration/team_operations.hpp"
#include "app/collaboration/service_endpoints.hpp"
#include "collaboration/service_fixture.hpp"

namespace morvel {
namespace {

using testing::CollaborationService;
using testing::ServiceOptions;
using Kind = ServiceError::Kind;
using Team = TeamOperation;
using Done = TeamOperationResult;
using TeamRun = Result<Done, ServiceError>;

// Ids are chosen on the client's side, so a test knows the id of what it creates before any reply
// arrives and can send the same creation again.
ResourceId fresh() {
    return new_resource_id().value();
}

// Turns a run into a value that can be compared whole: none means the operation was accepted, so
// an expected std::nullopt states success and an expected error must match exactly.
std::optional<ServiceError> failure(const TeamRun& run) {
    if (run.ok()) {
        return std::nullopt;
    }
    return run.error();
}

// The service, both signed-in calls, the organization and the project are shared by the tests of
// the suite. Invitations and organizations that one test creates are still there for the next, so
// a test that depends on a count either runs first or measures what exists.
class TeamService : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ServiceOptions options;
        options.accept_provider_tokens = true;
        service = std::make_unique<CollaborationService>(options);
        // The order fixes the indexes that alice() and bob() read: 0 and 1.
        for (const char* login : {"alice", "bob"}) {
            auto signed_in = service->sign_in(login);
            calls.push_back(
                prepare_service_call(validate_service_origin(service->address()).value(),
                                     make_shared_access_token(signed_in.access_token).value(),
                                     make_cancel_flag())
                    .value());
        }
        // Created as alice, which makes her the manager and leaves bob an outsider until he
        // accepts an invitation. The organization comes first, because the project is created
        // inside it.
        organization = fresh();
        ASSERT_TRUE(run(alice(), {Team::CreateOrganization{organization, "Workshop"}}).ok());
        project = fresh();
        ASSERT_TRUE(run(alice(), {Team::CreateProject{organization, project, "Bench"}}).ok());
    }
    static void TearDownTestSuite() {
        // SetUpTestSuite appends to this list, so when the suite is repeated in one process, calls
        // left from the previous round would keep indexes 0 and 1 and point to a service that is
        // gone.
        calls.clear();
        service.reset();
    }

    void SetUp() override {
        // Undoes what an earlier test may have left in the shared service: faults and mutations
        // not yet used up, and a changed page size. Created data stays.
        service->clear_faults();
        service->control("DELETE", "administration/page-mutations");
        service->control("PUT", "team/settings", {{"page_size", 64}});
    }

    static const ServiceCall& alice() { return calls[0]; }
    static const ServiceCall& bob() { return calls[1]; }

    static TeamRun run(const ServiceCall& call, Team operation) {
        return run_team_operation(call, std::move(operation));
    }

    // Has the service alter one reply on the path, and only the reply: the operation itself is
    // still carried out. With a count of 1 the mutation is spent on the next match, so later
    // requests on that path get true replies again.
    static void mutate(const std::string& path, const nlohmann::json& change) {
        nlohmann::json mutation = change;
        mutation["path"] = path;
        mutation["count"] = 1;
        ASSERT_EQ(service->control("POST", "administration/page-mutations", mutation).status, 201);
    }

    // Draws a new id on each call. A test that needs the id later keeps the returned operation and
    // reads the id from it before running it.
    static Team invite(const std::string& email,
                       std::optional<InvitationProjectAccess> access = std::nullopt) {
        return {Team::CreateInvitation{organization, fresh(), email, std::move(access)}};
    }

    static Team organization_list(std::optional<std::string> after = std::nullopt) {
        return {Team::ListInvitations{organization, std::move(after)}};
    }

    static inline std::unique_ptr<CollaborationService> service;
    static inline std::vector<ServiceCall> calls;
    static inline std::string organization, project;
};

TEST_F(TeamService, EachTeamRouteRoundTripsBetweenTwoPrincipals) {
    // A retried creation reaches the service under the same id and creates nothing twice.
    const ResourceId second = fresh();
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto created = run(alice(), {Team::CreateOrganization{second, "Field team"}});
        ASSERT_TRUE(created.ok()) << format_service_error(created.error());
        EXPECT_EQ(std::get<Done::OrganizationCreated>(created->value).organization_id, second);
    }
    // Two items are the suite's "Workshop" and this "Field team"; the retry added none. The
    // mismatch test below sends further creations as alice, so the exact count relies on this test
    // running first.
    auto listed = load_organizations_page(alice(), std::nullopt).value();
    EXPECT_EQ(listed.items.size(), 2u);
    // The same id for another name is a conflict.
    EXPECT_EQ(failure(run(alice(), {Team::CreateOrganization{second, "Other"}}))->kind,
              Kind::Conflict);

    const ResourceId for_bob = fresh();
    // The address is what ties the invitation to bob's account: he finds it below in his own list
    // without being told its id.
    auto invited = run(
        alice(), {Team::CreateInvitation{organization, for_bob, "bob@example.test",
                                         InvitationProjectAccess{project, AccessLevel::Write}}});
    ASSERT_TRUE(invited.ok()) << format_service_error(invited.error());
    const auto& changed = std::get<Done::InvitationChanged>(invited->value);
    EXPECT_EQ(changed.organization_id, organization);
    EXPECT_TRUE(changed.created);
    auto for_carol = invite("carol@example.test");
    const ResourceId carol = std::get<Team::CreateInvitation>(for_carol.value).id;
    // The operation is passed as a copy and its id was read beforehand, so carol's invitation can
    // be named again for the e-mail and the revocation.
    ASSERT_TRUE(run(alice(), for_carol).ok());

    // Cleared so that the log checked below holds just the two list requests.
    service->clear_request_log();
    auto all = run(alice(), organization_list());
    ASSERT_TRUE(all.ok()) << format_service_error(all.error());
    const auto& page = std::get<Done::OrganizationInvitations>(all->value);
    EXPECT_EQ(page.organization_id, organization);
    EXPECT_TRUE(page.email_enabled);
    ASSERT_EQ(page.page.items.size(), 2u);
    // Two invitations fit on one page of 64 and no cursor was sent, so the page has neither a next
    // cursor nor one it started after.
    EXPECT_FALSE(page.page.revision || page.page.next_after || page.page.after);
    const ResourceId first = page.page.items[0].id;
    // A cursor is sent as the "after" query parameter, and the resulting page carries the cursor
    // it was asked with.
    auto rest = run(alice(), organization_list(first));
    ASSERT_TRUE(rest.ok());
    EXPECT_EQ(std::get<Done::OrganizationInvitations>(rest->value).page.after, first);
    const auto log = service->request_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["target"], "/v1/organizations/" + organization + "/invitations");
    EXPECT_EQ(log[1]["target"],
              "/v1/organizations/" + organization + "/invitations?after=" + first);

    // Bob sees his own invitation only, with its project, and accepts it.
    auto own = run(bob(), {Team::ListInvitations{}});
    ASSERT_TRUE(own.ok()) << format_service_error(own.error());
    const auto& mine = std::get<Done::MyInvitations>(own->value).page.items;
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].id, for_bob);
    EXPECT_EQ(mine[0].project_name, "Bench");
    EXPECT_EQ(mine[0].access, AccessLevel::Write);
    auto accepted = run(bob(), {Team::AcceptInvitation{for_bob, organization}});
    ASSERT_TRUE(accepted.ok()) << format_service_error(accepted.error());
    EXPECT_EQ(std::get<Done::InvitationAccepted>(accepted->value).organization_id, organization);
    // Alice as creator and bob through the accepted invitation.
    auto members = load_organization_members(alice(), organization, std::nullopt).value();
    EXPECT_EQ(members.items.size(), 2u);

    // Carol's e-mail is asked for (logged, not sent), then her invitation revoked.
    auto mailed = run(alice(), {Team::RequestInvitationEmail{organization, carol}});
    ASSERT_TRUE(mailed.ok()) << format_service_error(mailed.error());
    EXPECT_EQ(std::get<Done::InvitationEmailRequested>(mailed->value).organization_id,
              organization);
    EXPECT_EQ(
        service->control("GET", "team/emails").body["emails"],
        (nlohmann::json::array({{{"organization_id", organization}, {"invitation_id", carol}}})));
    // Creating and revoking share one result alternative; the created flag tells them apart.
    auto revoked = run(alice(), {Team::RevokeInvitation{organization, carol}});
    ASSERT_TRUE(revoked.ok()) << format_service_error(revoked.error());
    EXPECT_FALSE(std::get<Done::InvitationChanged>(revoked->value).created);
    // Nothing is left: bob's invitation went when he accepted it and carol's when it was revoked.
    auto empty = run(alice(), organization_list());
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(std::get<Done::OrganizationInvitations>(empty->value).page.items.empty());

    // Bob does not manage the organization.
    EXPECT_EQ(failure(run(bob(), invite("dave@example.test")))->kind, Kind::AccessDenied);
}

TEST_F(TeamService, AMismatchedReplyIsRefusedWithTheTeamText) {
    const std::string org_path = "/v1/organizations";
    const std::string invitations = org_path + "/" + organization + "/invitations";
    // A well-formed id that belongs to nothing here. Replies carrying it decode and fail only on
    // the comparison with the request, unlike the upper-case id in the cases, which fails as
    // invalid JSON content before any comparison.
    const std::string other = std::string(32, 'a');
    // One more than the 120 characters that a name may have; the case with exactly 120 is
    // accepted.
    const std::string long_name(121, 'n');
    using Make = std::function<Team()>;
    struct Case {
        const char* name;
        // A function and not a finished operation, so that each case draws its fresh id when it
        // runs.
        Make operation;
        std::string path;
        // The mutation without its path and count: "set" changes fields of the reply, "item_set"
        // changes fields of listed items, and "list" reorders or repeats the items.
        nlohmann::json change;
        std::optional<ServiceError> expected;  // none: accepted
    };
    const Make new_organization = [] { return Team{Team::CreateOrganization{fresh(), "Lab"}}; };
    const Make new_project = [] { return Team{Team::CreateProject{organization, fresh(), "Rig"}}; };
    const Make plain_invite = [] { return invite("erin@example.test"); };
    const Make write_invite = [] {
        return invite("erin@example.test", InvitationProjectAccess{project, AccessLevel::Write});
    };
    const Make list = [] { return organization_list(); };
    const Make own_list = [] { return Team{Team::ListInvitations{}}; };
    const ServiceError team = kTeamResponseError;
    // Each case changes one reply that would otherwise be accepted, so the change alone decides
    // the outcome. Some come in pairs that mark a limit: an e-mail domain may come back in
    // capitals but the local part may not, and a foreign organization is refused in an
    // organization's list but accepted in the caller's own list, which may span organizations. A
    // "*" in a path stands for an id that the case does not spell out.
    const std::vector<Case> cases = {
        {"organization not managed",
         new_organization,
         org_path,
         {{"set", {{"can_manage", false}}}},
         team},
        {"organization name with a trailing space",
         new_organization,
         org_path,
         {{"set", {{"name", "Lab "}}}},
         team},
        {"organization name in other case",
         new_organization,
         org_path,
         {{"set", {{"name", "LAB"}}}},
         team},
        {"project of another organization",
         new_project,
         org_path + "/*/projects",
         {{"set", {{"organization_id", other}}}},
         team},
        {"project renamed",
         new_project,
         org_path + "/*/projects",
         {{"set", {{"name", "Rig2"}}}},
         team},
        {"organization-only invitation naming a project",
         plain_invite,
         invitations,
         {{"set", {{"project_id", project}, {"project_name", "Bench"}, {"access", "read"}}}},
         team},
        {"write invitation echoed as read",
         write_invite,
         invitations,
         {{"set", {{"access", "read"}}}},
         team},
        {"project without access",
         write_invite,
         invitations,
         {{"set", {{"access", nullptr}}}},
         team},
        {"project without its name",
         write_invite,
         invitations,
         {{"set", {{"project_name", nullptr}}}},
         team},
        {"another invitation id", plain_invite, invitations, {{"set", {{"id", other}}}}, team},
        {"e-mail local part in other case",
         plain_invite,
         invitations,
         {{"set", {{"email", "Erin@example.test"}}}},
         team},
        {"e-mail domain in capitals",
         plain_invite,
         invitations,
         {{"set", {{"email", "erin@EXAMPLE.TEST"}}}},
         std::nullopt},
        {"organization name of 121 characters",
         plain_invite,
         invitations,
         {{"set", {{"organization_name", long_name}}}},
         team},
        {"organization name of 120 characters",
         plain_invite,
         invitations,
         {{"set", {{"organization_name", std::string(120, 'n')}}}},
         std::nullopt},
        {"organization name with a control character",
         plain_invite,
         invitations,
         {{"set", {{"organization_name", "Work\x01shop"}}}},
         team},
        {"invitation id in upper case",
         plain_invite,
         invitations,
         {{"set", {{"id", std::string(32, 'A')}}}},
         kInvalidServiceJson},
        {"has_more without next_after", list, invitations, {{"set", {{"has_more", true}}}}, team},
        {"next_after without has_more",
         list,
         invitations,
         {{"set", {{"next_after", other}}}},
         team},
        {"next_after on an empty list",
         list,
         invitations,
         {{"set",
           {{"invitations", nlohmann::json::array()}, {"has_more", true}, {"next_after", other}}}},
         team},
        {"ids out of order", list, invitations, {{"list", "reverse"}}, team},
        {"an id repeated", list, invitations, {{"list", "repeat_first"}}, team},
        {"an invitation of another organization",
         list,
         invitations,
         {{"item_set", {{"organization_id", other}}}},
         team},
        {"another organization in the own list",
         own_list,
         "/v1/me/invitations",
         {{"item_set", {{"organization_id", other}}}},
         std::nullopt},
    };
    // Two invitations for the list cases, one of them the principal's own.
    ASSERT_TRUE(run(alice(), invite("erin@example.test")).ok());
    // The order and repeat cases need two items, as a single one reversed would still be in order.
    // This one is addressed to alice, so her own list has an item for the last case to change.
    ASSERT_TRUE(run(alice(), invite("alice@example.test")).ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Placed right before the run, so that the operation's own reply is the next match on the
        // path and uses the mutation up.
        mutate(c.path, c.change);
        auto result = run(alice(), c.operation());
        EXPECT_EQ(failure(result), c.expected)
            << (result.ok() ? "accepted" : format_service_error(result.error()));
    }
}

TEST_F(TeamService, PageBoundsStatusesAndTheAcceptedOrganizationAreChecked) {
    // A full page of 64 is accepted; 65 on one page are refused.
    service->control("PUT", "team/settings", {{"page_size", 65}});
    // Earlier tests may have left invitations, so the ones present are counted first, with the
    // larger page size so that they come on one page. If 3 exist, n runs from 3 to 64 and adds 62,
    // which makes 65.
    auto before = run(alice(), organization_list());
    ASSERT_TRUE(before.ok());
    for (auto n = std::get<Done::OrganizationInvitations>(before->value).page.items.size(); n < 65;
         ++n) {
        ASSERT_TRUE(run(alice(), invite("guest" + std::to_string(n) + "@example.test")).ok());
    }
    // The service now sends all 65 on one page, so the refusal comes from the client's own bound
    // of 64.
    EXPECT_EQ(failure(run(alice(), organization_list())), kTeamResponseError);
    service->control("PUT", "team/settings", {{"page_size", 64}});
    // The same 65 invitations at 64 a page: the first page is full, and because one remains, its
    // next cursor is the id of its last item.
    auto full = run(alice(), organization_list());
    ASSERT_TRUE(full.ok());
    const auto& page = std::get<Done::OrganizationInvitations>(full->value).page;
    ASSERT_EQ(page.items.size(), 64u);
    EXPECT_EQ(page.next_after, page.items.back().id);
    // With a cursor, a first invitation equal to the cursor is refused.
    const ResourceId cursor = page.items[63].id;
    // Unaltered, the page after the cursor is accepted; it holds the one invitation left, 65 - 64.
    // The mutation then gives that item the cursor's own id, which breaks the rule that items come
    // strictly after the cursor.
    ASSERT_TRUE(run(alice(), organization_list(cursor)).ok());
    mutate("/v1/organizations/*/invitations", {{"item_set", {{"id", cursor}}}});
    EXPECT_EQ(failure(run(alice(), organization_list(cursor))), kTeamResponseError);

    // An accept reply naming another organization.
    auto for_bob = invite("bob@example.test");
    const ResourceId bobs = std::get<Team::CreateInvitation>(for_bob.value).id;
    ASSERT_TRUE(run(alice(), for_bob).ok());
    mutate("/v1/me/invitations/*", {{"set", {{"id", std::string(32, 'b')}}}});
    // Only the reply is altered, so the service has accepted the invitation although the client
    // refuses the answer. The revocation below relies on that.
    EXPECT_EQ(failure(run(bob(), {Team::AcceptInvitation{bobs, organization}})),
              kTeamResponseError);

    // Statuses outside each route's success.
    const std::string revoke_path = "/v1/organizations/" + organization + "/invitations/" + bobs;
    // Status 200 is a success in general but not the one this route answers with, so the client
    // reports it as an error that carries the status. The count of 1 lets the second revocation
    // reach the real route.
    service->add_fault({{"kind", "reply"},
                        {"path", revoke_path},
                        {"count", 1},
                        {"status", 200},
                        {"body", nlohmann::json::object()}});
    EXPECT_EQ(failure(run(alice(), {Team::RevokeInvitation{organization, bobs}})),
              ServiceError::http_status(200));
    EXPECT_EQ(failure(run(alice(), {Team::RevokeInvitation{organization, bobs}}))->kind,
              Kind::Unavailable);  // accepted already: gone
    // The same rule for a list: 201 is refused by its status before the empty body matters, since
    // the error names the status and not the reply's content.
    service->add_fault({{"kind", "reply"},
                        {"path", "/v1/me/invitations"},
                        {"count", 1},
                        {"status", 201},
                        {"body", nlohmann::json::object()}});
    EXPECT_EQ(failure(run(bob(), {Team::ListInvitations{}})), ServiceError::http_status(201));
    // A fault of this kind is given no status of its own here and arrives as 429, which the client
    // passes on as it is.
    service->add_fault({{"kind", "failure"}, {"path", revoke_path + "/email"}, {"count", 1}});
    EXPECT_EQ(failure(run(alice(), {Team::RequestInvitationEmail{organization, bobs}})),
              ServiceError::http_status(429));

    // A cancelled operation sends nothing.
    service->clear_request_log();
    ServiceCall cancelled = alice();
    // The copied call shares its cancel flag with alice's, so it gets a new flag first; raising
    // the shared one would cancel her later calls too.
    cancelled.cancel = make_cancel_flag();
    request_cancel(*cancelled.cancel);
    EXPECT_EQ(failure(run(cancelled, invite("frank@example.test")))->kind, Kind::Cancelled);
    // The error kind alone would not show this: an empty log proves that the cancel was noticed
    // before a request went out, not after.
    EXPECT_TRUE(service->request_log().empty());
}

}  // namespace
}  // namespace morvel
