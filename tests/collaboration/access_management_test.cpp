// The access-management operations and their worker against the test service: the request
// sequences of the home, the overviews and the access change as the service log shows them,
// and the worker's slot held from its start until it is collected. One service serves the
// cases of the suite.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/collaboration/administration/access_management_worker.hpp"
#include "app/collaboration/service_endpoints.hpp"
#include "collaboration/service_fixture.hpp"

namespace morvel {
namespace {

using testing::CollaborationService;
using testing::kStaticIssuer;
using testing::ServiceOptions;
using Kind = ServiceError::Kind;
using Op = AccessManagementOperation;
using Done = AccessManagementResult;
using Scope = AdministrationScope;

// The error of an operation that ended as Failed. Nullopt means any other result, including a sent
// access change whose receipt holds an error.
std::optional<ServiceError> failure(const Done& done) {
    if (const auto* failed = std::get_if<Done::Failed>(&done.value)) {
        return failed->error;
    }
    return std::nullopt;
}

// The administration state's fields that the worker's start uses.
struct WorkerState {
    // Empty while the slot is free. It stays filled after the thread has ended, until the result
    // is collected.
    std::optional<AccessManagementWorker> worker;
    // The account a start runs under; without one, a start is refused with SignInRequired.
    SharedAccountScope snapshot;
    std::optional<ServiceError> last_error;
};

// The service and its records are static and shared by the cases, so what one case changes, such
// as a membership or the revision, is still there for the next. Only `call` is made anew for each
// case.
class AccessManagementService : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ServiceOptions options;
        options.static_principals = {{kStaticIssuer, "admin"}, {kStaticIssuer, "bob"}};
        service = std::make_unique<CollaborationService>(options);
        // The admin is made a manager of each organization, and `admin` ends up with the id
        // returned for the last of them.
        for (int i = 0; i < 6; ++i) {
            organizations.push_back(service->add_organization("Site " + std::to_string(i)));
            admin = member(organizations.back(), "admin", true);
        }
        // The cases index this list to predict which organizations the home reads first, so it has
        // to be in sorted order before `organization` is picked from it.
        std::sort(organizations.begin(), organizations.end());
        organization = organizations[0];
        bob = member(organization, "bob", false);
        project = service->add_project({{"organization_id", organization}, {"name", "Bench"}});
        recording = service->add_recording(
            {{"project_id", project}, {"title", "Boot log"}, {"text", "hello\n"}})["id"];
        reads.service_address = validate_service_origin(service->address()).value();
        reads.sign_in_credential = make_shared_access_token(service->static_token(0)).value();
    }
    static void TearDownTestSuite() {
        // These objects are static and would otherwise live until the program exits; resetting
        // them here ends the service together with its suite.
        organizations.clear();
        reads = CollaborationReadState{};
        service.reset();
    }

    // Faults and page changes left by an earlier case are removed first, and the call gets its own
    // cancel flag. The log is emptied last, so that a case which compares the requests sent starts
    // from nothing.
    void SetUp() override {
        service->clear_faults();
        service->control("DELETE", "administration/page-mutations");
        call = prepare_service_call(*reads.service_address, reads.sign_in_credential,
                                    make_cancel_flag())
                   .value();
        service->clear_request_log();
    }

    // Adds `subject` to the organization and returns the principal id that the service gives it.
    static std::string member(const std::string& oid, const std::string& subject, bool manager) {
        return service
            ->control("POST", "administration/members",
                      {{"organization_id", oid},
                       {"issuer", kStaticIssuer},
                       {"subject", subject},
                       {"can_manage", manager}})
            .body["principal_id"];
    }

    // Registers a change to the page served at `path`, with a count of 1. The row that reads the
    // members twice depends on this, since only one of its two reads may differ. The assertion
    // leaves just this helper when it fails; the calling case goes on.
    static void mutate(const std::string& path, const nlohmann::json& change) {
        nlohmann::json mutation = change;
        mutation["path"] = path;
        mutation["count"] = 1;
        ASSERT_EQ(service->control("POST", "administration/page-mutations", mutation).status, 201);
    }

    // Runs the operation directly on the test's thread, without the worker, so the request log is
    // complete when it returns.
    Done run(Op operation) const {
        return run_access_management_operation(std::move(operation), call);
    }

    // The logged requests in order, each as method and target, for example `GET /v1/projects`.
    static std::vector<std::string> targets() {
        std::vector<std::string> out;
        for (const auto& entry : service->request_log()) {
            out.push_back(entry["method"].get<std::string>() + " " +
                          entry["target"].get<std::string>());
        }
        return out;
    }

