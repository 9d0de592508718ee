// The account screens as the program draws them from the application object: what the frame
// reads of the live connection, the header's Account menu, the connection page in the Profile
// & account window, and the edits following the live settings while that window is closed.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/authentication/identity_settings.hpp"
#include "app/shell/collaboration/collaboration_reset.hpp"
#include "ui/collaboration/account_facts.hpp"
#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/window/main_panels.hpp"

namespace morvel::ui::testing {
namespace {

namespace cmd = collaboration_command;

constexpr char kIssuer[] = "https://id.example/realms/lab";
constexpr char kPrincipalId[] = "7f1c2d3e4f5a6b7c8d9e0f1a2b3c4d5e";

// A signed-in account on an organization server whose principal the service verified.
void sign_in(AppState& app) {
    ASSERT_TRUE(set_collaboration_service_address(app, "https://svc.example"));
    auto settings = build_identity_settings(kIssuer, "morvel-native");
    ASSERT_TRUE(settings);
    app.identity.settings = *settings;
    app.identity.attempt_counter = 1;
    app.identity.status.kind = SignInStatus::Kind::SignedIn;
    app.identity.status.identity.issuer = kIssuer;
    app.identity.status.identity.subject = "alice";
    app.identity.status.identity.display_name = "Alice Rivera";
    app.identity.status.identity.email = "alice@example.org";
    auto token = make_shared_access_token("token-1");
    ASSERT_TRUE(token);
    app.collaboration_reads.sign_in_credential = *token;
    // The publish and download clients hold their tokens too, as after a completed sign-in.
    app.publish_request.session = PublishSession{*token, nullptr};
    ASSERT_TRUE(install_download_access_token(app.download_request, "token-1"));
    app.collaboration_reads.principal = Principal{kPrincipalId, kIssuer, "alice"};
    app.collaboration_reads.server_info = ServerInfo{DeploymentMode::SelfHosted, {}};
}

bool shows(const FrameDriver& driver, std::string_view text) {
    return driver.text().find(text) != std::string::npos;
}

TEST(AccountFacts, ReadFromTheApplicationObject) {
    AppState app;
    const ConnectionFacts none = connection_facts(app);
    EXPECT_FALSE(none.sign_in_status);
    EXPECT_FALSE(none.identity);
    EXPECT_FALSE(none.service_address);
    EXPECT_FALSE(none.organization_server);
    EXPECT_FALSE(none.account.session_present);
    EXPECT_FALSE(none.reads_busy);

    sign_in(app);
    app.identity.attempt_counter = 4;
    app.google_broker_issuer = "https://id.example/account/account-security/linked-accounts";
    app.environment_overrides_active = true;
    app.collaboration_reads.projects_reload = true;
    const ConnectionFacts facts = connection_facts(app);
    ASSERT_TRUE(facts.sign_in_status);
    EXPECT_EQ(facts.sign_in_status->identity.display_name, "Alice Rivera");
    EXPECT_EQ(facts.sign_in_attempt, 4u);
    ASSERT_TRUE(facts.identity);
    EXPECT_EQ(facts.identity->issuer, kIssuer);
    EXPECT_EQ(facts.identity->client_id, "morvel-native");
    EXPECT_EQ(facts.service_address, "https://svc.example/");
    EXPECT_EQ(facts.organization_server, true);
    EXPECT_TRUE(facts.account.session_present);
    ASSERT_TRUE(facts.account.principal);
    EXPECT_EQ(facts.account.principal->principal_id, kPrincipalId);
    EXPECT_FALSE(facts.account.principal_error);
    EXPECT_TRUE(facts.reads_busy);
    EXPECT_TRUE(facts.managed_environment);
    EXPECT_TRUE(facts.google_offered);

    // Signed in, the account not read yet: the failed read is the principal check's error.
    app.collaboration_reads.principal.reset();
    app.collaboration_reads.last_error = ServiceError::of(ServiceError::Kind::SignInRequired);
    app.collaboration_reads.server_info = ServerInfo{DeploymentMode::Trial, {}};
    const ConnectionFacts pending = connection_facts(app);
    EXPECT_EQ(pending.account.principal_error,
              ServiceError::of(ServiceError::Kind::SignInRequired));
    EXPECT_EQ(pending.organization_server, false);
    // Without a session the same error is no principal check's.
    app.collaboration_reads.sign_in_credential.reset();
    EXPECT_FALSE(connection_facts(app).account.principal_error);
}

// The sidebar stands beside the projects views; its Account menu reads the application.
TEST(AccountWiringFrames, HeaderAccountMenuQueuesIntoTheFrameAndReturnsFocus) {
    FrameDriver driver(quiet_creation(), {1200, 800});
    driver.frames(2);
    driver.frame([](AppState& app) {
        app.projects_view = true;
        sign_in(app);
    });
    driver.frame();
    ASSERT_TRUE(driver.click_in(kLeftPanelName, "Account###account_menu_button"));
    driver.frames(3);  // the menu takes its height from the frame before
    const ImGuiID button = driver.find_in(kLeftPanelName, "Account###account_menu_button")->id;
    EXPECT_EQ(driver.app().collaboration_view.account_menu_button, button);
    for (const char* text :
         {"Signed in", "Alice Rivera", "alice@example.org", "Organization Server"})
        EXPECT_TRUE(shows(driver, text)) << text;
    driver.screenshot("account_menu_signed_in");

    ASSERT_TRUE(driver.click("Account & Team"));
    // The view opens in the same frame, and its Organization section asks for the data.
    EXPECT_EQ(driver.app().frame.collaboration_commands,
              (CollaborationCommands{cmd::OpenProfileAccount{}, cmd::RefreshAdministration{}}));
    EXPECT_EQ(ImGui::GetFocusID(), button);

    ASSERT_TRUE(driver.click_in(kLeftPanelName, "Account###account_menu_button"));
    driver.frames(3);
    ASSERT_TRUE(driver.click("Sign out"));
    EXPECT_EQ(driver.app().frame.collaboration_commands, CollaborationCommands{cmd::SignOut{}});
}

// The Profile & account window on its connection page, as OpenConnectionSettings leaves it.
TEST(AccountWiringFrames, ConnectionPageAppliesAnAddressAndFollowsTheLiveSettingsWhenClosed) {
    FrameDriver driver(quiet_creation(), {1200, 800});
    driver.frames(2);
    driver.frame([](AppState& app) {
        sign_in(app);
        app.frame.actions.push_back(session_action::OpenAccount{});
    });
    driver.app().preferences_view.connection_mode = true;
    driver.frames(2);
    for (const char* text : {"Account connection", "Verified account", "alice",
                             "https://svc.example/", "Organization Server"})
        EXPECT_TRUE(shows(driver, text)) << text;
    ASSERT_TRUE(driver.click("Account details##account_status_details"));
    driver.frame();  // the cards take their height from the frame before
    EXPECT_TRUE(shows(driver, std::string("Principal: ") + kPrincipalId));
    EXPECT_TRUE(shows(driver, std::string("Issuer: ") + kIssuer));

    ASSERT_TRUE(driver.click("Edit connection"));
    driver.frame();
    ASSERT_TRUE(driver.click("##connection_service_origin"));
    driver.press_key(ImGuiKey_A, true);
    driver.type_text("https://svc2.example");
    ASSERT_TRUE(driver.click("Review connection change\u2026"));
    driver.frame();
    ASSERT_TRUE(driver.click("Apply configuration change"));
    EXPECT_EQ(driver.app().frame.collaboration_commands,
              CollaborationCommands{cmd::ApplyServiceAddress{"https://svc2.example"}});
    EXPECT_TRUE(driver.app().collaboration_view.awaiting_sign_in_outcome);

    // The dispatcher carried it out in the same frame: signed out, the new address in force,
    // the page back at its summary.
    driver.frames(2);
    EXPECT_FALSE(driver.app().collaboration_view.editing);
    EXPECT_EQ(driver.app().collaboration_reads.service_address->text, "https://svc2.example/");
    for (const char* text : {"Not signed in", "https://svc2.example/"})
        EXPECT_TRUE(shows(driver, text)) << text;

    // A refusal after the outcome shows on the sign-in card.
    driver.app().collaboration_view.account_message = "Sign in to use the collaboration service.";
    driver.frame();
    EXPECT_TRUE(shows(driver, "Sign in to use the collaboration service."));

    ASSERT_TRUE(driver.click("Back to account"));
    EXPECT_FALSE(driver.app().preferences_view.connection_mode);
    driver.frame();
    EXPECT_TRUE(shows(driver, "Account & Team"));

    // Closed, the window's edits follow the live settings and forget what the page saw.
    driver.frame(
        [](AppState& app) { app.frame.actions.push_back(session_action::CloseAccountTab{}); });
    driver.frame();
    ASSERT_FALSE(driver.app().preferences_view.open);
    driver.frame([](AppState& app) {
        ASSERT_TRUE(set_collaboration_service_address(app, "https://svc3.example"));
    });
    driver.frame();
    const CollaborationViewState& view = driver.app().collaboration_view;
    EXPECT_EQ(view.service_url_draft, "https://svc3.example/");
    EXPECT_EQ(view.issuer_draft, kIssuer);
    EXPECT_FALSE(view.connection_snapshot);
    EXPECT_FALSE(view.draft_discarded);
}

}  // namespace
}  // namespace morvel::ui::testing
