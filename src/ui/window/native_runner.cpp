#include "ui/window/native_runner.hpp"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "support/worker.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/texture_changes.hpp"
#include "ui/widgets/window_focus.hpp"
#include "ui/window/input_queue.hpp"

namespace morvel::ui {

namespace {

// The window system reports its errors through a callback; the last one is kept for the
// error text of a failed start. Only the GUI thread talks to the window system.
std::string& last_window_system_error() {
    static std::string text;
    return text;
}

void remember_window_system_error(int /*code*/, const char* description) {
    last_window_system_error() = description != nullptr ? description : "";
}

std::string with_reason(const char* what) {
    std::string text = what;
    if (!last_window_system_error().empty())
        text += ": " + last_window_system_error();
    return text;
}

// The runner's clear colour: unmultiplied RGBA (12, 12, 12, 180).
constexpr float kClear[4] = {12.0f / 255.0f, 12.0f / 255.0f, 12.0f / 255.0f, 180.0f / 255.0f};

// OpenGL 3.2 core, the oldest context the renderer's shaders ("#version 150") run on.
constexpr int kGlMajor = 3;
constexpr int kGlMinor = 2;
constexpr const char* kGlslVersion = "#version 150";

// Owns the window system, the window and the toolkit's context in the order they were
// made, and takes them down in reverse.
class Session {
  public:
    ~Session() {
        if (renderer_ready_)
            ImGui_ImplOpenGL3_Shutdown();
        if (platform_ready_)
            ImGui_ImplGlfw_Shutdown();
        if (context_ != nullptr)
            ImGui::DestroyContext(context_);
        if (window_ != nullptr)
            glfwDestroyWindow(window_);
        if (initialised_) {
            set_worker_end_wake(nullptr);
            glfwTerminate();
        }
    }

    Result<void, std::string> open(const NativeOptions& options) {
        last_window_system_error().clear();
        glfwSetErrorCallback(remember_window_system_error);
        if (glfwInit() == GLFW_FALSE) {
            return err(with_reason("could not start the window system"));
        }
        initialised_ = true;
        // A worker that has answered wakes the event loop at once rather than at the next
        // timed repaint.
        set_worker_end_wake(glfwPostEmptyEvent);

        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, kGlMajor);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, kGlMinor);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
        glfwWindowHint(GLFW_DECORATED, options.decorated ? GLFW_TRUE : GLFW_FALSE);
        glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
        glfwWindowHint(GLFW_VISIBLE, GLFW_TRUE);
        glfwWindowHint(GLFW_MAXIMIZED, GLFW_FALSE);
        glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_name.c_str());
        glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.app_name.c_str());

        window_ = glfwCreateWindow(options.inner_size.width, options.inner_size.height,
                                   options.title.c_str(), nullptr, nullptr);
        if (window_ == nullptr) {
            return err(with_reason("could not create the window and its OpenGL context"));
        }
        glfwSetWindowSizeLimits(window_, options.min_inner_size.width,
                                options.min_inner_size.height, GLFW_DONT_CARE, GLFW_DONT_CARE);
        if (options.icon.width > 0 && options.icon.height > 0) {
            GLFWimage icon;
            icon.width = options.icon.width;
            icon.height = options.icon.height;
            icon.pixels = const_cast<unsigned char*>(options.icon.pixels.data());
            glfwSetWindowIcon(window_, 1, &icon);
        }
        glfwMakeContextCurrent(window_);
        glfwSwapInterval(1);

        IMGUI_CHECKVERSION();
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        if (!options.persist_runner_storage) {
            io.IniFilename = nullptr;
            io.LogFilename = nullptr;
        }
        // The runner installs the window's input callbacks itself (install_window_input).
        if (!ImGui_ImplGlfw_InitForOpenGL(window_, false)) {
            return err(std::string("could not connect the GUI toolkit to the window"));
        }
        platform_ready_ = true;
        if (!ImGui_ImplOpenGL3_Init(kGlslVersion)) {
            return err(std::string("could not set up OpenGL rendering"));
        }
        renderer_ready_ = true;
        return {};
    }

    GLFWwindow* window() const { return window_; }

  private:
    bool initialised_ = false;
    GLFWwindow* window_ = nullptr;
    ImGuiContext* context_ = nullptr;
    bool platform_ready_ = false;
    bool renderer_ready_ = false;
};

