// Input that comes faster than the frames, in the program's real window: each gap between two
// frames carries a whole gesture (a click's press and release, a typed command with its Enter,
// twelve BackSpaces, Ctrl+A, Ctrl+A and Ctrl+C right after typing, Tab between characters),
// given to the window's own callbacks as the window system gives them, with nothing after it.
// Each gesture must act, in order, without further input: the command bar sends exactly the
// commands typed to the pseudo-terminal device and empties, the BackSpaces remove the
// characters typed before them, Ctrl+A selects what the next character replaces, Ctrl+A and
// Ctrl+C copy the whole field with the last character typed before them, Tab moves the
// keyboard to the next field of a form, and a click on a tab selects its monitor.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "app/preferences/command_ending.hpp"
#include "app/session/command_destination.hpp"
#include "app/session/monitors/monitor_set.hpp"
#include "platform/serial_port_pty.hpp"
#include "platform/temp_folder.hpp"
#include "support/worker.hpp"
#include "ui/frame_driver.hpp"
#include "ui/window/frame_watchdog.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/window/main_panels.hpp"
#include "ui/window/monitor_tab_items.hpp"
#include "ui/window/morvel_window.hpp"
#include "ui/window/utility_tabs.hpp"

namespace morvel::ui::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The window system's events, given to the callbacks installed on the window as the window
// system gives them when it hands the program its queued events.
class WindowSystem {
  public:
    explicit WindowSystem(GLFWwindow* window) : window_(window) {}

