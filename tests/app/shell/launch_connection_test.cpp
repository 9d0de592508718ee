// The collaboration connection at launch: the environment overrides applied while the
// application object is built, and the saved self-hosted connection applied once the first
// preferences load has answered.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "app/collaboration/service_transport.hpp"
#include "app/preferences/preferences_defaults.hpp"
#include "app/shell/app_state.hpp"
#include "startup_fixtures.hpp"

namespace morvel {
namespace {

using testing::quiet_startup;
using testing::run_frame;
using testing::app_state_from;
using testing::ScriptedLoad;
using testing::startup_without_folders;


// Gives the read client's address as text, or nullopt when none is installed, so that one
// EXPECT_EQ can check both the value and its absence.
std::optional<std::string> read_address(const AppState& app) {
    if (!app.collaboration_reads.service_address)
        return std::nullopt;
    return app.collaboration_reads.service_address->text;
}

// Each row builds its own application object and checks it without running a frame, so whatever is
// found was set during construction. One unacceptable variable rejects the whole set: neither the
// address nor the identity settings are installed, even when the other variables are good.
TEST(ServiceOverrides, AreAppliedAtConstructionOrRefusedWhole) {
    const std::string url = kCollaborationUrlVariable;
    const std::string issuer = kOidcIssuerVariable;
    const std::string client = kOidcClientIdVariable;
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        // True as soon as one of the three variables is present, including when its value is empty
        // or refused.
        bool active;
        // True when the set is refused, which the user sees as the sign-in notice.
        bool invalid;
        std::optional<std::string> address;  // the read client's address afterwards
        bool identity;                       // identity settings installed
    };
    const Case cases[] = {
        {"none", {}, false, false, std::nullopt, false},
        {"service address only", {{url, "https://svc.example.test"}}, true, false,
         "https://svc.example.test/", false},
        {"all three", {{url, "http://127.0.0.1:8080"}, {issuer, "https://id.example.test"},
                       {client, "desktop"}},
         true, false, "http://127.0.0.1:8080/", true},
        {"identity without address", {{issuer, "https://id.example.test"}, {client, "desktop"}},
         true, false, std::nullopt, true},
        {"issuer without client id", {{issuer, "https://id.example.test"}}, true, true,
         std::nullopt, false},
        {"client id without issuer", {{url, "https://svc.example.test"}, {client, "desktop"}},
         true, true, std::nullopt, false},
        {"empty address", {{url, ""}}, true, true, std::nullopt, false},
        {"plain http to another host", {{url, "http://svc.example.test"}}, true, true,
         std::nullopt, false},
        {"address not text", {{url, std::string("https://svc.example.test/\xff")}}, true, true,
         std::nullopt, false},
        {"refused issuer keeps the address out",
         {{url, "https://svc.example.test"}, {issuer, "http://id.example.test"},
          {client, "desktop"}},
         true, true, std::nullopt, false},
        {"empty client id", {{issuer, "https://id.example.test"}, {client, ""}}, true, true,
         std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto app = app_state_from(startup_without_folders(c.environment));
        EXPECT_EQ(app->environment_overrides_active, c.active);
        if (c.invalid) {
            EXPECT_EQ(app->collaboration_view.sign_in_notice, kInvalidOverridesText);
        } else {
            EXPECT_FALSE(app->collaboration_view.sign_in_notice);
        }
        EXPECT_EQ(read_address(*app), c.address);
        // The publish request must have an address exactly when the read client has one.
        EXPECT_EQ(app->publish_request.service_address.has_value(), c.address.has_value());
        EXPECT_EQ(app->identity.settings.has_value(), c.identity);
        // The settings are looked into only where the row expects them, because the optional is
        // empty otherwise.
        if (c.identity) {
            EXPECT_EQ(app->identity.settings->client_id, "desktop");
        }
    }
}

// A start with a scripted preferences load in the given environment.
struct Launch {
    // Declared before the application so that it is destroyed after it; the application is built
    // with this object's launcher.
    ScriptedLoad load;
    std::unique_ptr<AppState> app;

