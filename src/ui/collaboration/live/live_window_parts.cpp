/*
 * Wraps ImGui calls so that the live-sharing windows get the same button size, spacing and cut-off
 * text, leaving the style stacks as they were.
 */
#include "ui/collaboration/live/live_window_parts.hpp"

#include <algorithm>
#include <string>

#include "ui/theme/theme.hpp"
#include "ui/widgets/text_elide.hpp"

namespace morvel::ui {

bool live_row_button(const char* label) {
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 6.0f);
    // The last argument leaves out any "##" suffix, which the button doesn't draw either.
    const ImVec2 text = ImGui::CalcTextSize(label, nullptr, true);
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    const bool clicked = ImGui::Button(label, ImVec2(std::max(64.0f, text.x + 2.0f * padding.x),
                                                     std::max(34.0f, text.y + 2.0f * padding.y)));
    ImGui::PopStyleVar();
    return clicked;
}

void live_gap(float points) {
    // The Dummy is an item and brings one more ItemSpacing.y, which is taken off here: with
    // spacing 4, a gap of 6 needs a height of 2.
    ImGui::Dummy(ImVec2(0.0f, std::max(points - ImGui::GetStyle().ItemSpacing.y, 0.0f)));
}

void live_one_line_label(std::string_view text, ImU32 colour) {
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    const std::string shown =
        elide_to_width(font, size, text, std::max(ImGui::GetContentRegionAvail().x, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered())
        show_tooltip(text);
}

}  // namespace morvel::ui