    // The organization's current revision, read from its members page. This is a request of its
    // own, made with a separate call because a static method has no `call`, so a case that checks
    // the log must clear it afterwards.
    static std::int64_t revision() {
        ServiceCall c = prepare_service_call(*reads.service_address, reads.sign_in_credential,
                                             make_cancel_flag())
                            .value();
        return load_organization_members(c, organization, std::nullopt).value().revision.value();
    }

    static inline std::unique_ptr<CollaborationService> service;
    static inline std::vector<std::string> organizations;
    static inline std::string organization, project, recording, admin, bob;
    static inline CollaborationReadState reads;
    ServiceCall call;
};

TEST_F(AccessManagementService, TheHomeReadsUsageOfItsFirstFourOrganizationsOnly) {
    // The first two organizations have no usage (404), the others have.
    for (std::size_t i = 0; i < organizations.size(); ++i) {
        nlohmann::json usage = nullptr;
        if (i >= 2) {
            usage = {{"organization_id", organizations[i]},
                     {"deployment_mode", "self_hosted"},
                     {"committed_bytes", "10"},
                     {"ingest_byte_quota", "100"},
                     {"recording_byte_quota", "100"},
                     {"recordings_count", "1"},
                     {"recording_count_quota", nullptr},
                     {"live_shares_count", "0"},
                     {"live_share_quota", nullptr},
                     {"live_share_max_recipients", 5}};
        }
        service->control("PUT", "administration/usage",
                         {{"organization_id", organizations[i]}, {"usage", usage}});
    }
    Done home = run({Op::LoadOrganizations{}});
    // The streamed text is evaluated only if the assertion fails, so the optional is not
    // dereferenced when there is no error.
    ASSERT_FALSE(failure(home)) << format_service_error(*failure(home));
    const auto& read = std::get<Done::AdministrationHome>(home.value);
    EXPECT_EQ(read.organizations.items.size(), 6u);
    // Four usages are requested, and the two that answer 404 are left out without failing the
    // home. That leaves the entries of organizations 2 and 3, in that order.
    ASSERT_EQ(read.usage.size(), 2u);
    EXPECT_EQ(read.usage[0].organization_id, organizations[2]);
    EXPECT_EQ(read.usage[1].organization_id, organizations[3]);
    // Six requests in all: the list, four usages and the projects. Organizations 4 and 5 do have
    // usage, so its absence from the log shows that the limit of four holds and not that there was
    // nothing to read.
    std::vector<std::string> expected = {"GET /v1/organizations"};
    for (std::size_t i = 0; i < 4; ++i) {
        expected.push_back("GET /v1/organizations/" + organizations[i] + "/usage");
    }
    expected.push_back("GET /v1/projects");
    EXPECT_EQ(targets(), expected);

    // Sign-in required from a usage read ends the home, although its page was valid.
    service->add_fault({{"kind", "reply"},
                        {"path", "/v1/organizations/" + organizations[1] + "/usage"},
                        {"count", 1},
                        {"status", 401},
                        {"body", {{"code", "unauthorized"}}}});
    // A 401 differs from the 404 above: it is not taken as missing usage but fails the whole
    // operation.
    EXPECT_EQ(failure(run({Op::LoadOrganizations{}}))->kind, Kind::SignInRequired);
}

