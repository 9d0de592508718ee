// Names from the service shown on widgets: a name holding "##" (which the toolkit reads as the
// start of a hidden id) shows whole in the Share capture project list and in the closed
// project boxes of Share capture and Share live logs, and an entry is still chosen by it.
#include <gtest/gtest.h>

#include <imgui.h>

#include <optional>
#include <string>
#include <vector>

#include "app/collaboration/collaboration_read_state.hpp"
#include "app/collaboration/collaboration_view_state.hpp"
#include "ui/collaboration/live/share_live_logs_window.hpp"
#include "ui/collaboration/transfers/share_capture_window.hpp"
#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/widgets/data_labels.hpp"

namespace morvel::ui::testing {
namespace {

constexpr char kPumpRig[] = "Pump rig ##2";

bool shows(const FrameDriver& driver, std::string_view text) {
    return driver.text().find(text) != std::string::npos;
}

const std::vector<Project> kProjects = {{"p1", "o1", kPumpRig, true}, {"p2", "o1", "Bench", true}};

TEST(DataLabels, ProjectNamesWithAHiddenIdMarkShowWholeAndAreChosenByThem) {
    FrameDriver driver(quiet_creation(), FrameDriverOptions{900, 700});
    CollaborationViewState view;
    view.share_project_id = "p2";
    CollaborationReadState reads;
    reads.loaded_projects = kProjects;
    LiveShareDraft draft;
    draft.selected_project_id = "p1";
    driver.draw_each_frame([&](AppState&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(500, 600));
        ImGui::Begin("Forms", nullptr, ImGuiWindowFlags_NoDecoration);
        share_capture_form(true, kProjects, share_project_label(kProjects, view.share_project_id),
                           view);
        ImGui::PushID("live");
        share_project_choices(reads, draft);
        ImGui::PopID();
        ImGui::End();
    });
    driver.frames(2);
    // The live box shows the chosen name whole.
    EXPECT_TRUE(shows(driver, kPumpRig));

    // The share capture list shows it whole and chooses it by it.
    ASSERT_TRUE(driver.click("##share_project"));
    driver.frame();
    EXPECT_TRUE(shows(driver, "Bench"));
    ASSERT_TRUE(driver.click(std::string("##") + kPumpRig));
    EXPECT_EQ(view.share_project_id, "p1");
    driver.frame();
    const std::string& text = driver.text();
    const auto first = text.find(kPumpRig);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(text.find(kPumpRig, first + 1), std::string::npos);  // in both closed boxes
    driver.screenshot("collab_project_names_with_id_mark");
}

TEST(DataLabels, ASectionHeaderAndAButtonShowTheirTextWhole) {
    FrameDriver driver(quiet_creation(), FrameDriverOptions{600, 400});
    bool clicked = false;
    driver.draw_each_frame([&](AppState&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("Labels", nullptr, ImGuiWindowFlags_NoDecoration);
        text_collapsing_header("##event0", "Member added ##ops");
        clicked = text_button("Shared view ##3") || clicked;
        ImGui::End();
    });
    driver.frames(2);
    EXPECT_TRUE(shows(driver, "Member added ##ops"));
    EXPECT_TRUE(shows(driver, "Shared view ##3"));
    ASSERT_TRUE(driver.click("##Shared view ##3"));
    EXPECT_TRUE(clicked);
}

}  // namespace
}  // namespace morvel::ui::testing
