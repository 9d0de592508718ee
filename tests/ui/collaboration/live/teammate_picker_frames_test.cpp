// The teammate list of Share live logs drawn in the program's frames: each row is one checkbox
// whose label is the member's name, so a click on the name ticks it; a name holding "##" shows
// whole, a long one is cut to the list, and at the recipient limit the unticked rows refuse.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <deque>
#include <string>
#include <vector>

#include "ui/collaboration/live/teammate_picker.hpp"
#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"

namespace morvel::ui::testing {
namespace {

const std::string kAnn(32, 'a');
const std::string kBob(32, 'b');
const std::string kCora(32, 'c');
constexpr char kBobName[] = "Bob ##ops";
constexpr char kCoraName[] = "Cora Montgomery-Featherstonehaugh of the Evening Bench Rig Team";

bool shows(const FrameDriver& driver, std::string_view text) {
    return driver.text().find(text) != std::string::npos;
}

TEST(TeammatePickerFrames, AClickOnAMembersNameTicksIt) {
    FrameDriver driver(quiet_creation(), FrameDriverOptions{700, 500});
    const std::deque<StreamMember> members = {{kAnn, "Ann"}, {kBob, kBobName}, {kCora, kCoraName}};
    std::vector<std::string> selected;
    driver.draw_each_frame([&](AppState&) {
        ImGui::SetNextWindowPos(ImVec2(20, 20));
        ImGui::SetNextWindowSize(ImVec2(300, 240));
        ImGui::Begin("Teammates", nullptr, ImGuiWindowFlags_NoDecoration);
        teammate_rows_viewport(kTeammateRowHeight, members, selected, 2);
        ImGui::End();
    });
    driver.frames(2);
    EXPECT_TRUE(shows(driver, "Ann"));
    EXPECT_TRUE(shows(driver, kBobName));

    // A click on the name, right of the box, ticks the member.
    const auto on_name = [&](const std::string& id) {
        const auto row = driver.find("##teammate_" + id);
        EXPECT_TRUE(row);
        if (!row)
            return ImVec2();
        return ImVec2(row->min.x + 36.0f, row->centre().y);
    };
    driver.click_at(on_name(kAnn));
    EXPECT_EQ(selected, (std::vector<std::string>{kAnn}));
    driver.click_at(on_name(kBob));
    EXPECT_EQ(selected, (std::vector<std::string>{kAnn, kBob}));

    // Every row stays inside the list, the cut one included.
    const auto cora = driver.find("##teammate_" + kCora);
    ASSERT_TRUE(cora);
    const ImGuiWindow* list = ImGui::FindWindowByName(cora->window.c_str());
    ASSERT_NE(list, nullptr);
    EXPECT_LE(cora->max.x, list->InnerClipRect.Max.x + 1.0f);

    // At the limit of two the third row refuses, by its name too; unticking one frees it.
    driver.click_at(on_name(kCora));
    EXPECT_EQ(selected, (std::vector<std::string>{kAnn, kBob}));
    driver.move_mouse(on_name(kAnn));
    driver.frames(2);
    driver.screenshot("collab_teammate_names");
    driver.click_at(on_name(kAnn));
    driver.click_at(on_name(kCora));
    EXPECT_EQ(selected, (std::vector<std::string>{kBob, kCora}));
}

}  // namespace
}  // namespace morvel::ui::testing
