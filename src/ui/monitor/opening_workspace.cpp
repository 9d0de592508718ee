/*
 * Centres one line of text in a child region that fills the space available.
 */
#include "ui/monitor/opening_workspace.hpp"

#include <algorithm>

namespace morvel::ui {

ImVec2 centred_offset(ImVec2 area, ImVec2 content) {
    // Half the spare room goes before the content: 100 wide with content of 60 starts at 20.
    // Content of 120 would give -10 and starts at 0.
    return ImVec2(std::max(0.0f, (area.x - content.x) * 0.5f),
                  std::max(0.0f, (area.y - content.y) * 0.5f));
}

void opening_workspace_overlay() {
    ImGui::BeginChild("##opening_workspace", ImVec2(0.0f, 0.0f), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    const ImVec2 offset =
        centred_offset(ImGui::GetContentRegionAvail(), ImGui::CalcTextSize(kOpeningWorkspaceText));
    const ImVec2 start = ImGui::GetCursorPos();
    ImGui::SetCursorPos(ImVec2(start.x + offset.x, start.y + offset.y));
    ImGui::TextUnformatted(kOpeningWorkspaceText);
    ImGui::EndChild();
}

}  // namespace morvel::ui
