// The runner's pacing in a real window under the test display: frames that would show the same
// pixels are neither drawn nor swapped, frames never come closer than the shortest interval,
// a worker's frame wake starts the next frame long before its timed repaint, and a window
// whose picture stopped changing rests until a wake or a timer it asked for.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/shell/app_frame.hpp"
#include "app/shell/native_options.hpp"
#include "support/worker.hpp"
#include "ui/window/morvel_window.hpp"
#include "ui/window/frame_watchdog.hpp"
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

// Asks for a frame only far ahead and leaves a steps wake while each frame runs, as a worker
// of a transfer that answers during the frame does; notes which work between frames the
// runner hands it while it waits, outside any frame.
class WakingApp : public GuiApp {
  public:
    WakingApp(std::vector<Clock::time_point>& starts, int& between_outside_frames)
        : starts_(starts), between_outside_frames_(between_outside_frames) {}
    void update(FrameContext& frame) override {
        starts_.push_back(Clock::now());
        in_frame_ = true;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 150));
        ImGui::Begin("waking", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::TextUnformatted("unchanged");
        ImGui::End();
        request_steps_wake();
        frame.request_repaint_after(std::chrono::seconds(30));
    }
    void between_frames() override {
        if (!in_frame_)
            ++between_outside_frames_;
    }
    void frame_over() { in_frame_ = false; }

  private:
    std::vector<Clock::time_point>& starts_;
    int& between_outside_frames_;
    bool in_frame_ = false;
};

// A steps wake runs the work between frames while the runner waits, and a frame follows it
// within the repaint interval rather than at the frame's far repaint.
TEST(FramePacing, AStepsWakeRunsTheWorkBetweenFramesAndAFrameSoonAfter) {
    std::vector<Clock::time_point> starts;
    int between_outside_frames = 0;
    WakingApp* app = nullptr;
    RunnerHooks hooks;
    hooks.max_frames = 8;
    hooks.after_frame = [&](const RenderedFrame&) { app->frame_over(); };
    const auto began = Clock::now();
    auto ran = run_native_window(
        small_window(),
        [&]() -> std::unique_ptr<GuiApp> {
            auto made = std::make_unique<WakingApp>(starts, between_outside_frames);
            app = made.get();
            return made;
        },
        hooks);
    ASSERT_TRUE(ran.ok()) << ran.error();
    ASSERT_EQ(starts.size(), 8u);
    EXPECT_LT(Clock::now() - began, std::chrono::seconds(20));  // not the 30 s repaints
    EXPECT_GE(between_outside_frames, 7);  // after every frame but the last
}

// A frame that runs longer than the shortest interval, as a busy window's does; records the
// order in which the runner calls its update and its work between frames.
class SlowFrameApp : public GuiApp {
  public:
    explicit SlowFrameApp(std::vector<char>& calls) : calls_(calls) {}
    void update(FrameContext& frame) override {
        calls_.push_back('u');
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 150));
        ImGui::Begin("slow", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::Text("frame %zu", calls_.size());
        ImGui::End();
        std::this_thread::sleep_for(kShortestFrameInterval * 2);
        frame.request_repaint_after(std::chrono::milliseconds(0));
    }
    void between_frames() override { calls_.push_back('b'); }

  private:
    std::vector<char>& calls_;
};

// A worker that answers during a frame longer than the shortest interval is not left for the
// next frame: the runner hands the work between frames to the application after every frame's
// update, though no wait for the interval follows it.
TEST(FramePacing, TheWorkBetweenFramesRunsAfterEveryFrameThatOverranTheInterval) {
    std::vector<char> calls;
    RunnerHooks hooks;
    hooks.max_frames = 4;
    auto ran = run_native_window(
        small_window(), [&]() -> std::unique_ptr<GuiApp> { return std::make_unique<SlowFrameApp>(calls); },
        hooks);
    ASSERT_TRUE(ran.ok()) << ran.error();
    ASSERT_EQ(std::count(calls.begin(), calls.end(), 'u'), 4);
    // Every update is followed by the work between frames before the next update comes.
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i] != 'u')
            continue;
        ASSERT_LT(i + 1, calls.size());
        EXPECT_EQ(calls[i + 1], 'b') << "after update " << i;
    }
}

