#include "ui/widgets/small_widgets.hpp"

#include <imgui.h>

#include "ui/theme/palette.hpp"

namespace morvel::ui {

void show_notice_hover_body(std::string_view text, bool without_hint) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (!without_hint)
        ImGui::TextUnformatted("Click or press Enter for details.");
    ImGui::PopTextWrapPos();
}

bool draw_manage_profiles_button() {
    ImGui::PushStyleColor(ImGuiCol_Text, palette::kAccent);
    const bool clicked = ImGui::Button("Manage profiles");
    ImGui::PopStyleColor();
    return clicked;
}

bool draw_access_edit_toggle(bool editing) {
    // One id for both labels, so a click is not lost when the label changes.
    return ImGui::Button(editing ? "Done editing###access_edit_toggle"
                                 : "Edit access###access_edit_toggle");
}

}  // namespace morvel::ui
