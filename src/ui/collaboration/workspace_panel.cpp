/*
 * Runs the workspace's step of a frame: it refreshes the share offer, opens a fixed panel over the
 * free area, lets the registered screens draw in order into one shared WorkspaceOutputs, and then
 * carries those outputs out.
 */
#include "ui/collaboration/workspace_panel.hpp"

#include <imgui.h>

#include <utility>

#include "app/shell/app_state.hpp"
#include "ui/theme/palette.hpp"

namespace morvel::ui {

namespace {

constexpr float kNarrowWidth = 900.0f;

constexpr ImGuiWindowFlags kPanelFlags =
    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNavFocus;

}  // namespace

float workspace_panel_margin(float available_width) {
    return available_width < kNarrowWidth ? 16.0f : 24.0f;
}

std::vector<WorkspaceScreen>& workspace_screens() {
    static std::vector<WorkspaceScreen> screens;
    return screens;
}

void handle_remote_view_command(AppState& app, float min_x, float min_y, float max_x,
                                float max_y) {
    const WorkspaceFlags flags = workspace_flags(app);
    refresh_share_capture_available(app, flags.leaving_view);

    WorkspaceOutputs outputs;
    const float margin = workspace_panel_margin(max_x - min_x);
    ImGui::SetNextWindowPos(ImVec2(min_x, min_y));
    ImGui::SetNextWindowSize(ImVec2(max_x - min_x, max_y - min_y));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, palette::kCentralFill);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(margin, margin));
    ImGui::Begin(kWorkspacePanelName, nullptr, kPanelFlags);
    // Begin has already used these styles, so they are popped before the screens draw; otherwise
    // windows opened by a screen would inherit the panel's fill and padding.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
    for (const WorkspaceScreen& screen : workspace_screens())
        screen(app, flags.workspace_shown, outputs);
    ImGui::End();

    // Runs after End and the loop, so the screens of this frame have finished drawing before the
    // recorded commands act on `app`.
    carry_out_workspace_outputs(app, std::move(outputs));
}

}  // namespace morvel::ui
