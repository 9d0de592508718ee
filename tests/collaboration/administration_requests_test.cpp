// The administration requests against the test service: every page read and checked whole,
// pages mutated to break one rule each, the access change with its revision and mutation id,
// best-effort usage, and the two readers of the project list. One service serves the cases of
// a suite.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/collaboration/administration/administration_requests.hpp"
#include "app/collaboration/administration/event_page_check.hpp"
#include "app/collaboration/project_page_check.hpp"
#include "app/collaboration/service_endpoints.hpp"
#include "app/wire/project.hpp"
#include "app/wire/recording.hpp"
#include "collaboration/service_fixture.hpp"

namespace morvel {
namespace {

using testing::CollaborationService;
using testing::kStaticIssuer;
using testing::ServiceOptions;
using Kind = ServiceError::Kind;
using Scope = AdministrationScope;

// Drops the value and keeps just the error, so loaders with different result types can share one
// signature, the Load of the mutated-page cases. Success comes back as nullopt.
template <class R>
std::optional<ServiceError> request_failure(const R& result) {
    if (result.ok()) {
        return std::nullopt;
    }
    return result.error();
}

// The token index follows the order of static_principals in the service's options: in the suite
// below, 0 signs in as admin and 1 as bob. The call gets its own cancel flag.
ServiceCall call_of(const CollaborationService& service, std::size_t token) {
    return prepare_service_call(validate_service_origin(service.address()).value(),
                                make_shared_access_token(service.static_token(token)).value(),
                                make_cancel_flag())
        .value();
}

// The service and its data live for the whole suite, so what one case adds, the next one sees. The
// first case counts exactly two members and an empty list of recording grants, so it has to run
// before the case that adds 63 members and the one that grants bob the recording. Later cases read
// the current revision instead of assuming a number.
class AdministrationService : public ::testing::Test {
  protected:
    // The order matters: member() reads the static organization, and the project and recordings
    // need the ids made before them. The order of static_principals also fixes the token indexes
    // that call_of takes.
    static void SetUpTestSuite() {
        ServiceOptions options;
        options.static_principals = {{kStaticIssuer, "admin"}, {kStaticIssuer, "bob"}};
        service = std::make_unique<CollaborationService>(options);
        organization = service->add_organization("Workshop");
        admin = member("admin", true);
        bob = member("bob", false);
        project = service->add_project({{"organization_id", organization}, {"name", "Bench"}});
        // This recording is made through the fixture's control side and leaves no entry in the
        // activity log. The one below is registered through the public endpoint and does, which is
        // how the first case can expect exactly one event.
        recording = service->add_recording(
            {{"project_id", project}, {"title", "Boot log"}, {"text", "hello\n"}})["id"];
        // The upload's registration takes its keys in declared order.
        const nlohmann::ordered_json registration = {{"recording_id", new_resource_id().value()},
                                                     {"stream_id", new_resource_id().value()},
                                                     {"epoch", "1"},
                                                     {"first_sequence", "1"},
                                                     {"first_offset", "0"},
                                                     {"title", "Shared log"},
                                                     {"restricted", false}};
        ServiceCall admin_call = call_of(*service, 0);
        auto sent =
            send_encoded_json(admin_call, ServiceMethod::Post,
                              {"v1", "projects", project, "recordings"}, registration.dump());
        // A failed send ends the setup here, before its value is dereferenced.
        ASSERT_TRUE(sent.ok());
        shared = read_service_reply(admin_call, *sent.value(), true, decode_recording).value().id;
        // Download and manage are left out of this grant; the first case reads them back as false,
        // as ProjectGrant{true, true, false, false}.
        service->control("POST", "administration/grants",
                         {{"project_id", project},
                          {"issuer", kStaticIssuer},
                          {"subject", "bob"},
                          {"can_view", true},
                          {"can_publish", true}});
        // The presenter grant is on the first recording, the one scope() names. That recording
        // gets no recording grant here, so its presenter page starts with one row and its grants
        // page with none.
        service->control("PUT", "presenter-grants",
                         {{"recording_id", recording},
                          {"issuer", kStaticIssuer},
                          {"subject", "bob"},
                          {"can_present", true}});
    }
    // Ends the service with the suite; left to itself, the static pointer would hold it until the
    // program's static objects are destroyed.
    static void TearDownTestSuite() { service.reset(); }