// Set when the window system says the window's content was lost (exposed, restored): the
// next frame is presented whatever its draw data. GUI thread only.
bool& presentation_forced() {
    static bool forced = true;
    return forced;
}

void force_presentation(GLFWwindow* window) {
    presentation_forced() = true;
    if (WindowInput* input = installed_window_input(window))
        input->ask_for_frame();
}

// The OpenGL fences of the context (3.2 core has them), loaded once the context is current.
// Null members when the driver gives none.
struct DrawingFences {
    PFNGLFENCESYNCPROC fence = nullptr;
    PFNGLCLIENTWAITSYNCPROC wait = nullptr;
    PFNGLDELETESYNCPROC remove = nullptr;

    bool available() const { return fence != nullptr && wait != nullptr && remove != nullptr; }
};

const DrawingFences& drawing_fences() {
    static const DrawingFences fences = [] {
        DrawingFences f;
        f.fence = reinterpret_cast<PFNGLFENCESYNCPROC>(glfwGetProcAddress("glFenceSync"));
        f.wait = reinterpret_cast<PFNGLCLIENTWAITSYNCPROC>(glfwGetProcAddress("glClientWaitSync"));
        f.remove = reinterpret_cast<PFNGLDELETESYNCPROC>(glfwGetProcAddress("glDeleteSync"));
        return f;
    }();
    return fences;
}

// How often the display's progress is looked at while the steps wait for answers beside it,
// and the longest the steps go on before the swap takes over the waiting.
constexpr auto kDrawingPoll = std::chrono::microseconds(1000);
constexpr auto kLongestDrawingWait = std::chrono::milliseconds(100);

// Hands the frame's picture to the display and, while it is drawn, runs the steps between
// frames for each steps wake that comes: with software drawing the display takes longer over a
// picture than the frame took to make it, and the swap would hold the thread that long. Returns
// once the picture is drawn (or after kLongestDrawingWait, the swap then waiting for the rest),
// with whether the steps ran.
bool run_steps_while_drawing(GuiApp& app) {
    const DrawingFences& fences = drawing_fences();
    GLsync drawn = fences.available() ? fences.fence(GL_SYNC_GPU_COMMANDS_COMPLETE, 0) : nullptr;
    glFlush();
    bool ran = false;
    const auto give_up = std::chrono::steady_clock::now() + kLongestDrawingWait;
    for (;;) {
        if (take_steps_wake()) {
            app.between_frames();
            ran = true;
        }
        if (drawn == nullptr || fences.wait(drawn, 0, 0) != GL_TIMEOUT_EXPIRED ||
            std::chrono::steady_clock::now() >= give_up)
            break;
        // Wakes at once for an answer; the drawing is looked at again after kDrawingPoll.
        wait_for_steps_wake(kDrawingPoll);
    }
    if (drawn != nullptr)
        fences.remove(drawn);
    return ran;
}

// A running 64-bit fingerprint. Each step is a bijection of the state for a given word, so a
// frame that differs from another in a single word always gets another fingerprint.
class Fingerprint {
  public:
    void add(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (; size >= 8; bytes += 8, size -= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes, 8);
            mix(word);
        }
        std::uint64_t tail = 0;
        if (size != 0)
            std::memcpy(&tail, bytes, size);
        mix(tail ^ (static_cast<std::uint64_t>(size) << 56));
    }
    template <class T>
    void add_value(const T& value) {
        add(&value, sizeof value);
    }
    std::uint64_t value() const { return state_; }

  private:
    void mix(std::uint64_t word) {
        state_ = (state_ ^ word) * 0x9E3779B97F4A7C15ULL;
        state_ ^= state_ >> 32;
    }
    std::uint64_t state_ = 0xCBF29CE484222325ULL;
};

}  // namespace

