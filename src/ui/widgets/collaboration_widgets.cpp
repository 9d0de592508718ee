#include "ui/widgets/collaboration_widgets.hpp"

#include <algorithm>

#include "ui/theme/palette.hpp"

namespace morvel::ui {

bool primary_action_button(const char* label) {
    ImFont* font = find_font(FontFamily::InterMedium, 13.0f);
    ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Button, palette::kAccent);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, palette::rgb(96, 214, 188));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, palette::rgb(60, 170, 146));
    ImGui::PushStyleColor(ImGuiCol_Text, palette::rgb(18, 18, 18));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 6.0f);
    const ImVec2 text = ImGui::CalcTextSize(label, nullptr, true);
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    const ImVec2 size(std::max(76.0f, text.x + 2.0f * padding.x),
                      std::max(34.0f, text.y + 2.0f * padding.y));
    const bool pressed = ImGui::Button(label, size);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(4);
    ImGui::PopFont();
    return pressed;
}

void wrapped_label(std::string_view text, FontFamily family, float points, ImU32 colour) {
    ImGui::PushFont(find_font(family, points));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void small_muted_label(std::string_view text) {
    wrapped_label(text, FontFamily::Proportional, 12.0f, palette::kSecondaryText);
}

}  // namespace morvel::ui
