// A reviewed access change against the test service, as the frame carries it out: the project
// opened by its command, the review and submission as the access screens' actions, and every
// result applied by the pump's administration step. A PUT held past the client's wait leaves
// the change for a retry, which the service applies once.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "app/collaboration/service_transport.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/collaboration/administration_step.hpp"
#include "app/shell/collaboration/collaboration_dispatch.hpp"
#include "collaboration/service_fixture.hpp"
#include "poll_until.hpp"

namespace morvel {
namespace {

namespace cmd = collaboration_command;
using testing::CollaborationService;
using testing::kStaticIssuer;
using testing::ServiceOptions;
using Kind = ServiceError::Kind;

// A header wait short enough for a held PUT to run out without holding the test long.
constexpr ServiceClientWaits kWaits{std::chrono::milliseconds(5000),
                                    std::chrono::milliseconds(5000),
                                    std::chrono::milliseconds(5000)};

// Runs the administration step until no work is held or waiting.
void settle(AppState& app) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        run_administration_step(app);
        if (!app.administration.worker && !app.administration.queued_reload)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < deadline);
    FAIL() << "administration work never ended";
}

std::optional<ProjectGrant> grant_of(const AdministrationState& state, const std::string& id) {
    if (!state.grants_page)
        return std::nullopt;
    for (const GrantEntry& entry : state.grants_page->items) {
        if (entry.principal_id == id)
            return std::get<ProjectGrant>(entry.permissions);
    }
    return std::nullopt;
}

TEST(AdministrationChange, AReviewedChangeAppliesAndAnUnknownOutcomeIsRetriedOnce) {
    ServiceOptions options;
    options.static_principals = {{kStaticIssuer, "admin"}};
    CollaborationService service(options);
    const std::string organization = service.add_organization("Acme");
    const std::string project =
        service.add_project({{"organization_id", organization}, {"name", "Bench"}});
    const auto add_member = [&](const std::string& subject, bool manager) {
        return service
            .control("POST", "administration/members",
                     {{"organization_id", organization},
                      {"issuer", kStaticIssuer},
                      {"subject", subject},
                      {"can_manage", manager}})
            .body["principal_id"]
            .get<std::string>();
    };
    const std::string admin = add_member("admin", true);
    const std::string bob = add_member("bob", false);
    ASSERT_EQ(service.control("POST", "administration/grants",
                              {{"project_id", project},
                               {"issuer", kStaticIssuer},
                               {"subject", "bob"},
                               {"can_view", true},
                               {"can_publish", false},
                               {"can_download", false},
                               {"can_manage", false}})
                      .status /
                  100,
              2);

    AppState app;
    CollaborationReadState& reads = app.collaboration_reads;
    reads.service_address = validate_service_origin(service.address()).value();
    reads.sign_in_credential = make_shared_access_token(service.static_token()).value();
    ASSERT_TRUE(prepare_service_call(*reads.service_address, reads.sign_in_credential,
                                     make_cancel_flag(), {}, kWaits));
    reads.principal = Principal{admin, kStaticIssuer, "admin"};
    reads.loaded_projects = {Project{project, organization, "Bench", true}};
    AdministrationState& state = app.administration;

    dispatch_collaboration_command(
        app, {cmd::OpenProjectAdministration{project, "Bench", organization}});
    EXPECT_TRUE(app.collaboration_view.members_access_window_open);
    settle(app);
    ASSERT_TRUE(state.grants_page && state.members_page)
        << format_service_error(state.last_error.value_or(ServiceError{}));
    const std::int64_t revision = state.grants_page->revision.value();
    EXPECT_EQ(grant_of(state, bob), (ProjectGrant{false, true, false, false}));

    // Review and apply, as the access editor's actions do after the frame.
    const auto change_to = [&](ProjectGrant grant) {
        auto reviewed = handle_administration_action(
            state, reads, {AdministrationAction::ReviewAccessChange{bob, grant}});
        ASSERT_TRUE(reviewed && reviewed.value()) << format_service_error(reviewed.error());
        EXPECT_EQ((*reviewed)->title, organization + " / Bench");
        ASSERT_TRUE(handle_administration_action(
            state, reads, {AdministrationAction::SubmitAccessChange{std::move(**reviewed)}}));
        settle(app);
    };
    change_to(ProjectGrant{true, true, false, false});
    EXPECT_EQ(state.notice, kProjectAccessUpdatedNotice);
    ASSERT_TRUE(state.last_receipt);
    EXPECT_EQ(state.last_receipt->applied_revision, static_cast<std::uint64_t>(revision + 1));
    EXPECT_TRUE(app.refresh_remote_view);
    // The queued overview has loaded the scope again.
    EXPECT_EQ(state.grants_page->revision, revision + 1);
    EXPECT_EQ(grant_of(state, bob), (ProjectGrant{true, true, false, false}));
    EXPECT_FALSE(app.collaboration_view.account_message);

    // The PUT is held past the client's wait: the outcome is unknown and the change is kept.
    service.add_fault({{"kind", "pass"}, {"method", "PUT"}, {"count", 1}, {"hold", true}});
    change_to(ProjectGrant{false, true, false, false});
    EXPECT_TRUE(service.wait_for_held_requests()) << "the PUT never came";
    service.release_held_requests();
    EXPECT_EQ(state.last_error, ServiceError::of(Kind::TimedOut));
    EXPECT_EQ(app.collaboration_view.account_message,
              format_service_error(ServiceError::of(Kind::TimedOut)));
    ASSERT_TRUE(state.unknown_outcome_change);
    const ResourceId mutation_id = state.unknown_outcome_change->mutation_id;

    ASSERT_TRUE(
        handle_administration_action(state, reads, {AdministrationAction::RecheckAccessChange{}}));
    settle(app);
    ASSERT_TRUE(state.last_receipt)
        << format_service_error(state.last_error.value_or(ServiceError{}));
    EXPECT_EQ(state.last_receipt->mutation_id, mutation_id);
    EXPECT_FALSE(state.unknown_outcome_change || state.last_error);
    // Applied once: one more revision, the same id received twice.
    EXPECT_EQ(state.grants_page->revision, revision + 2);
    EXPECT_EQ(grant_of(state, bob), (ProjectGrant{false, true, false, false}));
    // The held PUT may reach the service after the retry; the service replays its receipt.
    nlohmann::json ids;
    testing::poll_until(
        [&] {
            ids = service.control("GET", "administration/mutation-ids").body["mutation_ids"];
            return ids.size() >= 3;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(50));
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_NE(ids[0], mutation_id);
    EXPECT_EQ(ids[1], mutation_id);
    EXPECT_EQ(ids[2], mutation_id);
}

}  // namespace
}  // namespace morvel