std::uint64_t draw_data_fingerprint(const ImDrawData& data, int framebuffer_width,
                                    int framebuffer_height) {
    Fingerprint print;
    print.add_value(framebuffer_width);
    print.add_value(framebuffer_height);
    print.add_value(data.Valid);
    print.add_value(data.DisplayPos);
    print.add_value(data.DisplaySize);
    print.add_value(data.FramebufferScale);
    print.add_value(data.CmdListsCount);
    for (int i = 0; i < data.CmdListsCount; ++i) {
        const ImDrawList& list = *data.CmdLists[i];
        print.add_value(list.VtxBuffer.Size);
        print.add(list.VtxBuffer.Data,
                  sizeof(ImDrawVert) * static_cast<std::size_t>(list.VtxBuffer.Size));
        print.add_value(list.IdxBuffer.Size);
        print.add(list.IdxBuffer.Data,
                  sizeof(ImDrawIdx) * static_cast<std::size_t>(list.IdxBuffer.Size));
        print.add_value(list.CmdBuffer.Size);
        for (const ImDrawCmd& command : list.CmdBuffer) {
            print.add_value(command.ClipRect);
            print.add_value(command.TextureId);
            print.add_value(command.VtxOffset);
            print.add_value(command.IdxOffset);
            print.add_value(command.ElemCount);
            print.add_value(command.UserCallback);
            print.add_value(command.UserCallbackData);
        }
    }
    return print.value();
}

void FramePacer::wait_for_next_frame(std::optional<std::chrono::steady_clock::time_point> limit,
                                     const std::function<void()>& between,
                                     const std::function<bool()>& frame_asked) {
    using Clock = std::chrono::steady_clock;
    // Input, the window system or a worker's frame wake asked for a frame: it starts as soon as
    // the shortest interval allows.
    bool wanted = false;
    for (;;) {
        // The wakes are flags, not the events that carried them: a wake whose event someone
        // else's wait took is still seen here.
        const PendingWakes wakes = take_pending_wakes();
        if (wakes.frame || (frame_asked && frame_asked()))
            wanted = true;
        steps_since_start_ = steps_since_start_ || wakes.steps;
        if (wakes.steps && between) {
            between();
            due_within(kStepsShownWithin);
        } else if (wakes.steps) {
            wanted = true;
        }
        const auto now = Clock::now();
        const auto earliest = last_start_ ? *last_start_ + kShortestFrameInterval : now;
        if (now >= earliest && (wanted || (due_ && now >= *due_))) {
            glfwPollEvents();  // what came meanwhile is in this frame's input
            woken_ = wanted;
            return;
        }
        if (limit && now >= *limit) {
            woken_ = wanted;
            return;
        }
        std::optional<Clock::time_point> until;
        if (wanted)
            until = earliest;
        else if (due_)
            until = std::max(*due_, earliest);
        if (limit && (!until || *limit < *until))
            until = limit;
        if (until) {
            const std::chrono::duration<double> left = *until - now;
            glfwWaitEventsTimeout(std::max(left.count(), 1e-6));
        } else {
            glfwWaitEvents();
        }
    }
}

void FramePacer::steps_ran() {
    due_within(kStepsShownWithin);
    steps_since_start_ = true;
}

void FramePacer::due_within(std::chrono::milliseconds delay) {
    const auto at = std::chrono::steady_clock::now() + delay;
    if (!due_ || at < *due_)
        due_ = at;
}

void FramePacer::frame_finished(const FrameContext& frame, bool active) {
    due_ = frame.repaint_due();
    if (active || woken_)
        unchanged_frames_ = 0;
    else
        ++unchanged_frames_;
    const std::optional<std::chrono::milliseconds> cadence = frame.repaint_cadence();
    if (!cadence || unchanged_frames_ >= kFramesBeforeRest)
        return;
    const auto next = std::chrono::steady_clock::now() + *cadence;
    if (!due_ || next < *due_)
        due_ = next;
}

void FramePacer::frame_started() {
    last_start_ = std::chrono::steady_clock::now();
    const bool steps = take_pending_wakes().steps;
    steps_answering_ = std::exchange(steps_since_start_, false) || steps;
}

void FrameContext::request_repaint_after(std::chrono::milliseconds delay) {
    repaint_after_ = repaint_after_ ? std::min(*repaint_after_, delay) : delay;
    const auto due = std::chrono::steady_clock::now() + delay;
    repaint_due_ = repaint_due_ ? std::min(*repaint_due_, due) : due;
}

