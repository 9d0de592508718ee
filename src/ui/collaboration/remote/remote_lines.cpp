#include "ui/collaboration/remote/remote_lines.hpp"

#include <string>

#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/collaboration_widgets.hpp"
#include "ui/widgets/text_elide.hpp"

namespace morvel::ui {

ImU32 line_colour(LineColour colour) {
    switch (colour) {
        case LineColour::Teal:
            return palette::rgb(72, 197, 170);
        case LineColour::Grey:
            return palette::rgb(183, 183, 183);
        case LineColour::Amber:
            return palette::rgb(218, 174, 72);
        case LineColour::Red:
            return palette::rgb(218, 85, 99);
        case LineColour::Green:
            return palette::rgb(83, 180, 126);
        case LineColour::Default:
            break;
    }
    return ImGui::GetColorU32(ImGuiCol_Text);
}

void push_serial_id(std::uint64_t view_serial) {
    ImGui::PushID(static_cast<int>(static_cast<std::uint32_t>(view_serial)));
    ImGui::PushID(static_cast<int>(static_cast<std::uint32_t>(view_serial >> 32)));
}

ImGuiID remote_id(const char* name, std::uint64_t view_serial) {
    push_serial_id(view_serial);
    const ImGuiID id = ImGui::GetID(name);
    ImGui::PopID();
    ImGui::PopID();
    return id;
}

void remote_line(std::string_view text, LineColour colour, bool small) {
    wrapped_label(text, FontFamily::Proportional, small ? 12.0f : ImGui::GetFontSize(),
                  line_colour(colour));
}

void remote_cut_line(std::string_view text, LineColour colour, float points) {
    ImFont* font = find_font(FontFamily::Proportional, points);
    const std::string shown =
        elide_to_width(font, points, text, ImGui::GetContentRegionAvail().x);
    ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, line_colour(colour));
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    if (shown.size() != text.size() && ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30.0f);
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
}

}  // namespace morvel::ui