// The transfers count as answering for a frame when a steps wake came since the frame before
// started: taken by the frame's start, or by the steps run while the frame before was drawn.
TEST(FramePacing, TheTransfersAnswerForAFrameAfterAStepsWakeSinceTheFrameBefore) {
    (void)take_pending_wakes();
    FramePacer pacer;
    pacer.frame_started();
    EXPECT_FALSE(pacer.steps_answering());
    request_steps_wake();
    pacer.frame_started();
    EXPECT_TRUE(pacer.steps_answering());
    pacer.frame_started();
    EXPECT_FALSE(pacer.steps_answering());
    request_frame_wake();  // a frame wake is no answer of the transfers
    pacer.frame_started();
    EXPECT_FALSE(pacer.steps_answering());
    pacer.steps_ran();  // while the picture was drawn
    pacer.frame_started();
    EXPECT_TRUE(pacer.steps_answering());
    pacer.frame_started();
    EXPECT_FALSE(pacer.steps_answering());
}

// The pacer driven as the runner drives it, with the window system's event loop alone. A
// frame wake posted during a frame starts the next one, no sooner than the shortest interval
// after it. A wake whose event someone else took (a wait that returned only after the
// interval on a busy machine, another poll of the events) still starts the next frame: the
// pacer goes by the wake, not by its event.
TEST(FramePacing, AWakeWhoseEventWasTakenElsewhereIsNotLost) {
    ASSERT_EQ(glfwInit(), GLFW_TRUE);
    set_worker_end_wake(glfwPostEmptyEvent);
    // Frees the wait of a pacer that lost the wake, after a minute, so that the test fails
    // rather than hangs.
    std::atomic<bool> done = false;
    std::thread watchdog([&] {
        const auto until = Clock::now() + std::chrono::seconds(60);
        while (!done && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        while (!done) {
            glfwPostEmptyEvent();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    FramePacer pacer;
    for (const bool taken_elsewhere : {false, true, false, true}) {
        const auto before_start = Clock::now();
        pacer.frame_started();
        request_frame_wake();  // a worker that answered during the frame
        FrameContext frame(nullptr, false);
        frame.request_repaint_after(std::chrono::seconds(30));
        pacer.frame_finished(frame, false);
        if (taken_elsewhere) {
            glfwPollEvents();
            std::this_thread::sleep_for(kShortestFrameInterval * 2);
        }
        int between = 0;
        pacer.wait_for_next_frame(std::nullopt, [&] { ++between; });
        const auto next = Clock::now() - before_start;
        EXPECT_GE(next, kShortestFrameInterval) << "taken elsewhere " << taken_elsewhere;
        EXPECT_LT(next, std::chrono::seconds(30))
            << "taken elsewhere " << taken_elsewhere << ": the wake was lost";
        EXPECT_EQ(between, 0);  // a frame wake is the frame's, not the work's between frames
    }
    done = true;
    watchdog.join();
    set_worker_end_wake(nullptr);
    glfwTerminate();
}

// A chain of a transfer's answers: each request is answered at once by a worker thread whose
// deliveries ask for steps wakes, as a publication's workers' do; the work between frames takes
// an answer and sends the next request, one step per call. Notes the steps taken between one
// frame's start and the next.
class ChainApp : public GuiApp {
  public:
    explicit ChainApp(int steps) : steps_(steps) {
        auto [requests, served] = make_channel<int>(1);
        auto [answering, answers] = make_channel<int>(1);
        requests_ = std::move(requests);
        answers_ = std::move(answers);
        auto serve = [served = std::move(served), answering = std::move(answering)]() mutable {
            wake_steps_for_this_thread();
            int request = 0;
            while (served.recv(request) == RecvStatus::Received)
                answering.send(request);
        };
        auto worker = spawn_worker("morvel-test-chain", std::move(serve));
        EXPECT_TRUE(worker.ok());
        if (worker.ok())
            worker_ = std::move(*worker);
        requests_.try_send(0);
    }
    ~ChainApp() override {
        answers_.reset();
        requests_.reset();
        worker_.join();
    }
    void update(FrameContext& frame) override {
        per_frame_.push_back(0);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 150));
        ImGui::Begin("chain", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::TextUnformatted("a transfer");
        ImGui::End();
        frame.request_repaint_after(std::chrono::seconds(30));
        if (taken_ >= steps_)
            frame.request_close();
    }
    void between_frames() override {
        int answer = 0;
        if (answers_.try_recv(answer) != RecvStatus::Received)
            return;
        ++taken_;
        if (!per_frame_.empty())
            ++per_frame_.back();
        requests_.try_send(answer + 1);
    }
    int taken() const { return taken_; }
    const std::vector<int>& per_frame() const { return per_frame_; }

  private:
    int steps_;
    int taken_ = 0;
    std::vector<int> per_frame_;
    Sender<int> requests_;
    Receiver<int> answers_;
    WorkerHandle<void> worker_;
};

// With frames made slow, as a busy machine's are, a chain of answers still advances at its own
// pace between the frames: many steps per frame, where steps that ran only beside the frames
// would take at most the two the runner gives each frame.
TEST(FramePacing, AChainOfAnswersAdvancesManyStepsPerSlowFrame) {
    constexpr int kSteps = 60;
    int taken = 0;
    std::vector<int> per_frame;
    // Ends the run should the chain stall.
    testing::FrameWatchdog watchdog(std::chrono::milliseconds(20));
    ChainApp* app = nullptr;
    RunnerHooks hooks;
    hooks.after_frame = [&](const RenderedFrame&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a slow frame
        taken = app->taken();
        per_frame = app->per_frame();
        if (watchdog.gave_up())
            glfwSetWindowShouldClose(glfwGetCurrentContext(), GLFW_TRUE);
    };
    auto ran = run_native_window(
        small_window(),
        [&]() -> std::unique_ptr<GuiApp> {
            auto made = std::make_unique<ChainApp>(kSteps);
            app = made.get();
            return made;
        },
        hooks);
    watchdog.finish();
    ASSERT_TRUE(ran.ok()) << ran.error();
    EXPECT_FALSE(watchdog.gave_up()) << taken << " steps taken";
    ASSERT_GE(taken, kSteps);
    EXPECT_GT(taken, static_cast<int>(per_frame.size())) << "more than one step per frame";
    EXPECT_GE(*std::max_element(per_frame.begin(), per_frame.end()), 3);
}

// Shows the text a device thread last handed over and keeps the regular repaint cadence,
// as the program's frame does; closes once told to. Notes each frame's start and text.
class RestingApp : public GuiApp {
  public:
    struct Shown {
        Clock::time_point start;
        std::string text;
    };
    RestingApp(std::vector<Shown>& frames, std::mutex& mutex, const std::string& text,
               const std::atomic<bool>& quit)
        : frames_(frames), mutex_(mutex), text_(text), quit_(quit) {}
    void update(FrameContext& frame) override {
        std::string text;
        {
            std::lock_guard lock(mutex_);
            text = text_;
        }
        frames_.push_back({Clock::now(), text});
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 150));
        ImGui::Begin("resting", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::TextUnformatted(text.c_str());
        ImGui::End();
        // The program's requests, carried out as the program's window does: the regular
        // repaint, and a timer (a notice's end, a reconnect) asked again every frame for the
        // time left.
        WindowRequests requests;
        requests.repaint_after = kRepaintInterval;
        if (timer_) {
            if (!timer_due_)
                timer_due_ = frames_.front().start + *timer_;
            const auto left = *timer_due_ - frames_.back().start;
            if (left > Clock::duration::zero())
                request_wake_after(requests, std::chrono::ceil<std::chrono::milliseconds>(left));
        }
        requests.close = quit_;
        carry_out_window_requests(requests, frame);
    }
    void set_timer(std::chrono::milliseconds timer) { timer_ = timer; }

  private:
    std::vector<Shown>& frames_;
    std::mutex& mutex_;
    const std::string& text_;
    const std::atomic<bool>& quit_;
    std::optional<std::chrono::milliseconds> timer_;
    std::optional<Clock::time_point> timer_due_;
};

std::size_t frames_between(const std::vector<RestingApp::Shown>& frames, Clock::time_point from,
                           Clock::time_point to) {
    return static_cast<std::size_t>(
        std::count_if(frames.begin(), frames.end(),
                      [&](const auto& f) { return f.start >= from && f.start < to; }));
}

// Frames are counted, not timed: at the 50 ms cadence two quiet seconds would build about
// forty frames; a resting window builds the few that settle it and then none.
TEST(FramePacing, AnUnchangedWindowRestsAndAWakeBringsTheNewTextAtOnce) {
    std::vector<RestingApp::Shown> frames;
    std::mutex mutex;
    std::string text = "first line";
    std::atomic<bool> quit{false};
    const auto began = Clock::now();
    Clock::time_point handed_over;
    Clock::time_point quit_at;
    // The device thread: once the window has drawn its first frame, a new line after two
    // quiet seconds, the end after two more. It wakes the window the way a capture worker does.
    std::atomic<bool> drawn{false};
    std::thread device([&] {
        const auto started_by = Clock::now() + std::chrono::seconds(60);
        while (!drawn && Clock::now() < started_by)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::seconds(2));
        {
            std::lock_guard lock(mutex);
            text = "second line";
            handed_over = Clock::now();
        }
        request_frame_wake();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        quit_at = Clock::now();
        quit = true;
        request_frame_wake();
    });
    RunnerHooks hooks;
    hooks.after_frame = [&](const RenderedFrame&) { drawn = true; };
    auto ran = run_native_window(
        small_window(),
        [&]() -> std::unique_ptr<GuiApp> {
            return std::make_unique<RestingApp>(frames, mutex, text, quit);
        },
        hooks);
    device.join();
    ASSERT_TRUE(ran.ok()) << ran.error();
    EXPECT_LE(frames_between(frames, began, handed_over), 2u + kFramesBeforeRest + 2u);
    // The first frame after the hand-over shows the new line.
    const auto next = std::find_if(frames.begin(), frames.end(),
                                   [&](const auto& f) { return f.start >= handed_over; });
    ASSERT_NE(next, frames.end());
    EXPECT_EQ(next->text, "second line");
    EXPECT_LE(frames_between(frames, handed_over, quit_at), 1u + kFramesBeforeRest + 1u);
}

TEST(FramePacing, ATimerAskedForFallsDueInARestingWindow) {
    std::vector<RestingApp::Shown> frames;
    std::mutex mutex;
    const std::string text = "unchanged";
    std::atomic<bool> quit{false};
    const auto timer = std::chrono::milliseconds(1500);
    // Ends the run should the timer never come.
    std::atomic<bool> finished{false};
    std::thread watchdog([&] {
        const auto until = Clock::now() + std::chrono::seconds(90);
        while (!finished && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        quit = true;
        request_frame_wake();
    });
    RunnerHooks hooks;
    hooks.after_frame = [&](const RenderedFrame&) {
        if (!frames.empty() && frames.back().start - frames.front().start >= timer) {
            quit = true;  // the frame after this closes the window
            request_frame_wake();
        }
    };
    auto ran = run_native_window(
        small_window(),
        [&]() -> std::unique_ptr<GuiApp> {
            auto app = std::make_unique<RestingApp>(frames, mutex, text, quit);
            app->set_timer(timer);
            return app;
        },
        hooks);
    finished = true;
    watchdog.join();
    ASSERT_TRUE(ran.ok()) << ran.error();
    ASSERT_FALSE(frames.empty());
    // The window rested after settling and came back for its timer, long before the watchdog.
    const auto timed = std::find_if(frames.begin(), frames.end(), [&](const auto& f) {
        return f.start - frames.front().start >= timer;
    });
    ASSERT_NE(timed, frames.end());
    EXPECT_LT(timed->start - frames.front().start, std::chrono::seconds(30));
    EXPECT_LE(frames_between(frames, frames.front().start, timed->start),
              2u + kFramesBeforeRest + 2u);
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
