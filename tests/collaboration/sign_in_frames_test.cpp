// A sign-in started by a collaboration command and completed by the frame's collaboration
// pump, against the test service and the OpenID provider, with the scripted browser as the
// operator's browser: the tokens reach the three request clients, the account is read, and a
// session whose token expires is torn down within one frame of its deadline.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/collaboration/service_transport.hpp"
#include "app/shell/app_frame.hpp"
#include "app/shell/collaboration/collaboration_publication.hpp"
#include "app/shell/collaboration/collaboration_reset.hpp"
#include "app/shell/startup_fixtures.hpp"
#include "collaboration/service_fixture.hpp"

namespace morvel {
namespace {

using morvel::testing::CollaborationService;
using morvel::testing::free_callback_port;
using morvel::testing::IdentityProvider;
using morvel::testing::ServiceOptions;
using SteadyClock = std::chrono::steady_clock;

// The operator's browser: the scripted browser signs `login` in at `provider`.
platform::OpenUrl scripted_browser(const IdentityProvider& provider, std::string login) {
    return [&provider, login](std::string_view url)
               -> Result<AnswerWorker<platform::OpenUrlAnswer>, platform::OpenUrlError> {
        if (!platform::is_openable_url(url))
            return err(platform::OpenUrlError::NotHttps);
        auto worker = spawn_answer_worker<platform::OpenUrlAnswer>(
            "test-browser",
            [&provider, login, url = std::string(url)](Sender<platform::OpenUrlAnswer> answer) {
                provider.run_browser(url, login);
                answer.try_send(platform::OpenUrlAnswer{});
            });
        if (!worker)
            return err(platform::OpenUrlError::ThreadUnavailable);
        return std::move(worker).value();
    };
}

// The application, connected to `service` with `provider`'s identity settings.
std::unique_ptr<AppState> connected_app(const CollaborationService& service,
                                        const IdentityProvider& provider) {
    AppStartup startup = testing::startup_without_folders();
    startup.collaboration.open_url = scripted_browser(provider, "alice");
    auto [sender, receiver] = make_channel<UpdateHandoff>(1);
    auto app = create_app_state(std::move(sender), startup);
    EXPECT_TRUE(set_collaboration_service_address(*app, service.address()).ok());
    if (!app->download_request.service_address)
        app->download_request.service_address = validate_service_origin(service.address()).value();
    auto settings = build_identity_settings(provider.issuer(), provider.public_client_id(),
                                            free_callback_port());
    EXPECT_TRUE(settings.ok());
    apply_service_configuration(*app, std::move(settings).value(), provider.issuer(),
                                provider.public_client_id());
    return app;
}

// One frame in which a screen records `command`, then frames until `done` holds.
bool run_frames(AppState& app, const std::function<bool(const AppState&)>& done,
                std::chrono::seconds limit) {
    const auto give_up = SteadyClock::now() + limit;
    while (SteadyClock::now() < give_up) {
        testing::run_frame(app);
        if (done(app))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

void sign_in_command(AppState& app) {
    update_app_frame(app, {});
    app.frame.collaboration_commands.push_back(collaboration_command::SignIn{});
    finish_app_frame(app);
}

std::vector<std::string> request_targets(const CollaborationService& service) {
    std::vector<std::string> targets;
    for (const auto& entry : service.request_log())
        targets.push_back(entry.at("target").get<std::string>());
    return targets;
}

TEST(SignInThroughFrames, SignInCommandInstallsEveryTokenAndReadsTheAccount) {
    ServiceOptions options;
    options.accept_provider_tokens = true;
    CollaborationService service(options);
    const IdentityProvider& provider = IdentityProvider::shared();
    auto app = connected_app(service, provider);
    service.clear_request_log();

    sign_in_command(*app);
    ASSERT_TRUE(run_frames(
        *app, [](const AppState& a) { return a.collaboration_reads.principal.has_value(); },
        std::chrono::seconds(120)))
        << app->collaboration_view.account_message.value_or("no message");

    EXPECT_TRUE(app->collaboration_reads.sign_in_credential);
    ASSERT_TRUE(app->publish_request.session);
    EXPECT_TRUE(app->publish_request.session->token);
    EXPECT_TRUE(app->download_request.credentials);
    EXPECT_EQ(app->collaboration_reads.principal->subject, "alice");
    EXPECT_EQ(app->collaboration_reads.principal->issuer, provider.issuer());
    ASSERT_TRUE(app->sign_in_status_copy);
    EXPECT_EQ(app->sign_in_status_copy->kind, SignInStatus::Kind::SignedIn);
    EXPECT_EQ(app->sign_in_status_copy->identity.subject, "alice");
    // The account read, in its order; the live-sharing inbox poll runs beside it once a
    // principal is known and is left out here.
    std::vector<std::string> account_reads = request_targets(service);
    std::erase(account_reads, std::string("/v1/me/live-invitations"));
    EXPECT_EQ(account_reads,
              (std::vector<std::string>{"/v1/me", "/v1/server-info", "/v1/projects"}));
    EXPECT_FALSE(app->login_prompt_pending);

    // The frames after keep the session; the browser's opener has been collected.
    testing::run_frame(*app);
    EXPECT_EQ(app->identity.status.kind, SignInStatus::Kind::SignedIn);
    EXPECT_TRUE(app->browser_openers.empty() ||
                run_frames(
                    *app, [](const AppState& a) { return a.browser_openers.empty(); },
                    std::chrono::seconds(30)));
}

TEST(SignInThroughFrames, ExpiredSessionIsTornDownOnceItsDeadlinePasses) {
    auto provider = IdentityProvider::start_separate(10);
    ServiceOptions options;
    options.accept_provider_tokens = true;
    options.provider = provider.get();
    CollaborationService service(options);
    auto app = connected_app(service, *provider);

    sign_in_command(*app);
    ASSERT_TRUE(run_frames(
        *app,
        [](const AppState& a) { return a.identity.status.kind == SignInStatus::Kind::SignedIn; },
        std::chrono::seconds(120)));
    const platform::WallTime deadline = app->identity.session_expiry_wall;

    platform::WallTime ended_at{};
    ASSERT_TRUE(run_frames(
        *app,
        [&ended_at](const AppState& a) {
            if (a.identity.status.kind == SignInStatus::Kind::SignedIn)
                return false;
            ended_at = platform::system_clock().wall_now();
            return true;
        },
        std::chrono::seconds(30)));
    EXPECT_GE(ended_at, deadline);
    EXPECT_LT(ended_at - deadline, std::chrono::seconds(5)) << "the session outlived its expiry";
    EXPECT_FALSE(app->collaboration_reads.sign_in_credential);
    EXPECT_FALSE(app->publish_request.session);
    EXPECT_FALSE(app->download_request.credentials);
}

}  // namespace
}  // namespace morvel
