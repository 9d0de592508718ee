// The native window runner: one GLFW window with an OpenGL 3 context, drawn by the GUI
// toolkit once per frame on the calling thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/native_options.hpp"
#include "support/result.hpp"

struct GLFWwindow;

namespace morvel::ui {

// What one frame may ask of the runner.
class FrameContext {
  public:
    explicit FrameContext(GLFWwindow* window, bool close_requested)
        : window_(window), close_requested_(close_requested) {}

    // Another frame after `delay` at the latest, even without input.
    void request_repaint_after(std::chrono::milliseconds delay);
    std::optional<std::chrono::milliseconds> repaint_after() const { return repaint_after_; }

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
};

// The application object as the runner sees it.
class GuiApp {
  public:
    virtual ~GuiApp() = default;
    // Once per frame, before the toolkit's new frame: the fonts may be rebuilt here.
    virtual void before_frame() {}
    // Once per frame, between the toolkit's new frame and its render.
    virtual void update(FrameContext& frame) = 0;
    // Once after the last frame, while the window and its context still exist.
    virtual void on_exit() {}
};

// Called once, after the window, its OpenGL context and the toolkit's context exist.
using GuiAppCreator = std::function<std::unique_ptr<GuiApp>()>;

struct RenderedFrame {
    int index = 0;  // 0 for the first frame
    int framebuffer_width = 0;
    int framebuffer_height = 0;
    int window_width = 0;
    int window_height = 0;
};

// For tests only: the program runs with none of these set.
struct RunnerHooks {
    int max_frames = 0;  // end the event loop after this many frames; 0 = until closed
    // Called after a frame was rendered, before the buffers are swapped, with its context
    // current (so the frame can be read back).
    std::function<void(const RenderedFrame&)> after_render;
};

// Opens the window and runs the event loop until the window has closed. Ends with the
// application's on-exit call and the window gone. The error says what could not be
// created: the window system, the window, its OpenGL context or the renderer.
Result<void, std::string> run_native_window(const NativeOptions& options, GuiAppCreator creator,
                                            const RunnerHooks& hooks = {});

}  // namespace morvel::ui
