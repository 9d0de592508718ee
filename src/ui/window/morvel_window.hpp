// The program's window: the application object behind the native runner.
#pragma once

#include <memory>
#include <string>

#include "app/shell/app_frame.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/native_options.hpp"
#include "app/shell/software_update_exit.hpp"
#include "app/shell/update_handoff.hpp"
#include "support/channel.hpp"
#include "support/result.hpp"
#include "ui/window/native_runner.hpp"

namespace morvel::ui {

// What the window system and the toolkit report before a frame.
FrameInput read_frame_input(const FrameContext& frame);

// Does what the frame asked of the window: the clipboard text, the repaint, and closing the
// window or keeping it open.
void carry_out_window_requests(const WindowRequests& requests, FrameContext& frame);

// One frame of the program in the window: the input, update_app_frame, the panels,
// finish_app_frame and the window requests, in this order.
void run_window_frame(AppState& app, FrameContext& frame);

// Runs AppState in the window: the per-frame update with the window's panels, and the
// on-exit step.
class MorvelApp : public GuiApp {
  public:
    explicit MorvelApp(std::unique_ptr<AppState> state)
        : state_(std::move(state)) {}
    // Bakes the fonts again when the last frame asked for another interface scale.
    void before_frame() override;
    void update(FrameContext& frame) override;
    // The transfers' steps (a publication, a live share) do not wait for the next frame
    // (pump_transfers_between_frames).
    void between_frames() override;
    // Hands a prepared update to the program's main when the exit allows it.
    void on_exit() override { finish_app_on_exit(*state_); }

    AppState& state() { return *state_; }

  private:
    std::unique_ptr<AppState> state_;
    float baked_scale_ = 1.0f;  // the scale the fonts and style were made for
};

// Bakes the program's fonts for `scale` window pixels to the point; the runner then gives each
// frame's input in points (express_frame_in_points). Between frames only: the atlas cannot
// change while a frame is being built.
void rebuild_fonts_at_scale(float scale);

// What building the application object reads: the environment.
struct AppCreation {
    AppStartup startup;
};

// The one-shot creator the runner calls once the window exists: builds AppState with the
// hand-off sender, then installs the fonts, text styles and theme.
GuiAppCreator morvel_app_creator(Sender<UpdateHandoff> handoff_sender, AppCreation creation = {});

// The program's window runner (see run_main).
Result<void, std::string> run_morvel_window(const NativeOptions& options,
                                            Sender<UpdateHandoff> handoff_sender);

}  // namespace morvel::ui
