// The native window runner: one GLFW window with an OpenGL 3 context, drawn by the GUI
// toolkit once per frame on the calling thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/native_options.hpp"
#include "support/result.hpp"

struct GLFWwindow;
struct ImDrawData;

namespace morvel::ui {

// What one frame may ask of the runner.
class FrameContext {
  public:
    explicit FrameContext(GLFWwindow* window, bool close_requested)
        : window_(window), close_requested_(close_requested) {}

    // Another frame after `delay` at the latest, even without input, counted from this call.
    void request_repaint_after(std::chrono::milliseconds delay);
    // Another frame after `delay`, but only while the window is not at rest: while the
    // picture changes, the operator types or holds a button, or for a few frames after input
    // or a wake. At rest the window waits for input, a wake or the next timed repaint.
    void request_repaint_while_changing(std::chrono::milliseconds delay);
    std::optional<std::chrono::milliseconds> repaint_cadence() const { return cadence_; }
    std::optional<std::chrono::milliseconds> repaint_after() const { return repaint_after_; }
    // When the repaint asked for falls due; none when no repaint was asked for.
    std::optional<std::chrono::steady_clock::time_point> repaint_due() const {
        return repaint_due_;
    }

    // The window system asked to close the window before this frame. Unless the frame
    // cancels it, the window closes after this frame.
    bool close_requested() const { return close_requested_; }
    // The native window the frame is drawn into.
    GLFWwindow* window() const { return window_; }
    // Keeps the window open after a close request.
    void cancel_close();
    // Closes the window after this frame.
    void request_close();
    // The window closes after this frame.
    bool closing() const { return close_requested_ || close_by_app_; }

  private:
    GLFWwindow* window_;
    bool close_requested_;
    bool close_by_app_ = false;
    std::optional<std::chrono::milliseconds> repaint_after_;
    std::optional<std::chrono::steady_clock::time_point> repaint_due_;
    std::optional<std::chrono::milliseconds> cadence_;
};

// Frames never start closer together than this, whether or not the display's refresh limits
// them.
inline constexpr std::chrono::milliseconds kShortestFrameInterval{8};

// Unchanged frames after the last change, input or wake before the window rests: input the
// toolkit spreads over frames and layouts that settle over two frames are drawn by then.
inline constexpr int kFramesBeforeRest = 3;

// After the work between frames ran for a worker's steps wake, a frame follows at the latest
// this long after (the window's repaint interval), and shows what the steps changed and takes
// what else the workers left.
inline constexpr std::chrono::milliseconds kStepsShownWithin{50};

// When the next frame starts: at the repaint the last frame asked for, sooner when input, the
// window system or a worker's frame wake asks for one, but never sooner than
// kShortestFrameInterval after the last frame started. Handles the window system's events
// while it waits; a worker's steps wake runs the work between frames at once, as often as
// such wakes come, and starts no frame sooner than kStepsShownWithin.
class FramePacer {
  public:
    // Waits until the next frame may start, or until `limit` when that comes first. `between`
    // is the work between frames, run for each steps wake (without it, a steps wake asks for
    // a frame, which runs that work itself). `frame_asked` tells whether input waits for a
    // frame or the window system asked for one since it was last called: a frame then follows
    // as soon as the shortest interval is over, and the window does not rest while input waits.
    void wait_for_next_frame(
        std::optional<std::chrono::steady_clock::time_point> limit = std::nullopt,
        const std::function<void()>& between = {},
        const std::function<bool()>& frame_asked = {});
    // The frame starts now: the workers' wakes are taken (the frame runs the work between
    // frames too), so that what they queue from here on wakes the loop again.
    void frame_started();
    // A steps wake came since the frame before started (taken by the wait, while that frame's
    // picture was drawn, or by this frame's start): the transfers are answering, and their
    // steps are worth running while this frame's picture is drawn.
    bool steps_answering() const { return steps_answering_; }
    // What the frame that just ran asked for. `active` says the frame differs from the one
    // before it, or the operator is in the middle of an input (typing, a button held).
    void frame_finished(const FrameContext& frame, bool active);
    // The work between frames ran for a steps wake outside the wait (while a picture was
    // drawn): a frame shows what it changed within kStepsShownWithin, and the next frame
    // counts the transfers as answering.
    void steps_ran();
    // The window rests: no frame is due until input, a wake or a timed repaint.
    bool resting() const { return !due_; }

  private:
    // A frame falls due at the latest `delay` from now.
    void due_within(std::chrono::milliseconds delay);

    std::optional<std::chrono::steady_clock::time_point> last_start_;
    bool woken_ = true;        // the frame that runs now started before it was due
    bool steps_answering_ = false;    // see steps_answering()
    bool steps_since_start_ = false;  // a steps wake came since the current frame started
    int unchanged_frames_ = 0;  // unchanged frames in a row since the last change or wake
    std::optional<std::chrono::steady_clock::time_point> due_ = std::chrono::steady_clock::now();
};

// A cheap fingerprint of a frame's draw data: its display area, every vertex, index and
// command, and the framebuffer's size. Two frames with the same fingerprint put the same
// pixels on the screen (as long as no texture changed under the same id).
std::uint64_t draw_data_fingerprint(const ImDrawData& data, int framebuffer_width,
                                    int framebuffer_height);

// The application object as the runner sees it.
class GuiApp {
  public:
    virtual ~GuiApp() = default;
    // Once per frame, before the toolkit's new frame: the fonts may be rebuilt here.
    virtual void before_frame() {}
    // Once per frame, between the toolkit's new frame and its render.
    virtual void update(FrameContext& frame) = 0;
    // After each frame's update, before its picture is drawn; and for each steps wake
    // (request_steps_wake) that comes while the display draws a picture or while the runner
    // waits for the next frame: work that must not wait for the next frame (no drawing, no
    // toolkit calls), bounded per call.
    virtual void between_frames() {}
    // Once after the last frame, while the window and its context still exist.
    virtual void on_exit() {}
};

// Called once, after the window, its OpenGL context and the toolkit's context exist.
using GuiAppCreator = std::function<std::unique_ptr<GuiApp>()>;

struct RenderedFrame {
    int index = 0;  // 0 for the first frame
    // False when the frame's draw data was the same as the last presented frame's, so it was
    // neither drawn nor swapped.
    bool presented = true;
    int framebuffer_width = 0;
    int framebuffer_height = 0;
    int window_width = 0;
    int window_height = 0;
};

// For tests only: the program runs with none of these set.
struct RunnerHooks {
    int max_frames = 0;  // end the event loop after this many frames; 0 = until closed
    // Called after a frame was rendered, before the buffers are swapped, with its context
    // current (so the frame can be read back). With it set, every frame is drawn.
    std::function<void(const RenderedFrame&)> after_render;
    // Called after every frame, drawn or not.
    std::function<void(const RenderedFrame&)> after_frame;
};

// Opens the window and runs the event loop until the window has closed. Ends with the
// application's on-exit call and the window gone. The error says what could not be
// created: the window system, the window, its OpenGL context or the renderer.
Result<void, std::string> run_native_window(const NativeOptions& options, GuiAppCreator creator,
                                            const RunnerHooks& hooks = {});

}  // namespace morvel::ui
