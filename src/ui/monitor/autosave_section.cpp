/*
 * Draws the caption and a hand-painted autosave switch in one row. An invisible button supplies
 * the clicks and hover, autosave_switch_look turns the state into colours and a knob position, and
 * the draw list paints them over the button's rectangle. A click appends an action and changes
 * nothing here, so the switch shows its new position once the caller passes the new state.
 */
#include "ui/monitor/autosave_section.hpp"

#include <algorithm>

#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"

namespace morvel::ui {

namespace {

constexpr float kCaptionSize = 14.0f;
constexpr float kKnobRadius = 6.0f;
constexpr float kKnobInset = 10.0f;

}  // namespace

AutosaveSwitchLook autosave_switch_look(bool on, bool hovered) {
    AutosaveSwitchLook look;
    look.track = on ? palette::rgb(91, 105, 119) : palette::kHoverFill;
    look.stroke = hovered ? palette::kLightText : palette::kStroke;
    // With a width of 32 and an inset of 10, the knob's centre is at 22 when on and at 10 when
    // off.
    look.knob_x = on ? kAutosaveSwitchWidth - kKnobInset : kKnobInset;
    return look;
}

std::string autosave_switch_hover(const std::optional<std::filesystem::path>& log_path) {
    std::string hover = "Enable text autosave; actual write status appears below";
    // '\n', not "\n": GCC 12 falsely warns of an unbounded copy in the insert of "\n".
    if (log_path)
        hover += '\n' + log_path->string();
    return hover;
}

void show_device_sidebar_autosave_section(bool autosave_enabled,
                                          const std::optional<std::filesystem::path>& log_path,
                                          const CommandDestination& destination,
                                          std::vector<SessionAction>& actions) {
    const bool enabled = destination.accepts_input;
    const ImVec2 row = ImGui::GetCursorScreenPos();
    ImFont* font = find_font(FontFamily::Proportional, kCaptionSize);
    const float caption_height = font->FontSize;
    // The taller of caption and switch sets the row, and each is centred in it: a caption 14
    // points high beside the 20-point switch starts 3 points down, the switch at 0.
    const float row_height = std::max(caption_height, kAutosaveSwitchHeight);

    ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + (row_height - caption_height) / 2.0f));
    ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, palette::kSecondaryText);
    ImGui::TextUnformatted("Auto-Save Logs");
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::SameLine();
    const float switch_x = ImGui::GetCursorScreenPos().x;
    ImGui::SetCursorScreenPos(ImVec2(switch_x, row.y + (row_height - kAutosaveSwitchHeight) / 2.0f));

    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::InvisibleButton(
        "Auto-Save Logs", ImVec2(kAutosaveSwitchWidth, kAutosaveSwitchHeight));
    const bool hovered = ImGui::IsItemHovered();
    ImGui::EndDisabled();
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const AutosaveSwitchLook look = autosave_switch_look(autosave_enabled, hovered && enabled);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // Draw list shapes do not pick up the fading of BeginDisabled, so the style's disabled alpha
    // is multiplied into each colour by hand.
    const float alpha = enabled ? 1.0f : ImGui::GetStyle().DisabledAlpha;
    auto faded = [alpha](ImU32 c) {
        ImVec4 v = ImGui::ColorConvertU32ToFloat4(c);
        v.w *= alpha;
        return ImGui::ColorConvertFloat4ToU32(v);
    };
    draw->AddRectFilled(min, max, faded(look.track), 10.0f);
    draw->AddRect(min, max, faded(look.stroke), 10.0f, 0, 1.0f);
    draw->AddCircleFilled(ImVec2(min.x + look.knob_x, (min.y + max.y) / 2.0f), kKnobRadius,
                          faded(palette::kLightText));
    // The path goes through "%s", since a '%' in a file name would otherwise be read as a format.
    if (enabled && hovered)
        ImGui::SetTooltip("%s", autosave_switch_hover(log_path).c_str());
    if (clicked && enabled)
        actions.push_back(
            session_action::SetAutosaveEnabled{destination.monitor_id, !autosave_enabled});
    // The cursor was moved by hand, so it is set below the row for what follows; the empty item
    // makes ImGui count that position in the content's size.
    ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + row_height));
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
}

}  // namespace morvel::ui
