// The workspace list drawn on its own in the program's frames: the entries it shows with an
// account bound, what each records, and "Members & access" withheld while the monitor set
// closes.
#include <gtest/gtest.h>

#include <imgui.h>

#include <variant>
#include <vector>

#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/window/workspace_sidebar.hpp"

namespace morvel::ui::testing {
namespace {

namespace cmd = collaboration_command;

// The list drawn on its own: what its entries record, and "Members & access" withheld while
// the monitor set closes.
TEST(WorkspaceNavigationFrames, MembersAndAccessIsWithheldWhileClosing) {
    std::vector<MonitorSession> monitors(1);
    monitors[0].id = 1;
    monitors[0].title = "Rig";
    CollaborationCommands commands;
    std::vector<SessionAction> actions;
    bool closing = false;
    bool narrow = false;
    bool bound = true;
    FrameDriver driver(quiet_creation());
    driver.draw_each_frame([&](AppState&) {
        ImGui::SetNextWindowPos(ImVec2(300, 40));
        ImGui::SetNextWindowSize(ImVec2(224, 400));
        ImGui::Begin("Workspace list", nullptr, ImGuiWindowFlags_NoDecoration);
        WorkspaceNavigationInputs in;
        in.narrow = narrow;
        in.monitors = &monitors;
        in.monitors_closing = closing;
        in.project_name = "Bench";
        in.account_bound = bound;
        in.commands = &commands;
        in.actions = &actions;
        show_workspace_navigation(in);
        ImGui::End();
    });
    driver.frames(2);
    for (const char* text : {"Shared workspace", "Bench", "Open monitors"})
        EXPECT_NE(driver.text().find(text), std::string::npos) << text;
    closing = true;
    ASSERT_TRUE(driver.click_in("Workspace list", "Members & access"));
    EXPECT_TRUE(commands.empty());
    ASSERT_TRUE(driver.click_in("Workspace list", "Projects"));
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<cmd::BrowseProjects>(commands[0]));
    closing = false;
    ASSERT_TRUE(driver.click_in("Workspace list", "Members & access"));
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<cmd::OpenMembersAndAccess>(commands[1]));
    // A monitor's entry records showing that monitor.
    ASSERT_TRUE(driver.click_in("Workspace list", "##Rig"));
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(std::get<session_action::SelectMonitor>(actions[0]).monitor_id, 1u);

    // Signed out: no "Members & access".
    bound = false;
    driver.frame();
    EXPECT_FALSE(driver.find_in("Workspace list", "Members & access"));

    // Narrow: the Projects button and the "Workspace" menu with the monitors, nothing else.
    narrow = true;
    bound = true;
    driver.frames(2);
    EXPECT_EQ(driver.text().find("Shared workspace"), std::string::npos);
    EXPECT_EQ(driver.text().find("Bench"), std::string::npos);
    EXPECT_FALSE(driver.find_in("Workspace list", "Members & access"));
    ASSERT_TRUE(driver.click_in("Workspace list", "##icon"));  // the Projects button
    EXPECT_EQ(commands.size(), 3u);
    ASSERT_TRUE(driver.click_in("Workspace list", " ###workspace_menu"));
    ASSERT_TRUE(driver.click("##Rig"));
    ASSERT_EQ(actions.size(), 2u);
    driver.frame();
    EXPECT_FALSE(driver.find("##Rig"));  // choosing a monitor closed the menu
}

}  // namespace
}  // namespace morvel::ui::testing
