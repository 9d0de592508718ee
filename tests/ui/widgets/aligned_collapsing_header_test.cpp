// A collapsing section's header lines up with the card drawn above it in the same window,
// where the toolkit's own header reaches out into the window's padding on both sides.
#include <gtest/gtest.h>

#include <imgui.h>

#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/widgets/cards.hpp"

namespace morvel::ui::testing {
namespace {

TEST(AlignedCollapsingHeader, TheHeaderKeepsToTheCardsEdges) {
    ImVec2 card_min;
    ImVec2 card_max;
    FrameDriver driver(quiet_creation(), {500, 300});
    driver.draw_each_frame([&](AppState&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(500, 300));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16.0f, 16.0f));
        ImGui::Begin("Section card", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::PopStyleVar();
        show_card(CardFill::Dark, [] { ImGui::TextUnformatted("Lab & Co"); });
        card_min = ImGui::GetItemRectMin();
        card_max = ImGui::GetItemRectMax();
        if (aligned_collapsing_header("New organization"))
            ImGui::TextUnformatted("Organization name");
        ImGui::End();
    });
    driver.frames(2);
    const auto header = driver.find("New organization");
    ASSERT_TRUE(header);
    EXPECT_FLOAT_EQ(header->min.x, card_min.x);
    EXPECT_NEAR(header->max.x, card_max.x, 1.0f);
    driver.screenshot("aligned_collapsing_header");
}

}  // namespace
}  // namespace morvel::ui::testing
