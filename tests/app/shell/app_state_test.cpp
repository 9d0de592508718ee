/*
 * Checks what a freshly created application state holds before a frame has run. One test reads the
 * service override variables from a fake environment, and the others call create_app_state with a
 * scripted startup and inspect the result. The startup decides the path: without a running
 * preferences load the first monitor is opened during creation, and with one the monitor set stays
 * empty. A failed discovery start or preferences load leaves its text in the state rather than
 * failing the creation.
 */
#include "app/shell/app_state.hpp"

#include <gtest/gtest.h>

#include "app/shell/collaboration/service_overrides.hpp"
#include "startup_fixtures.hpp"

namespace morvel {
namespace {

using testing::fake_environment;
using testing::quiet_startup;
using testing::ScriptedLoad;
using testing::startup_without_folders;

TEST(ServiceOverrides, EachVariableIsAbsentTextOrNotText) {
    using State = OverrideValue::State;
    // The issuer is made of the bytes 0xFF and 0xFE, which cannot occur in UTF-8. The explicit
    // length of 2 states exactly which bytes the variable holds.
    const auto overrides = read_service_overrides(fake_environment({
        {"MORVEL_COLLABORATION_URL", "https://collab.example.test"},
        {"MORVEL_OIDC_ISSUER", std::string("\xff\xfe", 2)},
    }));
    EXPECT_EQ(overrides.service_address.state, State::Text);
    EXPECT_EQ(overrides.service_address.text, "https://collab.example.test");
    EXPECT_EQ(overrides.identity_issuer.state, State::NotText);
    // The undecodable value is not handed on in part: the state says NotText and the text stays
    // empty, so a reader has to look at the state first.
    EXPECT_TRUE(overrides.identity_issuer.text.empty());
    EXPECT_EQ(overrides.client_id.state, State::Absent);
    EXPECT_TRUE(overrides.any_present());

    const auto empty = read_service_overrides(fake_environment({{"MORVEL_OIDC_CLIENT_ID", ""}}));
    EXPECT_EQ(empty.client_id.state, State::Text);  // defined but empty still counts
    EXPECT_TRUE(empty.any_present());

    // A variable outside the known names does not count as an override, even though it shares the
    // prefix.
    EXPECT_FALSE(read_service_overrides(fake_environment({{"MORVEL_OTHER", "x"}})).any_present());
}

TEST(CreateAppState, SetsLaunchFlagsAndKeepsTheHandoffSender) {
    // A capacity of 1 is enough for the single handoff sent below, so try_send finds room without
    // a reader running.
    auto [sender, receiver] = make_channel<UpdateHandoff>(1);
    auto app = create_app_state(std::move(sender), startup_without_folders());
    ASSERT_NE(app, nullptr);
    EXPECT_TRUE(app->login_prompt_pending);
    EXPECT_TRUE(app->connection_form_stale);
    EXPECT_FALSE(app->connection_edited);
    EXPECT_FALSE(app->launch_connection_done);
    EXPECT_FALSE(app->environment_overrides_active);
    EXPECT_FALSE(app->navigation.sidebar_hidden);
    ASSERT_NE(app->discovery_snapshot, nullptr);
    EXPECT_FALSE(app->monitor_set.notice.has_value());

    ASSERT_TRUE(app->software_update.handoff_sender.valid());
    EXPECT_EQ(app->software_update.handoff_sender.try_send(UpdateHandoff{}), SendStatus::Sent);
    EXPECT_TRUE(receiver.try_recv().has_value());
    // The state owns the sender. Destroying it must drop the last one, which the receiver sees as
    // all senders gone; a copy kept elsewhere would make this fail.
    app.reset();
    EXPECT_TRUE(receiver.senders_gone());
}

TEST(CreateAppState, AnyOverrideVariableMarksTheLaunchAsManaged) {
    auto [sender, receiver] = make_channel<UpdateHandoff>(1);
    // The issuer alone is set here, which shows that a single variable is enough to turn the flag
    // on.
    auto app = create_app_state(std::move(sender), startup_without_folders({{
                                                       "MORVEL_OIDC_ISSUER",
                                                       "https://id.example.test",
                                                   }}));
    EXPECT_TRUE(app->environment_overrides_active);
}

TEST(CreateAppState, FailedDiscoveryStartIsTheMonitorSetsNoticeAndLeavesAnEmptyPortTable) {
    const std::string text =
        "Could not start serial device discovery: Resource temporarily unavailable";
    auto [sender, receiver] = make_channel<UpdateHandoff>(1);
    auto startup = startup_without_folders();
    // The replacement starter returns a discovery with an error and nothing else set, and the
    // state must still end up with a port table that can be read.
    startup.start_port_discovery = [text] {
        PortDiscovery discovery;
        discovery.start_error = text;
        return discovery;
    };
    auto app = create_app_state(std::move(sender), startup);

    // The cell exists and holds a default table even after the failed start, so frame code can
    // take a snapshot without a special case.
    ASSERT_NE(app->discovery_snapshot, nullptr);
    const auto snapshot = app->discovery_snapshot->snapshot();
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(*snapshot, UsbDiscoveryState{});
    // The notice survives the opening of the first monitor.
    EXPECT_EQ(app->monitor_set.monitors.size(), 1u);
    EXPECT_EQ(app->monitor_set.notice, (SessionNotice{text, "Device discovery failed", true}));
}

// No load runs when the configuration folder cannot be named or the worker cannot start:
// the first monitor opens at once with the default monitor settings, and the store says why.
TEST(CreateAppState, WithoutAPreferencesLoadTheFirstMonitorOpensAtOnceWithTheDefaults) {
    struct Case {
        const char* name;
        AppStartup startup;
        std::string error_text;
    };
    // This launcher has a home folder, so the configuration folder can be named; what fails is the
    // start of the worker, which start_load refuses below.
    PreferencesLauncher refused = testing::launcher_in(fake_environment({{"HOME", "/home/op"}}));
    refused.start_load = [](PreferencesLoadRequest) {
        return Result<PreferencesWorker, std::string>(
            err(std::string("Resource temporarily unavailable")));
    };
    // The second case sets the XDG variables to relative paths. These do not count as folders, so
    // the outcome is the same as with no variables at all.
    const Case cases[] = {
        {"no home and no XDG variables", startup_without_folders(),
         "The operating system configuration directory is unavailable."},
        {"relative XDG variables and no home",
         startup_without_folders({{"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"}}),
         "The operating system configuration directory is unavailable."},
        {"the worker cannot start", quiet_startup({}, refused),
         "Could not start the preferences worker: Resource temporarily unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [sender, receiver] = make_channel<UpdateHandoff>(1);
        auto app = create_app_state(std::move(sender), c.startup);

        const PreferencesStoreState& store = app->preferences_store;
        EXPECT_FALSE(store.worker.has_value());
        EXPECT_EQ(store.error_text, c.error_text);

        ASSERT_EQ(app->monitor_set.monitors.size(), 1u);
        const MonitorSession& first = app->monitor_set.monitors.front();
        EXPECT_EQ(first.id, 1u);
        EXPECT_EQ(first.title, "Monitor 1");
        EXPECT_EQ(first.line.baud_rate, 115200u);
        EXPECT_EQ(app->monitor_set.defaults, MonitorDefaults{});
        // The first monitor took id 1 during creation, so the counter has already moved on to 2.
        EXPECT_EQ(app->monitor_set.next_session_id, 2u);
        EXPECT_FALSE(app->projects_view);
    }
}

TEST(CreateAppState, WhileTheLoadRunsNoMonitorIsOpen) {
    // The load is declared before the state, so it is destroyed after it and outlives the
    // launcher's use by the state.
    ScriptedLoad load;
    auto [sender, receiver] = make_channel<UpdateHandoff>(1);
    auto app = create_app_state(std::move(sender), quiet_startup({}, load.launcher()));

    EXPECT_EQ(load.loads, 1);
    const PreferencesStoreState& store = app->preferences_store;
    ASSERT_TRUE(store.worker.has_value());
    EXPECT_EQ(store.worker_kind, PreferencesWorkerKind::Load);
    // Neither settled nor failed: the load has been started but has not answered, and that is what
    // holds the first monitor back.
    EXPECT_FALSE(store.settled);
    EXPECT_FALSE(store.error_text.has_value());
    EXPECT_TRUE(app->monitor_set.monitors.empty());
    // Adding a monitor before the first one is refused as still loading.
    auto added = add_monitor_session(app->monitor_set);
    // A refusal here keeps a user's monitor from taking the place of the first one, which has to
    // wait for the loaded defaults.
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error().kind, SessionRefusalKind::SettingsLoading);
}

}  // namespace
}  // namespace morvel
