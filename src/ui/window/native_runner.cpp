#include "ui/window/native_runner.hpp"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <utility>

#include "support/worker.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/window_focus.hpp"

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
        if (!ImGui_ImplGlfw_InitForOpenGL(window_, true)) {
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

// Waits for input, or until the frame's repaint request falls due.
void wait_for_next_frame(std::optional<std::chrono::steady_clock::time_point> due) {
    if (!due) {
        glfwWaitEvents();
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (*due <= now) {
        glfwPollEvents();
        return;
    }
    const std::chrono::duration<double> left = *due - now;
    glfwWaitEventsTimeout(left.count());
}

}  // namespace

void FrameContext::request_repaint_after(std::chrono::milliseconds delay) {
    repaint_after_ = repaint_after_ ? std::min(*repaint_after_, delay) : delay;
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
    Session session;
    if (auto opened = session.open(options); !opened.ok())
        return opened;
    GLFWwindow* window = session.window();

    std::unique_ptr<GuiApp> app = creator();

    std::optional<std::chrono::steady_clock::time_point> due = std::chrono::steady_clock::now();
    for (int index = 0;; ++index) {
        wait_for_next_frame(due);

        FrameContext frame(window, glfwWindowShouldClose(window) == GLFW_TRUE);
        app->before_frame();
        note_window_focus(glfwGetWindowAttrib(window, GLFW_FOCUSED) == GLFW_TRUE);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        express_frame_in_points(ImGui::GetIO(), installed_interface_scale());
        ImGui::NewFrame();
        app->update(frame);
        ImGui::Render();

        RenderedFrame rendered;
        rendered.index = index;
        glfwGetFramebufferSize(window, &rendered.framebuffer_width, &rendered.framebuffer_height);
        glfwGetWindowSize(window, &rendered.window_width, &rendered.window_height);
        glViewport(0, 0, rendered.framebuffer_width, rendered.framebuffer_height);
        glClearColor(kClear[0], kClear[1], kClear[2], kClear[3]);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        if (hooks.after_render)
            hooks.after_render(rendered);
        glfwSwapBuffers(window);

        due.reset();
        if (frame.repaint_after())
            due = std::chrono::steady_clock::now() + *frame.repaint_after();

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