    void key(int key, bool down) {
        GLFWkeyfun installed = glfwSetKeyCallback(window_, nullptr);
        glfwSetKeyCallback(window_, installed);
        if (key == GLFW_KEY_LEFT_CONTROL)
            mods_ = down ? (mods_ | GLFW_MOD_CONTROL) : (mods_ & ~GLFW_MOD_CONTROL);
        if (key == GLFW_KEY_LEFT_SHIFT)
            mods_ = down ? (mods_ | GLFW_MOD_SHIFT) : (mods_ & ~GLFW_MOD_SHIFT);
        if (installed != nullptr)
            installed(window_, key, glfwGetKeyScancode(key), down ? GLFW_PRESS : GLFW_RELEASE,
                      mods_);
    }
    void character(unsigned c) {
        GLFWcharfun installed = glfwSetCharCallback(window_, nullptr);
        glfwSetCharCallback(window_, installed);
        if (installed != nullptr)
            installed(window_, c);
    }
    void stroke(int key) {
        this->key(key, true);
        this->key(key, false);
    }
    // As a keyboard types `text`: each key down, its character, the key up; Shift around the
    // upper-case letters and '+'.
    void type(const std::string& text) {
        for (const char c : text) {
            const bool shifted = std::isupper(static_cast<unsigned char>(c)) || c == '+';
            const int key = c == '+' ? GLFW_KEY_EQUAL
                                     : std::toupper(static_cast<unsigned char>(c));  // A-Z, 0-9
            if (shifted)
                this->key(GLFW_KEY_LEFT_SHIFT, true);
            this->key(key, true);
            character(static_cast<unsigned char>(c));
            this->key(key, false);
            if (shifted)
                this->key(GLFW_KEY_LEFT_SHIFT, false);
        }
    }
    // The pointer enters the window at `at` (in points), and the left button goes down and up.
    void click(ImVec2 at) {
        const float scale = installed_interface_scale();
        const double x = at.x * scale;
        const double y = at.y * scale;
        glfwSetCursorPos(window_, x, y);  // the pointer itself, for whoever asks where it is
        GLFWcursorenterfun entered = glfwSetCursorEnterCallback(window_, nullptr);
        glfwSetCursorEnterCallback(window_, entered);
        if (entered != nullptr)
            entered(window_, GLFW_TRUE);
        GLFWcursorposfun moved = glfwSetCursorPosCallback(window_, nullptr);
        glfwSetCursorPosCallback(window_, moved);
        if (moved != nullptr)
            moved(window_, x, y);
        GLFWmousebuttonfun button = glfwSetMouseButtonCallback(window_, nullptr);
        glfwSetMouseButtonCallback(window_, button);
        if (button != nullptr) {
            button(window_, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
            button(window_, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
        }
    }

  private:
    GLFWwindow* window_;
    int mods_ = 0;
};

// The program's frame as its window runs it (run_window_frame), with the items it adds logged
// and the operator's actions of the frame recorded between its screens and its finish.
class OperatedProgram : public GuiApp {
  public:
    explicit OperatedProgram(std::unique_ptr<GuiApp> program) : program_(std::move(program)) {}
    AppState& state() { return static_cast<MorvelApp&>(*program_).state(); }
    const ItemLog& items() const { return items_; }
    // Runs in the next frame after its screens.
    void in_next_frame(std::function<void(AppState&)> act) { act_ = std::move(act); }

    void before_frame() override { program_->before_frame(); }
    void update(FrameContext& frame) override {
        items_.clear();
        AppState& app = state();
        update_app_frame(app, read_frame_input(frame));
        draw_main_panels(app);
        if (act_)
            std::exchange(act_, {})(app);
        finish_app_frame(app);
        carry_out_window_requests(app.frame.window, frame);
    }
    void between_frames() override { program_->between_frames(); }
    void on_exit() override { program_->on_exit(); }

  private:
    std::unique_ptr<GuiApp> program_;
    ItemLog items_;
    std::function<void(AppState&)> act_;
};

// One gesture: what the operator does in one gap between two frames, and what holds once it
// has acted.
struct Gesture {
    std::string name;
    std::function<void(OperatedProgram&, WindowSystem&)> act;
    std::function<bool(const AppState&, const std::string& device)> acted;
};

TEST(FastInput, EveryKeyAndClickBetweenTwoFramesActsInOrder) {
    morvel::testing::PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    morvel::testing::TempFolder home;
    std::string device;  // what the device received
    std::string ending;  // the command bar's line ending

    const auto monitor = [](const AppState& app) -> const MonitorSession& {
        return app.monitor_set.monitors.front();
    };
    const auto clipboard = [] {
        const char* text = glfwGetClipboardString(glfwGetCurrentContext());
        return std::string(text != nullptr ? text : "");
    };
    const auto click_entry = [](OperatedProgram& program, WindowSystem& system) {
        const std::optional<FoundItem> entry = program.items().find("##command_entry");
        ASSERT_TRUE(entry.has_value());
        system.click(entry->centre());
    };
    const std::vector<Gesture> gestures = {
        {"connect",
         [&](OperatedProgram& program, WindowSystem&) {
             AppState& app = program.state();
             ASSERT_TRUE(add_monitor_session(app.monitor_set));
             app.monitor_set.active_monitor_id = 1;
             ending = ending_bytes(app.monitor_set.monitors.front().command_ending);
             program.in_next_frame([&](AppState& state) {
                 state.monitor_set.monitors.front().port_name = pty.path();
                 state.frame.actions.push_back(session_action::Connect{1});
             });
         },
         [](const AppState& app, const std::string&) {
             const auto d = describe_command_destination(app.monitor_set, 1);
             return d && d->sendable;
         }},
        {"a command and Enter",
         [&](OperatedProgram& program, WindowSystem& system) {
             click_entry(program, system);
             system.type("AT+GMR");
             system.stroke(GLFW_KEY_ENTER);
         },
         [&](const AppState& app, const std::string& received) {
             return received == "AT+GMR" + ending && monitor(app).command_input.empty();
         }},
        {"the next command and Enter",
         [&](OperatedProgram& program, WindowSystem& system) {
             click_entry(program, system);
             system.type("AT+GMR");
             system.stroke(GLFW_KEY_ENTER);
         },
         [&](const AppState& app, const std::string& received) {
             return received == "AT+GMR" + ending + "AT+GMR" + ending &&
                    monitor(app).command_input.empty();
         }},
        {"twelve BackSpaces",
         [&](OperatedProgram& program, WindowSystem& system) {
             click_entry(program, system);
             system.type("0123456789ab");
             for (int i = 0; i < 12; ++i)
                 system.stroke(GLFW_KEY_BACKSPACE);
             system.type("ok");
         },
         [&](const AppState& app, const std::string&) {
             return monitor(app).command_input == "ok";
         }},
        {"Ctrl+A",
         [](OperatedProgram&, WindowSystem& system) {
             system.key(GLFW_KEY_LEFT_CONTROL, true);
             system.stroke(GLFW_KEY_A);
             system.key(GLFW_KEY_LEFT_CONTROL, false);
             system.type("x");
         },
         [&](const AppState& app, const std::string&) {
             return monitor(app).command_input == "x";
         }},
        {"characters, then Ctrl+A and Ctrl+C at once",
         [&](OperatedProgram& program, WindowSystem& system) {
             click_entry(program, system);
             system.type("abc3");
             for (const int key : {GLFW_KEY_A, GLFW_KEY_C}) {
                 system.key(GLFW_KEY_LEFT_CONTROL, true);
                 system.stroke(key);
                 system.key(GLFW_KEY_LEFT_CONTROL, false);
             }
         },
         [&](const AppState& app, const std::string&) {
             return monitor(app).command_input == "xabc3" && clipboard() == "xabc3";
         }},
        {"a click on the second tab",
         [](OperatedProgram& program, WindowSystem& system) {
             const std::vector<FoundItem> tabs = monitor_tab_items(program.items().items());
             ASSERT_EQ(tabs.size(), 2u);
             system.click(ImVec2(tabs[1].min.x + 40.0f, tabs[1].centre().y));
         },
         [](const AppState& app, const std::string&) {
             return app.monitor_set.active_monitor_id == 2u;
         }},
    };

    // Ends a run whose gesture never acts: after a minute, frames come again, and the window
    // closes.
    FrameWatchdog watchdog(std::chrono::milliseconds(50));

    OperatedProgram* program = nullptr;
    std::size_t next = 0;         // the gesture to make once the one before has acted
    std::string waiting_for;      // the gesture made and not yet acted
    bool closing = false;
    RunnerHooks hooks;
    hooks.after_frame = [&](const RenderedFrame&) {
        device += pty.device_read(1 << 16, std::chrono::milliseconds(0));
        AppState& app = program->state();
        if (!waiting_for.empty() && gestures[next - 1].acted(app, device))
            waiting_for.clear();
        GLFWwindow* window = glfwGetCurrentContext();
        if (!closing && (watchdog.gave_up() || (waiting_for.empty() && next == gestures.size()))) {
            closing = true;
            glfwSetWindowShouldClose(window, GLFW_TRUE);
        }
        if (closing) {
            // The program stops its capture and asks about the history it did not save.
            if (!app.monitor_set.close_requests.empty() &&
                std::holds_alternative<MonitorAwaitingDiscard>(monitor(app).close_state)) {
                const CloseRequest decision = app.monitor_set.close_requests.front();
                program->in_next_frame([decision](AppState& state) {
                    state.frame.actions.push_back(session_action::CloseWithoutSaving{decision});
                });
            }
            return;
        }
        if (!waiting_for.empty())
            return;
        // One whole gesture in this gap, and nothing more until it has acted.
        WindowSystem system(window);
        waiting_for = gestures[next].name;
        gestures[next++].act(*program, system);
    };
    auto ran = run_native_window(
        morvel_native_options(RgbaImage{}),
        [&]() -> std::unique_ptr<GuiApp> {
            GuiAppCreator creator = morvel_app_creator(
                make_channel<UpdateHandoff>(1).first, creation_with_port(pty.path(), home.path()));
            auto made = std::make_unique<OperatedProgram>(creator());
            made->state().login_prompt_pending = false;
            program = made.get();
            return made;
        },
        hooks);
    watchdog.finish();
    ASSERT_TRUE(ran.ok()) << ran.error();
    EXPECT_FALSE(watchdog.gave_up()) << "\"" << waiting_for << "\" did not act";
    EXPECT_EQ(next, gestures.size());
    // Exactly the commands typed reached the device, each with its line ending.
    EXPECT_EQ(device, "AT+GMR" + ending + "AT+GMR" + ending);
}

// Two text fields in one window, as a form lays them out.
class TwoFields : public GuiApp {
  public:
    std::string first;
    std::string second;
    ImVec2 first_centre;

    void update(FrameContext&) override {
        ImGui::SetNextWindowPos(ImVec2(40.0f, 40.0f));
        ImGui::SetNextWindowSize(ImVec2(320.0f, 160.0f));
        ImGui::Begin("##form", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::InputText("##first", &first);
        const ImVec2 min = ImGui::GetItemRectMin();
        const ImVec2 max = ImGui::GetItemRectMax();
        first_centre = ImVec2((min.x + max.x) / 2.0f, (min.y + max.y) / 2.0f);
        ImGui::InputText("##second", &second);
        ImGui::End();
    }
};

// Tab between characters typed in one gap: the characters before it stay in the field that had
// the keyboard, Tab moves the keyboard to the next field, and the characters after it go there.
TEST(FastInput, TabMovesTheKeyboardToTheNextFieldBetweenTypedCharacters) {
    FrameWatchdog watchdog(std::chrono::milliseconds(50));
    TwoFields* form = nullptr;  // lives as long as the window
    bool typed = false;
    std::string first;
    std::string second;
    RunnerHooks hooks;
    hooks.after_frame = [&](const RenderedFrame& rendered) {
        GLFWwindow* window = glfwGetCurrentContext();
        WindowSystem system(window);
        if (rendered.index == 0)
            return;  // the fields are laid out from the first frame on
        if (!typed) {
            typed = true;
            system.click(form->first_centre);
            system.type("ab");
            system.stroke(GLFW_KEY_TAB);
            system.type("c");
            return;
        }
        first = form->first;
        second = form->second;
        if (watchdog.gave_up() || (first == "ab" && second == "c")) {
            glfwSetWindowShouldClose(window, GLFW_TRUE);
            request_frame_wake();  // the frame that closes
        }
    };
    auto ran = run_native_window(
        morvel_native_options(RgbaImage{}),
        [&]() -> std::unique_ptr<GuiApp> {
            auto made = std::make_unique<TwoFields>();
            form = made.get();
            return made;
        },
        hooks);
    watchdog.finish();
    ASSERT_TRUE(ran.ok()) << ran.error();
    EXPECT_EQ(first, "ab");
    EXPECT_EQ(second, "c");
}

}  // namespace
}  // namespace morvel::ui::testing
