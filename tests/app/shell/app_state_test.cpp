#include "app/shell/app_state.hpp"

#include <gtest/gtest.h>

#include <map>

#include "app/shell/app_frame.hpp"
#include "app/shell/service_overrides.hpp"

namespace morvel {
namespace {

EnvironmentLookup fake_environment(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
        auto it = values.find(name);
        if (it == values.end())
            return std::nullopt;
        return it->second;
    };
}

TEST(ServiceOverrides, EachVariableIsAbsentTextOrNotText) {
    using State = OverrideValue::State;
    const auto overrides = read_service_overrides(fake_environment({
        {"MORVEL_COLLABORATION_URL", "https://collab.example.test"},
        {"MORVEL_OIDC_ISSUER", std::string("\xff\xfe", 2)},
    }));
    EXPECT_EQ(overrides.service_address.state, State::Text);
    EXPECT_EQ(overrides.service_address.text, "https://collab.example.test");
    EXPECT_EQ(overrides.identity_issuer.state, State::NotText);
    EXPECT_TRUE(overrides.identity_issuer.text.empty());
    EXPECT_EQ(overrides.client_id.state, State::Absent);
    EXPECT_TRUE(overrides.any_present());

    const auto empty = read_service_overrides(fake_environment({{"MORVEL_OIDC_CLIENT_ID", ""}}));
    EXPECT_EQ(empty.client_id.state, State::Text);  // defined but empty still counts
    EXPECT_TRUE(empty.any_present());

    EXPECT_FALSE(read_service_overrides(fake_environment({{"MORVEL_OTHER", "x"}})).any_present());
}

// Discovery without a thread: the cell alone, or the error of a failed start.
AppStartup quiet_startup(std::map<std::string, std::string> environment = {},
                         std::optional<std::string> discovery_error = std::nullopt) {
    AppStartup startup;
    startup.environment = fake_environment(std::move(environment));
    startup.start_port_discovery = [discovery_error] {
        PortDiscovery discovery;
        if (!discovery_error)
            discovery.cell = std::make_shared<PortDiscoveryCell>();
        discovery.start_error = discovery_error;
        return discovery;
    };
    return startup;
}

TEST(CreateAppState, SetsLaunchFlagsAndKeepsTheHandoffSender) {
    auto [sender, receiver] = make_channel<UpdateHandoff>(1);
    auto app = create_app_state(std::move(sender), quiet_startup());
    ASSERT_NE(app, nullptr);
    EXPECT_TRUE(app->login_prompt_pending);
    EXPECT_TRUE(app->connection_form_stale);
    EXPECT_FALSE(app->connection_edited);
    EXPECT_FALSE(app->launch_connection_done);
    EXPECT_FALSE(app->environment_overrides_active);
    EXPECT_FALSE(app->sidebar_hidden);
    ASSERT_NE(app->discovery_snapshot, nullptr);
    EXPECT_FALSE(app->discovery_start_error.has_value());

    ASSERT_TRUE(app->software_update.handoff_sender.valid());
    EXPECT_EQ(app->software_update.handoff_sender.try_send(UpdateHandoff{}), SendStatus::Sent);
    EXPECT_TRUE(receiver.try_recv().has_value());
    app.reset();
    EXPECT_TRUE(receiver.senders_gone());
}

TEST(CreateAppState, AnyOverrideVariableMarksTheLaunchAsManaged) {
    auto [sender, receiver] = make_channel<UpdateHandoff>(1);
    auto app = create_app_state(std::move(sender),
                                quiet_startup({{"MORVEL_OIDC_ISSUER", "https://id.example.test"}}));
    EXPECT_TRUE(app->environment_overrides_active);
}

TEST(CreateAppState, FailedDiscoveryStartLeavesAnEmptyPortTableAndItsText) {
    auto [sender, receiver] = make_channel<UpdateHandoff>(1);
    auto app = create_app_state(
        std::move(sender),
        quiet_startup({},
                      "Could not start serial device discovery: Resource temporarily "
                      "unavailable"));
    ASSERT_NE(app->discovery_snapshot, nullptr);
    const auto snapshot = app->discovery_snapshot->snapshot();
    ASSERT_NE(snapshot, nullptr);
    EXPECT_TRUE(snapshot->detected_ports.empty());
    EXPECT_EQ(app->discovery_start_error,
              "Could not start serial device discovery: Resource temporarily unavailable");
}

class RecordingHost : public FrameHost {
  public:
    void draw_panels(AppState&) override { ++draws; }
    void request_repaint_after(std::chrono::milliseconds delay) override { repaint = delay; }
    int draws = 0;
    std::optional<std::chrono::milliseconds> repaint;
};

TEST(UpdateAppFrame, DrawsOnceAndAsksForTheNextFrameAfter50Ms) {
    auto [sender, receiver] = make_channel<UpdateHandoff>(1);
    auto app = create_app_state(std::move(sender), quiet_startup());
    RecordingHost host;
    update_app_frame(*app, host);
    EXPECT_EQ(host.draws, 1);
    EXPECT_EQ(host.repaint, std::chrono::milliseconds(50));
}

}  // namespace
}  // namespace morvel