TEST_F(AccessManagementService, AnOverviewWhosePagesDisagreeOnTheRevisionIsAConflict) {
    const Scope project_scope = Scope::project(organization, project);
    // First the undisturbed case: with no page changed, the members, the scope page and the
    // recordings all report one revision. A project scope carries no usage.
    Done overview = run({Op::LoadOverview{project_scope}});
    ASSERT_FALSE(failure(overview)) << format_service_error(*failure(overview));
    const auto& read = std::get<Done::Overview>(overview.value);
    EXPECT_EQ(read.scope, project_scope);
    EXPECT_FALSE(read.usage.has_value());
    ASSERT_TRUE(read.recordings.has_value());
    EXPECT_EQ(read.recordings->revision, read.members.revision);
    EXPECT_EQ(read.scope_page.revision, read.members.revision);

    struct Case {
        const char* name;
        Op operation;
        std::string mutated;  // the path whose page reports another revision
        std::vector<std::string> sent;
    };
    const std::string members = "/v1/organizations/" + organization + "/members";
    const std::string usage = "/v1/organizations/" + organization + "/usage";
    const std::string grants = "/v1/projects/" + project + "/grants";
    const std::string recordings = "/v1/projects/" + project + "/administration/recordings";
    const std::string recording_grants = "/v1/recordings/" + recording + "/grants";
    // Each row changes one page and lists the full request sequence, so it also fixes the order of
    // the reads and which pages a scope leaves out.
    const std::vector<Case> cases = {
        {"project recordings",
         {Op::LoadOverview{project_scope}},
         recordings,
         {"GET " + members, "GET " + grants, "GET " + recordings}},
        {"recording grants, without usage or recordings",
         {Op::LoadOverview{Scope::recording(organization, project, recording)}},
         recording_grants,
         {"GET " + members, "GET " + recording_grants}},
        {"organization members read twice for the selected scope",
         {Op::LoadSelectedScopeOverview{Scope::organization(organization)}},
         members,
         {"GET " + members, "GET " + usage, "GET " + members}},
        {"selected project scope, its page first and no recordings",
         {Op::LoadSelectedScopeOverview{project_scope}},
         grants,
         {"GET " + grants, "GET " + members}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters: `revision()` reads the members page itself, so it has to run before
        // the change is registered or it could be the one to receive it. The log is cleared after
        // it so that its request is not counted.
        const std::int64_t current = revision();
        service->clear_request_log();
        // One above the current revision is enough to disagree with the other pages; like other
        // counters on the wire, it is sent as decimal text.
        mutate(c.mutated, {{"set", {{"revision", std::to_string(current + 1)}}}});
        EXPECT_EQ(failure(run(c.operation)), ServiceError::of(Kind::Conflict));
        EXPECT_EQ(targets(), c.sent);
    }

    // An organization's overview reads the members once and serves them as its scope page.
    service->clear_request_log();
    Done organization_overview = run({Op::LoadOverview{Scope::organization(organization)}});
    ASSERT_FALSE(failure(organization_overview));
    EXPECT_EQ(targets(), (std::vector<std::string>{"GET " + usage, "GET " + members}));

    // Project recordings of an organization scope are refused before anything is sent.
    service->clear_request_log();
    EXPECT_EQ(failure(run({Op::LoadProjectRecordingsPage{Scope::organization(organization), {}}})),
              ServiceError::of(Kind::Unavailable));
    // The empty log is the real check: the same error could also have come back after a request.
    EXPECT_TRUE(targets().empty());
}

TEST_F(AccessManagementService, ARefusedSubmitKeepsItsMutationIdForTheRetry) {
    OrganizationMember target;
    target.principal_id = bob;
    const std::int64_t current = revision();
    // The expected revision is 5 ahead of the service's, so the service must refuse the change
    // with a conflict.
    AccessChange stale{Scope::organization(organization),
                       target,
                       "Site 0",
                       nullptr,
                       static_cast<std::uint64_t>(current + 5),
                       OrganizationMembership{true, true},
                       std::nullopt};
    Done submitted = run({Op::SubmitAccessChange{stale}});
    // A refused submit is not a Failed result. It comes back as a sent change with an error in its
    // receipt, so that the change and its mutation id are still at hand for a retry. The pointer
    // is not const because the change is moved out of it below.
    auto* sent = std::get_if<Done::AccessChangeSent>(&submitted.value);
    ASSERT_NE(sent, nullptr);
    ASSERT_FALSE(sent->receipt.ok());
    EXPECT_EQ(sent->receipt.error().kind, Kind::Conflict);
    EXPECT_TRUE(is_resource_id(sent->change.mutation_id));
    EXPECT_EQ(sent->change.change.member.principal_id, bob);

    // Copied before the change is moved into the retry, after which `sent->change` must not be
    // read.
    const ResourceId mutation_id = sent->change.mutation_id;
    Done retried = run({Op::RetryAccessChange{std::move(sent->change)}});
    ASSERT_EQ(std::get<Done::AccessChangeSent>(retried.value).change.mutation_id, mutation_id);
    // The service saw the same id twice, so the retry reached it as the same mutation and not as a
    // new one.
    EXPECT_EQ(service->control("GET", "administration/mutation-ids").body["mutation_ids"],
              (nlohmann::json::array({mutation_id, mutation_id})));

    // At the current revision the change applies, and its receipt comes back with it.
    AccessChange fresh_change = stale;
    // The refused attempts changed nothing, so the revision read at the start is still current.
    // Applying the change raises it by exactly one.
    fresh_change.expected_revision = static_cast<std::uint64_t>(current);
    Done applied = run({Op::SubmitAccessChange{fresh_change}});
    const auto& receipt = std::get<Done::AccessChangeSent>(applied.value).receipt;
    ASSERT_TRUE(receipt.ok()) << format_service_error(receipt.error());
    EXPECT_EQ(receipt->applied_revision, static_cast<std::uint64_t>(current + 1));
    // A new submit gets a new mutation id, even though it differs from the refused change only in
    // its expected revision.
    EXPECT_NE(std::get<Done::AccessChangeSent>(applied.value).change.mutation_id, mutation_id);
}

TEST_F(AccessManagementService, TheWorkerHoldsItsSlotUntilItIsCollected) {
    WorkerState state;
    // Set beforehand so that the successful start further down can be seen to clear it.
    state.last_error = ServiceError::of(Kind::Conflict);
    // The snapshot is still empty here, so the start is refused for lack of an account.
    EXPECT_EQ(start_access_management_worker(state, {Op::LoadOrganizations{}}).error().kind,
              Kind::SignInRequired);
    state.snapshot = make_account_scope_key(reads, std::nullopt).value();
    platform::OsSeam no_threads;
    // Stands in for thread creation: it ignores its arguments, never runs the function and reports
    // an error.
    no_threads.spawn = [](std::string, std::function<void()>) {
        return Result<WorkerHandle<void>, std::string>(err(std::string("no thread")));
    };
    EXPECT_EQ(
        start_access_management_worker(state, {Op::LoadOrganizations{}}, no_threads).error().kind,
        Kind::WorkerStopped);
    // A failed spawn must leave the slot free, or the next start would be refused as still
    // finishing.
    EXPECT_FALSE(state.worker.has_value());

    // A slow home, held at the service until let go: the worker runs under its full name and
    // holds the slot.
    service->clear_request_log();
    // The hold keeps the worker running for as long as the checks below need it, without depending
    // on timing.
    service->add_fault(
        {{"kind", "pass"}, {"path", "/v1/organizations"}, {"count", 1}, {"hold", true}});
    ASSERT_TRUE(start_access_management_worker(state, {Op::LoadOrganizations{}}).ok());
    EXPECT_FALSE(state.last_error.has_value());
    EXPECT_TRUE(service->wait_for_held_requests()) << "the home never reached the service";
    const auto names = running_worker_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "morvel-access-management"), names.end());
    // Collecting does not wait: while the thread runs it returns nothing and leaves the slot
    // filled.
    EXPECT_FALSE(collect_access_management_worker(state.worker).has_value());
    // A reset raises the cancel flag; the handle stays.
    cancel_access_management_worker(state.worker);
    ASSERT_TRUE(state.worker.has_value());
    // Let go only after the flag is raised. The other way round, the home could finish first and
    // the result would not be Cancelled.
    service->release_held_requests();
    // Waits for the thread to end without collecting it, which is the state the next start is
    // checked against.
    while (!state.worker->thread.is_finished()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Ended but not collected: still finishing.
    EXPECT_EQ(start_access_management_worker(state, {Op::LoadManagedProjects{}}).error().kind,
              Kind::StillFinishing);
    auto cancelled = collect_access_management_worker(state.worker);
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_FALSE(state.worker.has_value());
    EXPECT_TRUE(cancelled->cancelled);
    EXPECT_EQ(failure(cancelled->result), ServiceError::of(Kind::Cancelled));
    // The snapshot is unchanged, so it is the cancellation alone that keeps this result from being
    // applied.
    EXPECT_FALSE(access_management_result_applies(*cancelled, state.snapshot, reads));

    // Collected, the slot takes the next operation, whose result applies only under the very
    // snapshot it started with.
    ASSERT_TRUE(start_access_management_worker(state, {Op::LoadManagedProjects{}}).ok());
    while (!state.worker->thread.is_finished()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto collected = collect_access_management_worker(state.worker);
    ASSERT_TRUE(collected.has_value());
    EXPECT_FALSE(collected->cancelled);
    ASSERT_TRUE(std::holds_alternative<Done::ManagedProjects>(collected->result.value));
    EXPECT_TRUE(access_management_result_applies(*collected, state.snapshot, reads));
    // Made from the same inputs as the first snapshot, yet the result does not apply under it:
    // what counts is which snapshot the worker started with, not whether the contents are equal.
    const SharedAccountScope newer = make_account_scope_key(reads, std::nullopt).value();
    EXPECT_FALSE(access_management_result_applies(*collected, newer, reads));
}

}  // namespace
}  // namespace morvel
