#include "ui/window/morvel_window.hpp"

#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/app_frame.hpp"
#include "app/shell/collaboration/collaboration_pump.hpp"
#include "ui/collaboration/projects/projects_browser_panel.hpp"
#include "ui/collaboration/workspace_panel.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/texture_changes.hpp"
#include "ui/window/main_panels.hpp"
#include "ui/window/window_commands.hpp"

namespace morvel::ui {

FrameInput read_frame_input(const FrameContext& frame) {
    const ImGuiIO& io = ImGui::GetIO();
    FrameInput input;
    input.close_requested = frame.close_requested();
    input.copy_shortcut =
        (io.KeyCtrl || io.KeySuper) && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_C), false);
    input.keyboard_focus_taken = io.WantTextInput;
    return input;
}

void carry_out_window_requests(const WindowRequests& requests, FrameContext& frame) {
    if (requests.clipboard_text)
        ImGui::SetClipboardText(requests.clipboard_text->c_str());
    // The frame's regular repaint keeps worker answers flowing while the window is busy; the
    // workers wake a resting window themselves. Any other delay is a timer that falls due.
    if (requests.repaint_after == kRepaintInterval)
        frame.request_repaint_while_changing(kRepaintInterval);
    else if (requests.repaint_after)
        frame.request_repaint_after(*requests.repaint_after);
    if (requests.wake_after)
        frame.request_repaint_after(*requests.wake_after);
    if (requests.close)
        frame.request_close();
    else if (requests.cancel_close)
        frame.cancel_close();
    // The process has one native window, so one move in progress at a time.
    static WindowDrag drag;
    if (frame.window() != nullptr) {
        WindowCommands commands;
        commands.start_drag = requests.start_window_drag;
        commands.start_resize = sense_window_edges(frame.window());
        commands.set_maximized = requests.set_maximized;
        commands.minimize = requests.minimize;
        apply_window_commands(frame.window(), commands, drag);
    }
}

void run_window_frame(AppState& app, FrameContext& frame) {
    update_app_frame(app, read_frame_input(frame));
    draw_main_panels(app);
    finish_app_frame(app);
    carry_out_window_requests(app.frame.window, frame);
}

namespace {

// The start-up check of the fonts: a text character that the built-in fonts cannot draw is a
// fault of the build, said once on the diagnostic stream; the program still runs.
void report_uncovered_characters(const std::vector<ImWchar>& uncovered) {
    if (uncovered.empty()) {
        return;
    }
    std::string line = "Warning: the built-in fonts cannot draw these text characters:";
    for (ImWchar c : uncovered) {
        char code[16];
        std::snprintf(code, sizeof code, " U+%04X", static_cast<unsigned>(c));
        line += code;
    }
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

}  // namespace


void rebuild_fonts_at_scale(float scale) {
    install_fonts(scale);
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
    note_texture_changed();
    // Sizes stay in points: the frame's input is expressed in points at this scale.
    ImGui::GetStyle() = morvel_style();
}

void MorvelApp::before_frame() {
    const std::optional<float> asked = state_->frame.window.ui_scale;
    if (!asked || *asked == baked_scale_)
        return;
    rebuild_fonts_at_scale(*asked);
    baked_scale_ = *asked;
}

void MorvelApp::update(FrameContext& frame) {
    run_window_frame(*state_, frame);
}

void MorvelApp::between_frames() {
    pump_transfers_between_frames(*state_);
}

GuiAppCreator morvel_app_creator(Sender<UpdateHandoff> handoff_sender, AppCreation creation) {
    // std::function needs a copyable target; the runner calls it once.
    auto sender = std::make_shared<Sender<UpdateHandoff>>(std::move(handoff_sender));
    return [sender, creation = std::move(creation)]() -> std::unique_ptr<GuiApp> {
        auto state = create_app_state(std::move(*sender), creation.startup);
        report_uncovered_characters(install_fonts_and_theme());
        // The collaboration workspace shows the projects browser, unless screens of its own
        // were given to it before the window started.
        if (workspace_screens().empty())
            workspace_screens().push_back(projects_browser_panel);
        return std::make_unique<MorvelApp>(std::move(state));
    };
}

Result<void, std::string> run_morvel_window(const NativeOptions& options,
                                            Sender<UpdateHandoff> handoff_sender) {
    return run_native_window(options, morvel_app_creator(std::move(handoff_sender)));
}

}  // namespace morvel::ui
