// Where a menu button's menu opens: leftwards from a button in the right half of the screen,
// so that the menu ends at the button and not at the window's edge.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/widgets/menu_button.hpp"

namespace morvel::ui::testing {
namespace {

TEST(MenuPlacement, ButtonsInTheRightHalfOpenTheirMenuLeftwards) {
    struct Case {
        float left, right;
        MenuPlacement expected;
    };
    const Case cases[] = {
        {10, 40, {10, false}},
        {560, 600, {560, false}},  // ends on the middle: still rightwards
        {570, 601, {601, true}},
        {1150, 1180, {1180, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(menu_placement(c.left, c.right, 0, 1200), c.expected) << c.left;
    EXPECT_EQ(menu_placement(1150, 1180, 1000, 2200), (MenuPlacement{1150, false}));
}

TEST(MenuPlacement, TheRightMostMenuEndsAtItsButton) {
    FrameDriver driver(quiet_creation(), FrameDriverOptions{800, 600});
    bool open = false;
    driver.draw_each_frame([&](AppState&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::Begin("Rows", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::SetCursorPosX(ImGui::GetContentRegionMax().x - 40.0f);
        open = begin_menu_button("\u2026##row_menu", true);
        if (open) {
            ImGui::TextUnformatted(
                "Requires a healthy active capture and an available upload worker.");
            end_menu_button();
        }
        ImGui::End();
    });
    driver.frames(2);
    const auto button = driver.find("\u2026##row_menu");
    ASSERT_TRUE(button);
    ASSERT_TRUE(driver.click("\u2026##row_menu"));
    driver.frames(2);
    ASSERT_TRUE(open);
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    ASSERT_FALSE(g.OpenPopupStack.empty());
    const ImGuiWindow* menu = g.OpenPopupStack.back().Window;
    ASSERT_NE(menu, nullptr);
    EXPECT_LE(menu->Pos.x + menu->Size.x, button->max.x + 0.5f);
    EXPECT_GE(menu->Pos.y, button->max.y - 0.5f);
    driver.screenshot("menu_button_right_most");
}

}  // namespace
}  // namespace morvel::ui::testing
