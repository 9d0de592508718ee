/*
 * Ties a queued command to the window it came from, so that a refusal can be shown there. The
 * origin is stored in the view state, and drawing asks that same state for the window's line.
 */
#include "ui/collaboration/refusal_line.hpp"

#include <imgui.h>

#include <utility>

#include "ui/theme/palette.hpp"

namespace morvel::ui {

void record_collaboration_command(CollaborationViewState& view, CollaborationWindow window,
                                  CollaborationCommands& commands, CollaborationCommand command) {
    note_refusal_origin(view, window);
    commands.push_back(std::move(command));
}

void show_refusal_line(CollaborationViewState& view, CollaborationWindow window) {
    const auto text = take_refusal_line(view, window);
    if (!text)
        return;
    ImGui::PushStyleColor(ImGuiCol_Text, palette::kRed);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text->data(), text->data() + text->size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

}  // namespace morvel::ui
