// The login window's focus memory through the program's frames: the widget that held the
// keyboard focus when the window opened has it again once the window closes.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/collaboration/login_window.hpp"
#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"

namespace morvel::ui::testing {
namespace {

TEST(LoginWindowFocus, FocusGoesBackToTheFieldThatHeldItWhenTheWindowOpened) {
    FrameDriver driver(quiet_creation());
    driver.frames(2);
    const std::string field = "##search_" + std::to_string(driver.app().monitor_set.monitors.front().id);
    ASSERT_TRUE(driver.click(field));
    const ImGuiID search = driver.find(field)->id;
    driver.frame();
    ASSERT_EQ(ImGui::GetFocusID(), search);

    driver.frame([](AppState& app) {
        app.frame.collaboration_commands.push_back(collaboration_command::OpenLoginWindow{
            collaboration_command::ServerChoice::KeepSaved});
    });
    driver.frames(3);
    ASSERT_TRUE(driver.find(kContinueOfflineText));
    EXPECT_TRUE(driver.app().login.focus_saved);
    EXPECT_NE(ImGui::GetFocusID(), search);

    driver.press_key(ImGuiKey_Escape);
    driver.frame();
    EXPECT_FALSE(driver.find(kContinueOfflineText));
    EXPECT_FALSE(driver.app().login.focus_saved);
    EXPECT_EQ(ImGui::GetFocusID(), search);
}

}  // namespace
}  // namespace morvel::ui::testing
