// The whole program in its native window, for the benchmarks that operate it on a device: the
// program runs as run_main runs it (its GLFW window, its own frame pacing, its real workers) in
// the journeys' world of a home of its own, with a pseudo-terminal linked into the device
// folder that port discovery scans. The operator's actions are recorded in the program's own
// frames, where the screens record theirs.
#pragma once

#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/session/monitors/monitor_port_choice.hpp"
#include "app/session/session_action.hpp"
#include "app/shell/app_frame.hpp"
#include "app/shell/run_main.hpp"
#include "bench_pty.hpp"
#include "e2e/e2e_program.hpp"
#include "ui/window/main_panels.hpp"
#include "ui/window/morvel_window.hpp"
#include "ui/window/native_runner.hpp"

namespace morvel::bench {

// Sets the terminal raw on the device's side (it sends bytes as they are until the program
// sets its own side raw) and links it into `dev` under a port-like name, as the journeys'
// device is; the link's path.
inline std::filesystem::path link_device_port(const Pty& pty, const std::filesystem::path& dev) {
    termios raw{};
    ::tcgetattr(pty.slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(pty.slave, TCSANOW, &raw);
    std::filesystem::create_directories(dev);
    const std::filesystem::path port = dev / "ttyV0";
    std::filesystem::create_symlink(pty.path, port);
    return port;
}

// One frame of the program (run_window_frame) with the operator's actions in it: they are
// recorded after the panels, before the frame is finished.
inline void operate_frame(AppState& state, ui::FrameContext& frame,
                          const std::function<void(AppState&)>& act) {
    update_app_frame(state, ui::read_frame_input(frame));
    ui::draw_main_panels(state);
    act(state);
    finish_app_frame(state);
    ui::carry_out_window_requests(state.frame.window, frame);
}

// The operator picks `port` in the first monitor's port box and presses "Connect Device", in
// a frame of the program; false when port discovery does not list the port.
inline bool connect_listed_port(AppState& state, ui::FrameContext& frame, const std::string& port) {
    bool listed = false;
    operate_frame(state, frame, [&](AppState& app) {
        const auto found = testing::listed_port(app, port);
        if (!found)
            return;
        listed = true;
        MonitorSession& first = app.monitor_set.monitors.front();
        select_detected_port(first, DetectedPortChoice{found->port_name, found->label, found->port_name});
        app.frame.actions.push_back(session_action::Connect{first.id});
    });
    return listed;
}

// The program's application object as a benchmark operates it: the runner's calls other than
// the update go to the program as they are; the login window is dismissed, as for an operator
// who works locally or signs in otherwise.
class OperatedApp : public ui::GuiApp {
  public:
    explicit OperatedApp(std::unique_ptr<ui::GuiApp> program)
        : program_(std::move(program)), state_(static_cast<ui::MorvelApp&>(*program_).state()) {
        state_.login_prompt_pending = false;
    }
    void before_frame() override { program_->before_frame(); }
    void between_frames() override { program_->between_frames(); }
    void on_exit() override { program_->on_exit(); }

  protected:
    std::unique_ptr<ui::GuiApp> program_;
    AppState& state_;
};

// Runs the program in its window in the journeys' world of `home` (port discovery also scans
// `dev`) until the window closes. `operated` wraps the program's application object as the
// runner's application; `after_frame` is called after every frame, drawn or not.
inline Result<void, std::string> run_operated_program(
    const std::filesystem::path& home, const std::filesystem::path& dev,
    const std::function<std::unique_ptr<ui::GuiApp>(std::unique_ptr<ui::GuiApp>)>& operated,
    const std::function<void(const ui::RenderedFrame&)>& after_frame) {
    ui::AppCreation creation;
    creation.startup = testing::e2e_startup(home, dev);
    return run_main([&](const NativeOptions& options, Sender<UpdateHandoff> handoff) {
        ui::GuiAppCreator program = ui::morvel_app_creator(std::move(handoff), creation);
        ui::RunnerHooks hooks;
        hooks.after_frame = after_frame;
        return ui::run_native_window(
            options, [&]() -> std::unique_ptr<ui::GuiApp> { return operated(program()); }, hooks);
    });
}

// Runs the program as run_operated_program does on a new pseudo-terminal device linked into
// `home`/dev. `make` (program, terminal, port path) wraps the program as the runner's
// application, an Operated; `after_frame` (that Operated, frame) is called after every frame.
// The failure text, empty when the window ran.
template <class Operated, class Make, class AfterFrame>
std::string run_program_on_device(const std::filesystem::path& home, Make make,
                                  AfterFrame after_frame) {
    Pty pty;
    if (pty.path.empty())
        return "no pseudo-terminal";
    const std::filesystem::path port = link_device_port(pty, home / "dev");
    Operated* operated = nullptr;
    const auto ran = run_operated_program(
        home, home / "dev",
        [&](std::unique_ptr<ui::GuiApp> program) -> std::unique_ptr<ui::GuiApp> {
            std::unique_ptr<Operated> made = make(std::move(program), pty, port.string());
            operated = made.get();
            return made;
        },
        [&](const ui::RenderedFrame& rendered) { after_frame(*operated, rendered); });
    return ran.ok() ? std::string() : "the window did not run: " + ran.error();
}

}  // namespace morvel::bench
