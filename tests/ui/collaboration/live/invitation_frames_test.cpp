// The live stream invitation window as a teammate's share reaches the operator: the first
// frame in which it is seen already has the size and place it keeps.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string>

#include "ui/collaboration/signed_in_window.hpp"

namespace morvel::testing {
namespace {

using namespace std::chrono_literals;

struct WindowBox {
    ImVec2 pos;
    ImVec2 size;
};

// The invitation window's box when the last frame showed it.
std::optional<WindowBox> shown_invitation() {
    const ImGuiWindow* window = ImGui::FindWindowByName("live_stream_invitation");
    if (window == nullptr || !window->Active || window->Hidden)
        return std::nullopt;
    return WindowBox{window->Pos, window->Size};
}

TEST(LiveStreamInvitationFrames, TheWindowIsFirstSeenAtItsSettledSizeAndPlace) {
    SignedInWindow window;
    const ServiceSeed bob = window.seed().as(window.teammate());
    const std::string field = bob.organization("Field team");
    bob.member(field, window.operator_actor(), bob.project(field, "Probe"), "read");
    window.teammate().share_live(random_hex(16), random_hex(16),
                                 {window.operator_actor().principal_id()});
    ASSERT_TRUE(window.sign_in_with_static_token());
    ui::testing::FrameDriver& driver = window.driver();

    // Every frame until the window is seen is kept as the screenshot, so that the last one
    // kept is the first frame that shows it; the window is then seen a few frames on, settled.
    const auto first_and_settled = [&](const char* screenshot) {
        std::optional<WindowBox> first = shown_invitation();
        for (int frame = 0; !first && frame < 5; ++frame) {
            driver.screenshot(screenshot);
            first = shown_invitation();
        }
        ASSERT_TRUE(first);
        EXPECT_TRUE(window.shows("Live stream invitation"));
        driver.frames(4);
        const std::optional<WindowBox> settled = shown_invitation();
        ASSERT_TRUE(settled);
        EXPECT_EQ(first->size.y, settled->size.y);
        EXPECT_EQ(first->size.x, settled->size.x);
        EXPECT_EQ(first->pos.y, settled->pos.y);
        EXPECT_EQ(first->pos.x, settled->pos.x);
        // Centred on the screen (800 points tall), well clear of its top.
        EXPECT_NEAR(settled->pos.y + settled->size.y / 2.0f, 400.0f, 1.0f);
        EXPECT_LT(settled->size.y, 400.0f);
    };
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return !a.live_sharing.received_invitations.empty(); }, 30s))
        << window.app().live_sharing.inbox_text.value_or("no inbox text");
    first_and_settled("collab_live_invitation_first_frame");

    // "Later" leaves the strip; its "Review" opens the window again, first seen settled too.
    ASSERT_TRUE(driver.click("Later"));
    driver.frames(2);
    ASSERT_FALSE(shown_invitation());
    ASSERT_TRUE(driver.click("Review"));
    first_and_settled("collab_live_invitation_reopened_first_frame");
}

}  // namespace
}  // namespace morvel::testing
