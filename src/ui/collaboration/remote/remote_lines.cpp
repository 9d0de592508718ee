/*
 * Small ImGui drawing helpers that map line colours to packed colour values, draw wrapped lines
 * and separators, and build ids that differ per view serial. remote_line takes its colour from
 * line_colour, and remote_id relies on push_serial_id for the same id scope that callers can open
 * around their own items.
 */
#include "ui/collaboration/remote/remote_lines.hpp"

#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/collaboration_widgets.hpp"

namespace morvel::ui {

ImU32 line_colour(LineColour colour) {
    switch (colour) {
        case LineColour::Teal:
            return palette::kAccent;
        case LineColour::Grey:
            return palette::kSecondaryText;
        case LineColour::Amber:
            return palette::kAttentionAmber;
        case LineColour::Red:
            return palette::kFailureText;
        case LineColour::Green:
            return palette::kSuccessGreen;
        case LineColour::Default:
            break;
    }
    // Default reads the current style's text colour at the time of the call, so it follows a
    // pushed style colour.
    return ImGui::GetColorU32(ImGuiCol_Text);
}

// PushID takes an int, so the 64-bit serial is pushed as its low half and then its high half.
// Serial 0x100000002 pushes 2, then 1, and so stays distinct from serial 2.
void push_serial_id(std::uint64_t view_serial) {
    ImGui::PushID(static_cast<int>(static_cast<std::uint32_t>(view_serial)));
    ImGui::PushID(static_cast<int>(static_cast<std::uint32_t>(view_serial >> 32)));
}

ImGuiID remote_id(const char* name, std::uint64_t view_serial) {
    // The id is hashed while both halves are on the stack, so it matches an item of that name
    // drawn inside push_serial_id at the same stack level.
    push_serial_id(view_serial);
    const ImGuiID id = ImGui::GetID(name);
    ImGui::PopID();
    ImGui::PopID();
    return id;
}

void remote_separator() {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6.0f));
    ImGui::Separator();
    ImGui::PopStyleVar();
}

void remote_line(std::string_view text, LineColour colour, bool small) {
    wrapped_label(text, FontFamily::Proportional, small ? 12.0f : ImGui::GetFontSize(),
                  line_colour(colour));
}

}  // namespace morvel::ui