void FrameContext::request_repaint_while_changing(std::chrono::milliseconds delay) {
    cadence_ = cadence_ ? std::min(*cadence_, delay) : delay;
}

void FrameContext::cancel_close() {
    close_requested_ = false;
    glfwSetWindowShouldClose(window_, GLFW_FALSE);
}

void FrameContext::request_close() {
    close_by_app_ = true;
    glfwSetWindowShouldClose(window_, GLFW_TRUE);
}

Result<void, std::string> run_native_window(const NativeOptions& options, GuiAppCreator creator,
                                            const RunnerHooks& hooks) {
    WindowInput input;  // outlives the window, whose callbacks fill it
    Session session;
    if (auto opened = session.open(options); !opened.ok())
        return opened;
    GLFWwindow* window = session.window();
    install_window_input(window, input);

    std::unique_ptr<GuiApp> app = creator();

    // Expose and restore events mean the window's pixels must be drawn again.
    glfwSetWindowRefreshCallback(window, force_presentation);
    presentation_forced() = true;

    FramePacer pacer;
    std::optional<std::uint64_t> presented;  // the fingerprint of what the screen shows
    std::optional<std::uint64_t> previous;   // the fingerprint of the frame before
    for (int index = 0;; ++index) {
        pacer.wait_for_next_frame(
            std::nullopt, [&] { app->between_frames(); }, [&] { return input.take_frame_asked(); });
        pacer.frame_started();

        FrameContext frame(window, glfwWindowShouldClose(window) == GLFW_TRUE);
        app->before_frame();
        note_window_focus(glfwGetWindowAttrib(window, GLFW_FOCUSED) == GLFW_TRUE);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        // The queued input this frame can take, in order; the rest waits for the next frames,
        // which follow at once.
        const InputShare share = input.queue().take_for_frame();
        hand_input_to_toolkit(input.queue().handed(), share, ImGui::GetIO());
        express_frame_in_points(ImGui::GetIO(), installed_interface_scale());
        ImGui::NewFrame();
        app->update(frame);
        ImGui::Render();
        // What a worker answered while the frame ran is taken now, before the picture is drawn,
        // and again as answers come while the display draws it, before the swap: a worker that
        // answers during a long frame need not wait for the next one.
        app->between_frames();

        bool steps_ran = false;  // while the display drew the picture
        RenderedFrame rendered;
        rendered.index = index;
        glfwGetFramebufferSize(window, &rendered.framebuffer_width, &rendered.framebuffer_height);
        glfwGetWindowSize(window, &rendered.window_width, &rendered.window_height);
        // A frame that would put the same pixels on the screen is neither drawn nor swapped.
        const std::uint64_t fingerprint = draw_data_fingerprint(
            *ImGui::GetDrawData(), rendered.framebuffer_width, rendered.framebuffer_height);
        const bool texture_changed = take_texture_changed();
        const bool changed = presentation_forced() || texture_changed || !previous ||
                             *previous != fingerprint;
        previous = fingerprint;
        rendered.presented = hooks.after_render || changed || !presented ||
                             *presented != fingerprint;
        if (rendered.presented) {
            presentation_forced() = false;
            glViewport(0, 0, rendered.framebuffer_width, rendered.framebuffer_height);
            glClearColor(kClear[0], kClear[1], kClear[2], kClear[3]);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            // While the transfers answer, their steps run as the display draws the picture.
            if (pacer.steps_answering())
                steps_ran = run_steps_while_drawing(*app);
            else
                glFlush();
            if (hooks.after_render)
                hooks.after_render(rendered);
            glfwSwapBuffers(window);
            presented = fingerprint;
        }
        if (hooks.after_frame)
            hooks.after_frame(rendered);
        // Typing (the caret blinks) and a held button (a drag) keep the frames coming.
        const ImGuiIO& io = ImGui::GetIO();
        pacer.frame_finished(frame, changed || io.WantTextInput || ImGui::IsAnyMouseDown());
        if (steps_ran)
            pacer.steps_ran();

        if (frame.closing())
            break;
        if (hooks.max_frames > 0 && index + 1 >= hooks.max_frames)
            break;
    }

    app->on_exit();
    app.reset();
    return {};
}

}  // namespace morvel::ui
