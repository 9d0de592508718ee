// The live stream invitation window as a teammate's share reaches the operator: the first
// frame in which it is seen already has the size and place it keeps.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string>
#include <string_view>

#include "ui/collaboration/live/invitation_rules.hpp"
#include "ui/collaboration/signed_in_window.hpp"
#include "ui/widgets/accessibility.hpp"
#include "ui/window/tab_strip.hpp"

namespace morvel::testing {
namespace {

using namespace std::chrono_literals;

struct WindowBox {
    ImVec2 pos;
    ImVec2 size;
    bool body_scrolls = false;  // the body shows a scrollbar
    float content_bottom = 0;   // the bottom of the lowest item (the buttons)
};

// The invitation window's box when the last frame showed it.
std::optional<WindowBox> shown_invitation() {
    const ImGuiWindow* window = ImGui::FindWindowByName("live_stream_invitation");
    if (window == nullptr || !window->Active || window->Hidden)
        return std::nullopt;
    WindowBox box{window->Pos, window->Size};
    box.content_bottom = window->DC.CursorMaxPos.y;
    for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if (w->ParentWindow == window &&
            std::string_view(w->Name).find("##live_invitation_body") != std::string_view::npos)
            box.body_scrolls = w->ScrollbarY;
    }
    return box;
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
        // Whole: the body without a scrollbar, the buttons inside the window.
        EXPECT_FALSE(first->body_scrolls);
        EXPECT_LE(first->content_bottom, first->pos.y + first->size.y);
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

    // "Later" leaves the strip. A second monitor leaves no room for the stream, so the window
    // has a line more to say when the strip's "Review" opens it again: first seen settled too.
    ASSERT_TRUE(driver.click("Later"));
    driver.frames(2);
    ASSERT_FALSE(shown_invitation());
    const ui::AccessibleNote* add_monitor = ui::find_accessible(ui::kAddMonitorHover);
    ASSERT_NE(add_monitor, nullptr);
    const auto add = driver.find_id(add_monitor->id);
    ASSERT_TRUE(add);
    driver.click_item(*add);
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return a.monitor_set.monitors.size() == 2; }));
    ASSERT_TRUE(driver.click("Review"));
    first_and_settled("collab_live_invitation_reopened_first_frame");
    EXPECT_TRUE(window.shows(ui::kInvitationRoomText)) << driver.text();
}

}  // namespace
}  // namespace morvel::testing