    // The load is still unanswered when this returns, so a test can arrange state that the frame
    // taking the answer will meet.
    explicit Launch(std::map<std::string, std::string> environment = {}) {
        app = app_state_from(quiet_startup(std::move(environment), load.launcher()));
    }
    // Answers the load with this saved connection and runs the frame that takes it.
    void loaded(const ServerConnectionPreferences& connection) {
        // A copy of the defaults in which only the server connection differs.
        StoredPreferences stored = *default_preferences();
        stored.preferences.server_connection = connection;
        EXPECT_TRUE(load.answer(std::make_shared<const StoredPreferences>(std::move(stored))));
        run_frame(*app);
    }
};

// The default arguments form a complete, acceptable connection, so a test spells out only the part
// it wants refused.
ServerConnectionPreferences self_hosted(std::string url = "https://org.example.test",
                                        std::string issuer = "https://id.example.test") {
    ServerConnectionPreferences connection;
    connection.mode = DeploymentMode::SelfHosted;
    connection.self_hosted_service_url = std::move(url);
    connection.self_hosted_oidc_issuer = std::move(issuer);
    connection.self_hosted_oidc_client_id = "desktop";
    return connection;
}

// The address appears only after the load has answered, in the frame that takes the answer, and
// reaches both the read client and the publish request.
TEST(LaunchConnection, SavedSelfHostedConnectionIsAppliedOnce) {
    Launch launch;
    EXPECT_FALSE(read_address(*launch.app));
    launch.loaded(self_hosted());
    EXPECT_TRUE(launch.app->launch_connection_done);
    EXPECT_EQ(read_address(*launch.app), "https://org.example.test/");
    EXPECT_EQ(launch.app->publish_request.service_address->text, "https://org.example.test/");

    // Later frames leave the connection to the operator.
    launch.app->collaboration_reads.service_address.reset();
    // Had the saved connection been applied again, the address just removed would be back after
    // these frames.
    run_frame(*launch.app);
    run_frame(*launch.app);
    EXPECT_FALSE(read_address(*launch.app));
}

TEST(LaunchConnection, IsNotAppliedAfterAnOverrideOrAConnectionChosenInThisLaunch) {
    {
        SCOPED_TRACE("an override variable, even a refused one");
        // The value is no address and the client id is missing, so the override is refused. It
        // still counts as active and keeps the saved connection out; the launch step is marked
        // done although nothing was applied.
        Launch launch(std::map<std::string, std::string>{{kOidcIssuerVariable, "not an address"}});
        launch.loaded(self_hosted());
        EXPECT_TRUE(launch.app->launch_connection_done);
        EXPECT_FALSE(read_address(*launch.app));
    }
    {
        SCOPED_TRACE("a connection edited in this launch");
        Launch launch;
        // Set before the load answers, because the decision falls in the frame that takes the
        // answer.
        launch.app->connection_edited = true;
        launch.loaded(self_hosted());
        EXPECT_FALSE(read_address(*launch.app));
    }
    {
        SCOPED_TRACE("the trial server");
        Launch launch;
        // A default-constructed connection is not in self-hosted mode, so there is nothing to
        // apply.
        launch.loaded(ServerConnectionPreferences{});
        EXPECT_FALSE(read_address(*launch.app));
    }
}

// Skipping is not enough here: a saved self-hosted connection that cannot be used must also remove
// what the client held before, so that it does not go on with the old server.
TEST(LaunchConnection, IncompleteOrRefusedSelfHostedConnectionClearsTheClient) {
    // In turn: no service address, a plain http service address, and a good address with a plain
    // http issuer. The last shows that the address is not kept when only the issuer is refused.
    const ServerConnectionPreferences refused[] = {
        self_hosted("", "https://id.example.test"),
        self_hosted("http://org.example.test"),
        self_hosted("https://org.example.test", "http://id.example.test"),
    };
    for (const ServerConnectionPreferences& connection : refused) {
        SCOPED_TRACE(connection.self_hosted_service_url + " " +
                     connection.self_hosted_oidc_issuer);
        Launch launch;
        AppState& app = *launch.app;
        // A connection the client holds before the load answers (none is signed in).
        const auto address = validate_service_origin("https://old.example.test").value();
        // Each place is filled first, since the checks for emptiness below would otherwise pass
        // without any clearing.
        app.collaboration_reads.service_address = address;
        app.publish_request.service_address = address;
        app.download_request.service_address = address;
        app.identity.settings = IdentitySettings{"https://id.example.test", "desktop", {}};
        app.collaboration_view.account_message = "old message";
        // Taken before the load answers; the test asks only that both generations grow, not by how
        // much.
        const auto publish_generation = app.publish_request.generation;
        const auto download_generation = app.download_request.generation;

        launch.loaded(connection);
        EXPECT_FALSE(read_address(app));
        EXPECT_FALSE(app.publish_request.service_address);
        EXPECT_FALSE(app.download_request.service_address);
        EXPECT_FALSE(app.identity.settings);
        EXPECT_FALSE(app.collaboration_view.account_message);
        EXPECT_GT(app.publish_request.generation, publish_generation);
        EXPECT_GT(app.download_request.generation, download_generation);
    }
}

TEST(LaunchConnection, SkipLaunchSignInClosesTheLoginWindowInTheFrameThatReleasesIt) {
    Launch launch;
    // Both flags hold from construction until the load has answered.
    EXPECT_TRUE(launch.app->login_prompt_pending);
    EXPECT_TRUE(launch.app->connection_form_stale);
    ServerConnectionPreferences connection = self_hosted();
    connection.skip_launch_sign_in = true;
    launch.loaded(connection);
    // A single frame has run since the answer, so the form was filled and the prompt dropped in
    // that same frame.
    EXPECT_FALSE(launch.app->connection_form_stale);
    EXPECT_FALSE(launch.app->login_prompt_pending);
    // The form shows the address as it was saved, without the trailing slash that the read
    // client's normalized address carries.
    EXPECT_EQ(launch.app->login.form.service_url, "https://org.example.test");
}

}  // namespace
}  // namespace morvel
