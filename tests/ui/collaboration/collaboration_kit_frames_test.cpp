// Two pieces of the collaboration screen kit in the real window: the placeholder of the
// empty workspace (centred at any window size, gone once a monitor exists) and the refusal
// line of a window whose action was refused (shown from the next frame, cleared by the
// window's next action or when it stops being drawn).
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "app/collaboration/service_error.hpp"
#include "app/session/monitors/monitor_set.hpp"
#include "ui/collaboration/refusal_line.hpp"
#include "ui/frame_driver.hpp"
#include "ui/monitor/opening_workspace.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/window/title_bar.hpp"

namespace morvel::ui::testing {
namespace {

// The program whose preferences load never answers: the monitor set stays empty, as at
// start-up before the first monitor opens.
struct PendingLoad {
    Sender<PreferencesAnswer> sender;
    AppCreation creation() {
        AppCreation creation = quiet_creation();
        creation.startup.preferences.find_preferences_path = [] {
            return std::optional<std::filesystem::path>("/config/Morvel/config/preferences.json");
        };
        creation.startup.preferences.start_load = [this](PreferencesLoadRequest) {
            auto [tx, rx] = make_channel<PreferencesAnswer>(1);
            sender = std::move(tx);
            return Result<PreferencesWorker, std::string>(
                PreferencesWorker{WorkerHandle<void>(), std::move(rx)});
        };
        return creation;
    }
};

// The box of the light pixels below the title bar, in points, in the last screenshot.
struct Box {
    float min_x = 1e9f, min_y = 1e9f, max_x = -1.0f, max_y = -1.0f;
    ImVec2 centre() const { return ImVec2((min_x + max_x) / 2.0f, (min_y + max_y) / 2.0f); }
};
Box light_box(const FrameDriver& driver, float width, float height) {
    Box box;
    for (float y = kTitleBarHeight + 4.0f; y < height; y += 1.0f) {
        for (float x = 0.0f; x < width; x += 1.0f) {
            const auto p = driver.pixel(x, y);
            if (p[0] > 120 && p[1] > 120 && p[2] > 120) {
                box.min_x = std::min(box.min_x, x);
                box.max_x = std::max(box.max_x, x);
                box.min_y = std::min(box.min_y, y);
                box.max_y = std::max(box.max_y, y);
            }
        }
    }
    return box;
}

TEST(CollaborationKitFrames, TheEmptyWorkspaceShowsThePlaceholderCentredUntilAMonitorExists) {
    PendingLoad load;
    FrameDriver driver(load.creation());
    driver.frames(2);
    ASSERT_TRUE(driver.app().monitor_set.monitors.empty());

    driver.screenshot("collab_opening_workspace");
    EXPECT_NE(driver.text().find(kOpeningWorkspaceText), std::string::npos);
    Box box = light_box(driver, 1200.0f, 800.0f);
    ASSERT_GE(box.max_x, 0.0f) << "no text drawn";
    EXPECT_NEAR(box.centre().x, 600.0f, 2.0f);
    EXPECT_NEAR(box.centre().y, (kTitleBarHeight + 800.0f) / 2.0f, 2.0f);

    // Still centred in a window of another shape.
    driver.resize(700, 1000);
    driver.frames(1);
    driver.screenshot("collab_opening_workspace_resized");
    box = light_box(driver, 700.0f, 1000.0f);
    ASSERT_GE(box.max_x, 0.0f) << "no text drawn";
    EXPECT_NEAR(box.centre().x, 350.0f, 2.0f);
    EXPECT_NEAR(box.centre().y, (kTitleBarHeight + 1000.0f) / 2.0f, 2.0f);

    // One monitor, not connected to anything: the monitor workspace, never the placeholder.
    apply_monitor_defaults(driver.app().monitor_set, MonitorDefaults{});
    ASSERT_EQ(driver.app().monitor_set.monitors.size(), 1u);
    driver.frames(2);
    EXPECT_EQ(driver.text().find(kOpeningWorkspaceText), std::string::npos);
}

// A test window that records a command the dispatcher refuses (more projects while none are
// loaded) and one it carries out (the projects browser), both noted as this window's.
void refusal_test_window(AppState& app) {
    namespace cmd = collaboration_command;
    constexpr CollaborationWindow kWindow = CollaborationWindow::ProjectsBrowser;
    ImGui::SetNextWindowPos(ImVec2(300, 200));
    ImGui::SetNextWindowSize(ImVec2(420, 160));
    ImGui::Begin("Refusal test", nullptr, ImGuiWindowFlags_NoSavedSettings);
    if (ImGui::Button("Load more##refusal_test"))
        record_collaboration_command(app.collaboration_view, kWindow,
                                     app.frame.collaboration_commands, cmd::LoadMoreProjects{});
    ImGui::SameLine();
    if (ImGui::Button("Browse##refusal_test"))
        record_collaboration_command(app.collaboration_view, kWindow,
                                     app.frame.collaboration_commands, cmd::BrowseProjects{});
    show_refusal_line(app.collaboration_view, kWindow);
    ImGui::End();
}

TEST(CollaborationKitFrames, ARefusedActionShowsItsLineInItsWindowUntilTheNextActionThere) {
    const std::string refusal = format_service_error(ServiceError::of(ServiceError::Kind::Unavailable));
    FrameDriver driver(quiet_creation());
    driver.draw_each_frame(refusal_test_window);
    driver.frames(2);
    EXPECT_EQ(driver.text().find(refusal), std::string::npos);

    ASSERT_TRUE(driver.click("Load more##refusal_test"));
    EXPECT_EQ(driver.app().collaboration_view.account_message, refusal);  // as before
    driver.frames(1);
    EXPECT_NE(driver.text().find(refusal), std::string::npos);
    driver.screenshot("collab_refusal_line");
    driver.frames(3);
    EXPECT_NE(driver.text().find(refusal), std::string::npos) << "kept while nothing happens";

    ASSERT_TRUE(driver.click("Browse##refusal_test"));
    driver.frames(1);
    EXPECT_EQ(driver.text().find(refusal), std::string::npos);
    EXPECT_EQ(driver.app().collaboration_view.account_message, refusal);

    // Refused again, then the window closes: the line does not come back when it reopens.
    ASSERT_TRUE(driver.click("Load more##refusal_test"));
    driver.frames(1);
    EXPECT_NE(driver.text().find(refusal), std::string::npos);
    driver.draw_each_frame({});
    driver.frames(2);
    driver.draw_each_frame(refusal_test_window);
    driver.frames(1);
    EXPECT_EQ(driver.text().find(refusal), std::string::npos);
}

}  // namespace
}  // namespace morvel::ui::testing