    // Faults and page mutations carry a count, and one that a failed case left unspent would hit
    // the next case's requests. Members, grants and revisions are not reset.
    void SetUp() override {
        service->clear_faults();
        service->control("DELETE", "administration/page-mutations");
        call = call_of(*service, 0);
    }

    // Returns the principal id the service gave the new member. The static organization must be
    // set first. A reply without a string there makes the JSON conversion throw, which fails the
    // case at once.
    static std::string member(const std::string& subject, bool manager) {
        return service
            ->control("POST", "administration/members",
                      {{"organization_id", organization},
                       {"issuer", kStaticIssuer},
                       {"subject", subject},
                       {"email", subject + "@example.test"},
                       {"can_manage", manager}})
            .body["principal_id"];
    }

    // Queues a change to a coming reply of the service; the stored data stays as it is. A fatal
    // assertion leaves just this function, so the calling case carries on after a refused
    // mutation.
    static void mutate(const nlohmann::json& mutation) {
        ASSERT_EQ(service->control("POST", "administration/page-mutations", mutation).status, 201);
    }

    // The recording id is chosen by enum order: RecordingGrants and the kinds declared after it
    // carry it, the kinds before it get an empty string. Moving or adding a kind in
    // AdministrationScope changes what this builds.
    Scope scope(Scope::Kind kind) const {
        return {kind, organization, kind == Scope::Kind::OrganizationMembers ? "" : project,
                kind >= Scope::Kind::RecordingGrants ? recording : std::string()};
    }

    // Any page with a revision would do, as the scopes of one organization share a single number;
    // the members page is the one read here.
    std::int64_t current_revision() {
        return load_organization_members(call, organization, std::nullopt).value().revision.value();
    }

