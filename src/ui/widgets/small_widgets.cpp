#include "ui/widgets/small_widgets.hpp"

#include <imgui.h>

#include <cmath>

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

void show_spinner() {
    const float size = ImGui::GetTextLineHeight();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    if (!ImGui::IsItemVisible())
        return;
    constexpr float kTurnsPerSecond = 1.0f;
    constexpr float kTwoPi = 6.2831853f;
    constexpr int kSegments = 24;
    const float radius = size * 0.5f - 2.0f;
    const ImVec2 centre(at.x + size * 0.5f, at.y + size * 0.5f);
    const float start =
        static_cast<float>(std::fmod(ImGui::GetTime() * kTurnsPerSecond, 1.0)) * kTwoPi;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PathClear();
    draw->PathArcTo(centre, radius, start, start + kTwoPi * 0.75f, kSegments);
    draw->PathStroke(palette::kSecondaryText, 0, 2.0f);
}

}  // namespace morvel::ui
