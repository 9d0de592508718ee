// The runner's pacing in a real window under the test display: frames that would show the same
// pixels are neither drawn nor swapped, frames never come closer than the shortest interval,
// and a worker's frame wake starts the next frame long before its timed repaint.
#include <gtest/gtest.h>

#include <imgui.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/native_options.hpp"
#include "support/worker.hpp"
#include "ui/window/native_runner.hpp"

namespace morvel::ui {
namespace {

using Clock = std::chrono::steady_clock;

NativeOptions small_window() {
    NativeOptions options;
    options.app_name = "morvel-pacing-test";
    options.title = "pacing";
    options.inner_size = {320, 200};
    options.min_inner_size = {100, 100};
    return options;
}

// Shows one line of text, which changes in the frame `change_at`; asks for the next frame at
// once or after `repaint`.
class TextApp : public GuiApp {
  public:
    TextApp(std::vector<Clock::time_point>& starts, int change_at,
            std::chrono::milliseconds repaint)
        : starts_(starts), change_at_(change_at), repaint_(repaint) {}
    void update(FrameContext& frame) override {
        starts_.push_back(Clock::now());
        const int index = static_cast<int>(starts_.size()) - 1;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 150));
        ImGui::Begin("pacing", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::TextUnformatted(index >= change_at_ ? "after the change" : "before the change");
        ImGui::End();
        frame.request_repaint_after(repaint_);
    }

  private:
    std::vector<Clock::time_point>& starts_;
    int change_at_;
    std::chrono::milliseconds repaint_;
};

TEST(FramePacing, UnchangedFramesAreSkippedAndFramesKeepTheirShortestInterval) {
    std::vector<Clock::time_point> starts;
    std::vector<bool> presented;
    RunnerHooks hooks;
    hooks.max_frames = 16;
    hooks.after_frame = [&](const RenderedFrame& frame) { presented.push_back(frame.presented); };
    auto ran = run_native_window(
        small_window(),
        [&]() -> std::unique_ptr<GuiApp> {
            return std::make_unique<TextApp>(starts, 12, std::chrono::milliseconds(0));
        },
        hooks);
    ASSERT_TRUE(ran.ok()) << ran.error();
    ASSERT_EQ(presented.size(), 16u);
    EXPECT_TRUE(presented[0]);
    // Once the layout has settled, the same text is the same frame: nothing is drawn.
    for (std::size_t i = 6; i < 12; ++i)
        EXPECT_FALSE(presented[i]) << "frame " << i;
    EXPECT_TRUE(presented[12]);
    EXPECT_FALSE(presented[15]);
    // Asked for at once, frames still keep the shortest interval. The updates are timed, not
    // the frames' starts, so one frame's worth of drift is allowed.
    const auto frames = static_cast<int>(starts.size()) - 1;
    EXPECT_GE(starts.back() - starts.front(), kShortestFrameInterval * (frames - 1));
}

TEST(FramePacing, AFrameWakeStartsTheNextFrameBeforeItsRepaint) {
    std::vector<Clock::time_point> starts;
    RunnerHooks hooks;
    hooks.max_frames = 4;
    std::atomic<bool> done{false};
    // A worker that queues data every 20 ms, many times per frame wake.
    std::thread worker([&] {
        while (!done) {
            for (int i = 0; i < 5; ++i)
                request_frame_wake();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const auto began = Clock::now();
    auto ran = run_native_window(
        small_window(),
        [&]() -> std::unique_ptr<GuiApp> {
            return std::make_unique<TextApp>(starts, 100, std::chrono::seconds(30));
        },
        hooks);
    const auto took = Clock::now() - began;
    done = true;
    worker.join();
    ASSERT_TRUE(ran.ok()) << ran.error();
    EXPECT_EQ(starts.size(), 4u);
    EXPECT_LT(took, std::chrono::seconds(20));
}

TEST(FramePacing, TheFingerprintSeesEveryChangeOfTheDrawData) {
    ImGuiContext* context = ImGui::CreateContext();
    ImDrawList list(ImGui::GetDrawListSharedData());
    list._ResetForNewFrame();
    list.PushClipRectFullScreen();
    list.AddRectFilled(ImVec2(1, 1), ImVec2(10, 10), IM_COL32(255, 0, 0, 255));
    ImDrawList* lists[] = {&list};
    ImDrawData data;
    data.Valid = true;
    data.CmdLists = lists;
    data.CmdListsCount = 1;
    data.DisplaySize = ImVec2(100, 100);
    data.FramebufferScale = ImVec2(1, 1);
    const std::uint64_t base = draw_data_fingerprint(data, 100, 100);
    EXPECT_EQ(draw_data_fingerprint(data, 100, 100), base);
    EXPECT_NE(draw_data_fingerprint(data, 100, 101), base);
    list.VtxBuffer[0].col ^= 1;
    EXPECT_NE(draw_data_fingerprint(data, 100, 100), base);
    list.VtxBuffer[0].col ^= 1;
    list.CmdBuffer[0].ClipRect.x += 1;
    EXPECT_NE(draw_data_fingerprint(data, 100, 100), base);
    list.CmdBuffer[0].ClipRect.x -= 1;
    data.DisplaySize.x += 1;
    EXPECT_NE(draw_data_fingerprint(data, 100, 100), base);
    ImGui::DestroyContext(context);
}

}  // namespace
}  // namespace morvel::ui