    static inline std::unique_ptr<CollaborationService> service;
    // Here recording is the one made through the control side, which carries the presenter grant,
    // and shared is the one registered through the public endpoint.
    static inline std::string organization, project, recording, shared, admin, bob;
    ServiceCall call;
};

TEST_F(AdministrationService, EachPageComesBackCheckedWithOneRevisionPerOrganization) {
    // The query check further down walks the whole log, so the log has to start empty and the
    // first read with a cursor has to come after that check.
    service->clear_request_log();
    auto organizations = load_organizations_page(call, std::nullopt).value();
    ASSERT_EQ(organizations.items.size(), 1u);
    EXPECT_EQ(organizations.items[0].name, "Workshop");
    EXPECT_TRUE(organizations.items[0].can_manage);

    auto members = load_organization_members(call, organization, std::nullopt).value();
    ASSERT_EQ(members.items.size(), 2u);
    // The service hands out the ids, so admin and bob can come in either order; what is fixed is
    // that the page is sorted by id.
    EXPECT_LT(members.items[0].principal_id, members.items[1].principal_id);
    const auto revision = members.revision;
    ASSERT_TRUE(revision.has_value());

    // The same page read by way of the general scope loader must equal the members page converted
    // on the client, revision included.
    auto as_scope =
        load_administration_scope_page(call, scope(Scope::Kind::OrganizationMembers), {}).value();
    EXPECT_EQ(as_scope, members_as_scope_page(members));

    auto project_grants =
        load_administration_scope_page(call, scope(Scope::Kind::ProjectGrants), {}).value();
    ASSERT_EQ(project_grants.items.size(), 1u);
    EXPECT_EQ(project_grants.items[0], (GrantEntry{bob, ProjectGrant{true, true, false, false}}));
    auto presenters =
        load_administration_scope_page(call, scope(Scope::Kind::RecordingPresenterGrants), {})
            .value();
    ASSERT_EQ(presenters.items.size(), 1u);
    EXPECT_EQ(presenters.items[0], (GrantEntry{bob, PresenterGrant{true}}));
    auto recording_grants =
        load_administration_scope_page(call, scope(Scope::Kind::RecordingGrants), {}).value();
    EXPECT_TRUE(recording_grants.items.empty());

    auto recordings =
        load_project_administration_recordings(call, organization, project, std::nullopt).value();
    ASSERT_EQ(recordings.items.size(), 2u);
    // Each page was loaded by its own request, yet all four must show the revision of the members
    // page, since nothing was changed in between.
    for (auto other : {project_grants.revision, presenters.revision, recording_grants.revision,
                       recordings.revision}) {
        EXPECT_EQ(other, revision);
    }

    // Registering a recording put one event in the activity log.
    auto activity = load_activity_page(call, organization, std::nullopt).value();
    ASSERT_EQ(activity.items.size(), 1u);
    EXPECT_EQ(activity.items[0].event_kind, "recording_shared");
    EXPECT_EQ(activity.items[0].recording_id, shared);
    // Activity pages carry no revision, and one that does is refused, as a case of the next test
    // shows.
    EXPECT_FALSE(activity.revision.has_value());

    // A first page has no query at all; a cursor is the one pair after=<cursor>.
    for (const auto& entry : service->request_log()) {
        EXPECT_EQ(entry["target"].get<std::string>().find('?'), std::string::npos)
            << entry["target"];
    }
    // The cursor is the smaller of the two ids, so one member is left after it, and the page
    // repeats the cursor in its after field.
    auto later = load_organization_members(call, organization, members.items[0].principal_id);
    ASSERT_TRUE(later.ok());
    EXPECT_EQ(later->items.size(), 1u);
    EXPECT_EQ(later->after, members.items[0].principal_id);
    EXPECT_EQ(
        service->request_log().back()["target"],
        "/v1/organizations/" + organization + "/members?after=" + members.items[0].principal_id);

    // A caller who cannot manage the organization is refused by the service.
    ServiceCall bobs = call_of(*service, 1);
    // Token 1 is bob, a member with can_manage false. His view and publish rights on the project
    // do not open the members list.
    EXPECT_EQ(request_failure(load_organization_members(bobs, organization, std::nullopt))->kind,
              Kind::AccessDenied);
}

// Each case passes through the same steps: a plain load that must pass, one queued mutation, and a
// second load that must fail with the exact error. Most rules answer with the page error; a value
// the wire record refuses gives kInvalidServiceJson, and a bad issuer gives the member selector's
// own error.
TEST_F(AdministrationService, AMutatedPageIsRefusedWholeWithItsFamilyText) {
    const ServiceError page_error = kAdministrationPageError;
    const std::string org_path = "/v1/organizations/" + organization;
    // A well-formed identifier of 32 lower-case digits, so the wire record accepts it and the
    // refusal comes from comparing the page with the scope asked for.
    const std::string other = std::string(32, 'a');
    using Load = std::function<std::optional<ServiceError>(const ServiceCall&)>;
    // The loaders take the call as an argument and can run twice per case, once for the plain page
    // and once for the mutated one.
    const Load members = [&](const ServiceCall& c) {
        return request_failure(load_organization_members(c, organization, std::nullopt));
    };
    const Load grants = [&](const ServiceCall& c) {
        return request_failure(
            load_administration_scope_page(c, scope(Scope::Kind::ProjectGrants), {}));
    };
    const Load recording_grants = [&](const ServiceCall& c) {
        return request_failure(
            load_administration_scope_page(c, scope(Scope::Kind::RecordingGrants), {}));
    };
    const Load recordings = [&](const ServiceCall& c) {
        return request_failure(
            load_project_administration_recordings(c, organization, project, {}));
    };
    const Load organizations = [&](const ServiceCall& c) {
        return request_failure(load_organizations_page(c, std::nullopt));
    };
    const Load activity = [&](const ServiceCall& c) {
        return request_failure(load_activity_page(c, organization, std::nullopt));
    };
    struct Case {
        const char* name;
        nlohmann::json mutation;
        // Points at one of the loaders above, which must outlive the table; they are locals of the
        // same test.
        const Load* load;
        ServiceError expected;
    };
    // In a mutation, set changes fields of the page, item_set changes fields of its rows, and list
    // rearranges the rows. Row mutations need rows to act on: reversing breaks the order just
    // because there are two members. The grants page of the recording may be empty, so its case
    // changes a page field. The revision 9223372036854775808 is 2^63, one more than a signed
    // 64-bit integer holds.
    const std::vector<Case> cases = {
        {"members of another organization",
         {{"set", {{"organization_id", other}}}},
         &members,
         page_error},
        {"members without revision", {{"set", {{"revision", nullptr}}}}, &members, page_error},
        {"revision with a sign", {{"set", {{"revision", "+3"}}}}, &members, page_error},
        {"revision beyond 2^63-1",
         {{"set", {{"revision", "9223372036854775808"}}}},
         &members,
         page_error},
        {"members reversed", {{"list", "reverse"}}, &members, page_error},
        {"a member repeated", {{"list", "repeat_first"}}, &members, page_error},
        // The wire record already refuses an identifier that is not 32 lower-case digits.
        {"identifiers in upper case", {{"list", "upper_case"}}, &members, kInvalidServiceJson},
        {"has_more without next_after", {{"set", {{"has_more", true}}}}, &members, page_error},
        {"next_after without has_more", {{"set", {{"next_after", admin}}}}, &members, page_error},
        {"members without their list", {{"set", {{"members", nullptr}}}}, &members, page_error},
        {"an issuer with a control character",
         {{"item_set",
           {{"issuer",
             "a\x01"
             "b"}}}},
         &members,
         kMemberSelectorError},
        {"project grants with a recording",
         {{"set", {{"recording_id", recording}}}},
         &grants,
         page_error},
        {"download without view",
         {{"item_set", {{"can_download", true}, {"can_view", false}}}},
         &grants,
         page_error},
        {"a project grant without can_manage",
         {{"item_set", {{"can_manage", nullptr}}}},
         &grants,
         page_error},
        {"recording grants of another recording",
         {{"set", {{"recording_id", other}}}},
         &recording_grants,
         page_error},
        {"a recording that cannot be managed",
         {{"item_set", {{"can_manage", false}}}},
         &recordings,
         page_error},
        {"recordings of another project",
         {{"set", {{"project_id", other}}}},
         &recordings,
         page_error},
        {"an organization named with spaces only",
         {{"item_set", {{"name", "   "}}}},
         &organizations,
         page_error},
        {"activity with a revision", {{"set", {{"revision", "1"}}}}, &activity, page_error},
        {"activity event numbered 0", {{"item_set", {{"sequence", "0"}}}}, &activity, page_error},
        {"activity of an unknown kind",
         {{"item_set", {{"event_kind", "recording_erased"}}}},
         &activity,
         page_error},
        {"an ordinal with an exponent",
         {{"item_set", {{"ordinal", "1e3"}}}},
         &activity,
         page_error},
        {"activity without total_bytes",
         {{"item_set", {{"total_bytes", nullptr}}}},
         &activity,
         page_error},
        {"an export on a shared recording",
         {{"item_set", {{"export", nlohmann::json::object()}}}},
         &activity,
         page_error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the mutation is queued, as this load would otherwise use up its single
        // count. It also shows that the refusal below comes from the mutation and not from the
        // data.
        ASSERT_FALSE((*c.load)(call).has_value()) << "the unmutated page must pass";
        // Copied because the case is const. With a count of 1 the mutation is spent by the next
        // load, so the following case starts from an unmutated page again.
        nlohmann::json mutation = c.mutation;
        mutation["path"] = "/v1/*";
        mutation["count"] = 1;
        mutate(mutation);
        auto refused = (*c.load)(call);
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(*refused, c.expected);
    }

    // 65 members come as a full page of 64 and a second page from its cursor.
    service->control("DELETE", "administration/page-mutations");
    // Admin and bob plus extra-0 to extra-62 make 2 + 63 = 65 members. They stay for the cases
    // that follow.
    for (int i = 0; i < 63; ++i) {
        member("extra-" + std::to_string(i), false);
    }
    auto full = load_organization_members(call, organization, std::nullopt);
    ASSERT_TRUE(full.ok());
    ASSERT_EQ(full->items.size(), 64u);
    // The cursor of a full page is the id of its last row, so the next page starts right after it,
    // with nothing skipped or repeated.
    ASSERT_EQ(full->next_after, full->items.back().principal_id);
    auto rest = load_organization_members(call, organization, full->next_after);
    ASSERT_TRUE(rest.ok());
    EXPECT_EQ(rest->items.size(), 1u);
    EXPECT_FALSE(rest->next_after.has_value());

    // A reply one byte over the 2 MiB bound is refused by the reader.
    service->add_fault({{"kind", "oversize"},
                        {"path", org_path + "/audit"},
                        {"count", 1},
                        {"size", 2 * 1024 * 1024 + 1}});
    // The audit page is asked for once, so this read takes the one oversized reply of 2097153
    // bytes.
    auto oversized = load_audit_page(call, organization, std::nullopt);
    ASSERT_FALSE(oversized.ok());
    EXPECT_EQ(oversized.error().kind, Kind::Invalid);
}

TEST_F(AdministrationService, AnAccessChangeAppliesAtTheExpectedRevisionOnce) {
    // Earlier cases may have raised the revision, so everything below is counted from this start.
    const std::int64_t start = current_revision();
    OrganizationMember target;
    target.principal_id = bob;
    // The page gives its revision as a signed number and the change carries it unsigned, hence the
    // cast. The recording grant is new to bob, so the first application counts as a change.
    AccessChange change{scope(Scope::Kind::RecordingGrants),
                        target,
                        "Boot log",
                        nullptr,
                        static_cast<std::uint64_t>(start),
                        RecordingGrant{true, true},
                        std::nullopt};
    // The caller makes the id and passes it in, so the same request can be sent again under the
    // same id.
    const std::string mutation_id = new_resource_id().value();

    auto applied = apply_access_mutation(call, change, mutation_id);
    ASSERT_TRUE(applied.ok()) << format_service_error(applied.error());
    // A change names the revision it expects to find and is applied as the next one: expected at
    // 70, it is applied as 71.
    EXPECT_EQ(applied->applied_revision, static_cast<std::uint64_t>(start + 1));
    EXPECT_TRUE(applied->changed);
    EXPECT_EQ(current_revision(), start + 1);
    EXPECT_EQ(load_administration_scope_page(call, change.scope, {})->items,
              (std::vector<GrantEntry>{{bob, RecordingGrant{true, true}}}));

    // The same mutation id again: the first receipt, nothing applied twice.
    auto replayed = apply_access_mutation(call, change, mutation_id);
    ASSERT_TRUE(replayed.ok());
    EXPECT_EQ(*replayed, *applied);
    EXPECT_EQ(current_revision(), start + 1);

    // A fresh change at the old revision conflicts.
    EXPECT_EQ(request_failure(apply_access_mutation(call, change, new_resource_id().value()))->kind,
              Kind::Conflict);

    // Nothing changed still raises the revision, for each kind of scope.
    std::int64_t revision = start + 1;
    // Each entry repeats what bob already holds, the first from the change above and the rest from
    // the suite's setup. The presenter scope must stay last: the audit check expects it in the
    // fifth entry, and the receipt cases below go on using the scope and permissions that the loop
    // leaves in change.
    const std::vector<std::pair<Scope, GrantPermissions>> unchanged = {
        {scope(Scope::Kind::RecordingGrants), RecordingGrant{true, true}},
        {scope(Scope::Kind::OrganizationMembers), OrganizationMembership{true, false}},
        {scope(Scope::Kind::ProjectGrants), ProjectGrant{true, true, false, false}},
        {scope(Scope::Kind::RecordingPresenterGrants), PresenterGrant{true}},
    };
    for (const auto& [where, permissions] : unchanged) {
        change.scope = where;
        change.proposed = permissions;
        change.expected_revision = static_cast<std::uint64_t>(revision);
        auto same = apply_access_mutation(call, change, new_resource_id().value());
        ASSERT_TRUE(same.ok()) << static_cast<int>(where.kind);
        EXPECT_FALSE(same->changed);
        // The increment keeps the local number in step with the service and gives the next round
        // its expected revision. Four rounds take it from start + 1 to start + 5.
        EXPECT_EQ(same->applied_revision, static_cast<std::uint64_t>(++revision));
    }

    // Every applied change is in the audit log, in revision order, read from a cursor.
    auto audit = load_audit_page(call, organization, std::to_string(start)).value();
    ASSERT_EQ(audit.items.size(), 5u);
    EXPECT_EQ(audit.items[0].mutation_id, mutation_id);
    EXPECT_EQ(audit.items[0].target_kind, "recording_grant");
    EXPECT_EQ(audit.items[4].target_kind, "presenter_grant");
    EXPECT_EQ(audit.items[4].revision, static_cast<std::uint64_t>(revision));

    // Receipts naming another revision or an altered mutation id are refused.
    for (int off_by : {0, 2}) {
        change.expected_revision = static_cast<std::uint64_t>(revision);
        mutate({{"path", "/v1/recordings/*"},
                {"count", 1},
                {"set", {{"applied_revision", std::to_string(revision + off_by)}}}});
        EXPECT_EQ(request_failure(apply_access_mutation(call, change, new_resource_id().value())),
                  kAdministrationPageError)
            << off_by;
        ++revision;  // the service applied it all the same
    }
    // Brought up to date once more, so the service accepts the change and the refusal comes from
    // the receipt alone.
    change.expected_revision = static_cast<std::uint64_t>(revision);
    const std::string sent = new_resource_id().value();
    std::string upper = sent;
    for (char& c : upper) {
        // toupper is defined for unsigned char values, hence the inner cast. Decimal digits pass
        // through unchanged; the letters are what make the id differ.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    mutate({{"path", "/v1/recordings/*"}, {"count", 1}, {"set", {{"mutation_id", upper}}}});
    // The receipt's record refuses an identifier in upper case before its check.
    EXPECT_EQ(request_failure(apply_access_mutation(call, change, sent)), kInvalidServiceJson);
}

// Usage that is missing, breaks a rule or is refused comes back as a successful read with an empty
// value, so each of those checks looks at ok() first and at the value second. A 401 is the one
// reply here that comes back as an error.
TEST_F(AdministrationService, UsageIsBestEffortButSignInRequiredEndsTheRead) {
    // Byte and item counts travel as decimal strings, while live_share_max_recipients is a plain
    // number. Its 50 is the highest accepted value, as the cases below show.
    const nlohmann::json usage = {
        {"organization_id", organization},  {"deployment_mode", "self_hosted"},
        {"committed_bytes", "10"},          {"ingest_byte_quota", "100"},
        {"recording_byte_quota", "100"},    {"recordings_count", "1"},
        {"recording_count_quota", nullptr}, {"live_shares_count", "0"},
        {"live_share_quota", "3"},          {"live_share_max_recipients", 50}};
    service->control("PUT", "administration/usage",
                     {{"organization_id", organization}, {"usage", nullptr}});
    // With null stored for the organization's usage, the read succeeds and holds nothing.
    auto missing = load_organization_usage(call, organization);
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(missing->has_value());

    service->control("PUT", "administration/usage",
                     {{"organization_id", organization}, {"usage", usage}});
    auto read = load_organization_usage(call, organization);
    ASSERT_TRUE(read.ok());
    ASSERT_TRUE(read->has_value());
    // The string "10" from the reply has become a number.
    EXPECT_EQ((*read)->committed_bytes, 10u);

    const std::string path = "/v1/organizations/" + organization + "/usage";
    // The values just outside the accepted range: 0 is too few and 51 is one above the 50 that was
    // read without complaint a moment ago.
    for (int recipients : {0, 51}) {
        mutate(
            {{"path", path}, {"count", 1}, {"set", {{"live_share_max_recipients", recipients}}}});
        auto bad = load_organization_usage(call, organization);
        ASSERT_TRUE(bad.ok());
        EXPECT_FALSE(bad->has_value()) << recipients;
    }
    // A 403 is swallowed here, though the members page reports a refusal as AccessDenied.
    for (int status : {403, 404, 409, 500}) {
        service->add_fault({{"kind", "reply"},
                            {"path", path},
                            {"count", 1},
                            {"status", status},
                            {"body", {{"code", "x"}}}});
        auto refused = load_organization_usage(call, organization);
        ASSERT_TRUE(refused.ok()) << status;
        EXPECT_FALSE(refused->has_value());
    }
    service->add_fault({{"kind", "reply"},
                        {"path", path},
                        {"count", 1},
                        {"status", 401},
                        {"body", {{"code", "unauthorized"}}}});
    // An expired or refused sign-in must reach the caller, so it is not turned into an empty value
    // like the statuses above.
    EXPECT_EQ(request_failure(load_organization_usage(call, organization))->kind,
              Kind::SignInRequired);
}

// The account's project list and the administration's managed projects read the same
// GET v1/projects with their own bounds: the account up to 64, administration up to 16.
TEST(AdministrationProjects, SeventeenAndSixtyFourListForTheAccountButNotForAdministration) {
    // Uses a service of its own, as the totals must be exact and the suite's service already holds
    // a project.
    CollaborationService service;
    const std::string organization = service.add_organization();
    ServiceCall call = call_of(service, 0);
    int made = 0;
    for (int total : {16, 17, 64}) {
        // The count carries over between rounds, so they add 16, 1 and 47 projects to reach 16, 17
        // and 64.
        for (; made < total; ++made) {
            service.add_project(
                {{"organization_id", organization}, {"name", "P" + std::to_string(made)}});
        }
        SCOPED_TRACE(total);
        auto account = send_get_request(call, {"v1", "projects"}, {}, decode_projects_page);
        ASSERT_TRUE(account.ok());
        // The account's reader works in two steps: the wire record is decoded first, then the page
        // is checked against the cursor asked for, here none.
        auto listed = validate_project_page(std::nullopt, std::move(account).value());
        ASSERT_TRUE(listed.ok());
        EXPECT_EQ(listed->projects.size(), static_cast<std::size_t>(total));
        // Even 64 projects, a full page for the account, are the whole list, so no further page is
        // announced.
        EXPECT_FALSE(listed->has_more);

        auto managed = load_managed_projects_page(call, std::nullopt);
        if (total <= 16) {
            ASSERT_TRUE(managed.ok());
            EXPECT_EQ(managed->projects.size(), 16u);
        } else {
            // The service answers with more projects than administration accepts, and the page is
            // refused whole: at 17 the caller gets an error, not the first 16.
            ASSERT_FALSE(managed.ok());
            EXPECT_EQ(managed.error(), kAdministrationPageError);
        }
    }
}

}  // namespace
}  // namespace morvel
