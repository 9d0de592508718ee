// "Share live" on a monitor that has no capture to share: the window opens all the same, first
// seen at the size it keeps, and says how to share instead of showing the form; Escape closes
// it.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>

#include "app/shell/collaboration/collaboration_sharing.hpp"
#include "ui/collaboration/signed_in_window.hpp"

namespace morvel::testing {
namespace {

constexpr char kStartCaptureText[] = "Start a local capture, then open Share live on that monitor.";

// The "Share live logs" window's place and size when the last frame showed it.
std::optional<ImRect> shown_share_window() {
    for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if (std::string_view(w->Name) == "##share_live_logs" && w->Active && !w->Hidden)
            return w->Rect();
    }
    return std::nullopt;
}

TEST(ShareLiveFrames, AMonitorWithoutACaptureOpensTheWindowThatSaysHowToShare) {
    SignedInWindow window;
    window.seed().project(window.seed().organization("Lab"), "Bench");
    ASSERT_TRUE(window.sign_in_with_static_token());
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return !a.collaboration_reads.loaded_projects.empty(); }));
    const AppState& app = window.app();
    // The first monitor is idle: nothing it could share.
    ASSERT_FALSE(describe_live_capture_source(app, app.monitor_set.active_monitor_id));

    ASSERT_TRUE(window.driver().click("Share live"));
    ASSERT_TRUE(app.collaboration_view.live_share_draft);
    EXPECT_FALSE(app.collaboration_view.live_share_draft->capture_source);
    // The first frame that shows the window shows it at the size and place it keeps.
    std::optional<ImRect> first;
    for (int frame = 0; !first && frame < 5; ++frame) {
        window.driver().frame();
        first = shown_share_window();
    }
    ASSERT_TRUE(first);
    window.driver().frames(3);
    const std::optional<ImRect> settled = shown_share_window();
    ASSERT_TRUE(settled);
    EXPECT_EQ(first->Min.x, settled->Min.x);
    EXPECT_EQ(first->Min.y, settled->Min.y);
    EXPECT_EQ(first->Max.x, settled->Max.x);
    EXPECT_EQ(first->Max.y, settled->Max.y);
    EXPECT_TRUE(window.shows("Share live logs"));
    EXPECT_TRUE(window.shows(kStartCaptureText));
    EXPECT_FALSE(window.shows("Teammates who accept can read new logs"));
    EXPECT_FALSE(window.shows("Choose a project"));
    window.driver().screenshot("collab_share_live_no_capture");

    window.driver().press_key(ImGuiKey_Escape);
    EXPECT_FALSE(app.collaboration_view.live_share_draft);
    window.driver().frame();
    EXPECT_FALSE(window.shows(kStartCaptureText));
}

}  // namespace
}  // namespace morvel::testing
