/*
 * Draws the panel under the displayed monitor and turns Send or Enter into a SendCommand.
 * show_displayed_command_bar looks up the active monitor and its shortcuts and passes pointers to
 * show_command_bar, which paints the background, draws the recall row and calls show_command_row
 * for the entry, picker and button. The widgets edit the MonitorSession in place, so a chip
 * clicked in the upper row has changed the entry text before the entry is drawn in the same frame.
 * Sends are appended to the caller's action list. Widths, hint and enabled state come from
 * functions free of ImGui state.
 */
#include "ui/monitor/command_bar.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <string>

#include "ui/monitor/command_recall.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/icons.hpp"

namespace morvel::ui {

namespace {

using palette::rgb;

constexpr float kRecallRowHeight = 32.0f;
constexpr float kRowGap = 8.0f;
constexpr float kLowerBandTop = 44.0f;
constexpr float kControlHeight = 32.0f;
constexpr float kPickerWidth = 92.0f;
constexpr float kRowSpacing = 10.0f;  // (112 − picker) / 2 between the three controls

// The entry's frame: margins 10 left and right, 9 top and bottom, around a 20-point input.
constexpr float kEntryMarginX = 10.0f;
constexpr float kEntryMarginY = 9.0f;
constexpr float kEntryInputHeight = 20.0f;
constexpr float kEntryHeight = kEntryInputHeight + 2.0f * kEntryMarginY;
constexpr float kPromptWidth = 14.0f;
constexpr float kPromptGap = 8.0f;
constexpr float kEntryPoints = 14.0f;

constexpr ImU32 kEntryFill = rgb(10, 10, 10);
constexpr ImU32 kHintText = rgb(102, 102, 102);
constexpr ImU32 kSendLabel = rgb(24, 24, 24);

// GetColorU32 multiplies the alpha by the style's current alpha, which BeginDisabled lowers.
// Colours handed straight to the draw list skip that step, so shapes drawn by hand need this to
// dim along with the widgets.
ImU32 faded(ImU32 colour) {
    return ImGui::GetColorU32(palette::to_vec4(colour));
}

bool enter_pressed_once() {
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
}

// The framed entry: the ">" prompt and the single-line input over the monitor's entry text.
// Gives whether the input lost the keyboard in this frame.
bool show_command_entry(MonitorSession& monitor, float entry_width, bool enabled,
                        CommandBarRects& rects) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 end(pos.x + entry_width, pos.y + kEntryHeight);
    ImDrawList* draw = ImGui::GetWindowDrawList();

    ImGui::BeginDisabled(!enabled);
    draw->AddRectFilled(pos, end, faded(kEntryFill), 4.0f);
    draw->AddRect(pos, end, faded(palette::kStroke), 4.0f);

    // The prompt, centred in a 14 × 20 box.
    ImFont* mono = find_font(FontFamily::Monospace, kEntryPoints);
    const ImVec2 prompt_min(pos.x + kEntryMarginX, pos.y + kEntryMarginY);
    const ImVec2 prompt_size = mono->CalcTextSizeA(kEntryPoints, 1.0e9f, 0.0f, ">");
    draw->AddText(mono, kEntryPoints,
                  ImVec2(prompt_min.x + (kPromptWidth - prompt_size.x) / 2.0f,
                         prompt_min.y + (kEntryInputHeight - prompt_size.y) / 2.0f),
                  faded(palette::kDimText), ">");

    // The input, in the command font, on the entry's own fill.
    ImFont* font = find_font(FontFamily::RazorazAzur, kEntryPoints);
    ImGui::SetCursorScreenPos(ImVec2(prompt_min.x + kPromptWidth + kPromptGap, prompt_min.y));
    ImGui::PushFont(font);
    // The padding makes the input 20 points high: a font of size 14 gets (20 - 14) / 2 = 3 above
    // and below. A font taller than 20 gets no padding rather than a negative one.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(0.0f, std::max((kEntryInputHeight - font->FontSize) / 2.0f, 0.0f)));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, kHintText);
    ImGui::PushStyleColor(ImGuiCol_Text, palette::kLightText);
    // 42 is margin 10, prompt 14, gap 8 and margin 10, so a 192-point entry leaves 150 for the
    // text.
    ImGui::SetNextItemWidth(entry_width - 42.0f);
    ImGui::InputTextWithHint("##command_entry", command_entry_hint(entry_width),
                             &monitor.command_input);
    // These three ask about the last item, so they must be read here: the Dummy further down takes
    // that place. Enter ends editing in a single-line input, which makes lost_focus true in the
    // frame of the press.
    const bool lost_focus = ImGui::IsItemDeactivated();
    const bool focused = ImGui::IsItemActive();
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopStyleColor(5);
    ImGui::PopStyleVar(2);
    ImGui::PopFont();

    if (focused) {
        draw->AddRect(ImVec2(pos.x + 0.5f, pos.y + 0.5f), ImVec2(end.x - 0.5f, end.y - 0.5f),
                      palette::kAccent, 4.0f);
    } else if (hovered) {
        draw->AddRect(ImVec2(pos.x + 0.5f, pos.y + 0.5f), ImVec2(end.x - 0.5f, end.y - 0.5f),
                      palette::kDimText, 4.0f);
    }
    ImGui::EndDisabled();

    // The frame's whole size is the item the row lays out.
    ImGui::SetCursorScreenPos(pos);
    ImGui::Dummy(ImVec2(entry_width, kEntryHeight));
    rects.entry_min = pos;
    rects.entry_max = end;
    return lost_focus;
}

// The choice is written to the monitor at once and no action is recorded for it. The picker is
// enabled with the entry, not with Send, so the ending can be chosen while sending is not
// possible.
void show_line_ending_picker(MonitorSession& monitor, const CommandDestination& destination,
                             bool enabled, CommandBarRects& rects) {
    ImGui::BeginDisabled(!enabled);
    const float font_size = ImGui::GetFontSize();
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(ImGui::GetStyle().FramePadding.x,
                               std::max((kControlHeight - font_size) / 2.0f, 0.0f)));
    ImGui::SetNextItemWidth(kPickerWidth);
    const bool open = themed_begin_combo("##line_ending", line_ending_name(monitor.command_ending));
    if (!open && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", line_ending_hover_text(destination.title).c_str());
    rects.picker_min = ImGui::GetItemRectMin();
    rects.picker_max = ImGui::GetItemRectMax();
    ImGui::PopStyleVar();
    if (open) {
        for (CommandEnding ending : kLineEndingChoices) {
            if (ImGui::Selectable(line_ending_name(ending), ending == monitor.command_ending))
                monitor.command_ending = ending;
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
}

// Gives whether Send was clicked.
bool show_send_button(const CommandRowGeometry& geometry, bool enabled, CommandBarRects& rects) {
    ImGui::BeginDisabled(!enabled);
    const ImVec2 size(geometry.send_width, kControlHeight);
    const bool clicked = ImGui::InvisibleButton("##send", size);
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(min, max, faded(palette::kAccent), 4.0f);
    ImFont* font = find_font(FontFamily::Proportional, 12.0f);
    // The trailing spaces count towards the measured width, so the centred word moves left and
    // leaves room for the icon. A narrow button has no icon and centres the bare word.
    const char* label = geometry.narrow ? "Send" : "Send     ";
    const ImVec2 text = font->CalcTextSizeA(12.0f, 1.0e9f, 0.0f, label);
    draw->AddText(font, 12.0f,
                  ImVec2(min.x + (size.x - text.x) / 2.0f, min.y + (size.y - text.y) / 2.0f),
                  faded(kSendLabel), label);
    if (!geometry.narrow) {
        const ImVec2 centre(max.x - 17.0f, (min.y + max.y) / 2.0f);
        paint_icon(ImVec2(centre.x - 7.0f, centre.y - 7.0f),
                   ImVec2(centre.x + 7.0f, centre.y + 7.0f), IconKind::Forward, faded(kSendLabel));
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", kSendHoverText);
    ImGui::EndDisabled();
    rects.send_min = min;
    rects.send_max = max;
    return clicked && enabled;
}

}  // namespace

// The 112 taken off is the 92-point picker plus two 10-point gaps. A width of 400 gives Send 96
// and the entry 192; 300 gives 58 and 130. Below 240 the entry stays at 70 and the row outgrows
// its space: at 200 it still needs 240.
CommandRowGeometry command_row_geometry(float available_width) {
    CommandRowGeometry geometry;
    geometry.narrow = available_width < 360.0f;
    geometry.send_width = geometry.narrow ? 58.0f : 96.0f;
    geometry.entry_width = std::max(available_width - 112.0f - geometry.send_width, 70.0f);
    return geometry;
}

// The hint follows the entry, not the row: a row of 359 leaves a 189-point entry and the long
// hint, while a row of 360 has the wide Send button, leaves 152 and gets the short one.
const char* command_entry_hint(float entry_width) {
    return entry_width < 160.0f ? "Command" : "Enter command...";
}

// The flags are independent: a destination may accept typing while it cannot take a command.
CommandRowEnabled command_row_enabled(const CommandDestination& destination) {
    return {destination.accepts_input, destination.sendable};
}

// Losing focus alone is not enough, since a click elsewhere or Tab also ends editing, and Enter
// alone is not enough, since it may be meant for another widget.
bool send_on_enter(bool entry_lost_focus, bool enter_pressed, bool sendable) {
    return entry_lost_focus && enter_pressed && sendable;
}

// None shares the final return with values outside the enumeration.
const char* line_ending_name(CommandEnding ending) {
    switch (ending) {
        case CommandEnding::CrLf:
            return "CRLF";
        case CommandEnding::Lf:
            return "LF";
        case CommandEnding::Cr:
            return "CR";
        case CommandEnding::None:
            break;
    }
    return "None";
}

std::string line_ending_hover_text(std::string_view destination_title) {
    return "Choose command line ending for " + std::string(destination_title);
}

// The line ending is not part of the action built here. A destination without a connection is sent
// as connection id 0.
session_action::SendCommand make_send_command(const MonitorSession& monitor,
                                              const CommandDestination& destination) {
    return {monitor.command_input, monitor.id, destination.connection_id.value_or(0)};
}

void show_command_row(const CommandDestination& destination, MonitorSession& monitor,
                      CommandBarRects& rects, std::vector<SessionAction>& actions) {
    const CommandRowGeometry geometry = command_row_geometry(ImGui::GetContentRegionAvail().x);
    const CommandRowEnabled enabled = command_row_enabled(destination);
    const float row_y = ImGui::GetCursorPosY();
    // The entry is 38 high and the controls 32, so they sit 3 points lower to share its centre
    // line.
    const float control_y = row_y + (kEntryHeight - kControlHeight) / 2.0f;

    // The entry runs before the Enter test because it reports the lost focus and writes this
    // frame's typing into command_input, which the action is built from.
    const bool lost_focus = show_command_entry(monitor, geometry.entry_width, enabled.entry, rects);
    if (send_on_enter(lost_focus, enter_pressed_once(), destination.sendable))
        actions.push_back(make_send_command(monitor, destination));

    // SameLine goes back to the entry's top, so the controls' own height has to be set after it.
    ImGui::SameLine(0.0f, kRowSpacing);
    ImGui::SetCursorPosY(control_y);
    show_line_ending_picker(monitor, destination, enabled.entry, rects);

    ImGui::SameLine(0.0f, kRowSpacing);
    ImGui::SetCursorPosY(control_y);
    if (show_send_button(geometry, enabled.send, rects) && destination.sendable)
        actions.push_back(make_send_command(monitor, destination));
    ImGui::SetCursorPosY(row_y + kEntryHeight);
}

CommandBarRects show_command_bar(const CommandBarInputs& in) {
    CommandBarRects rects;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 top_left = window->Pos;
    const ImVec2 bottom_right(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(ImVec2(top_left.x, top_left.y + kLowerBandTop), bottom_right,
                        palette::kCardFill);
    draw->AddLine(ImVec2(top_left.x, top_left.y + 0.5f), ImVec2(bottom_right.x, top_left.y + 0.5f),
                  palette::kStroke);

    // Widget state (caret, scroll, combo) is kept per monitor.
    ImGui::PushID(std::to_string(in.monitor->id).c_str());
    // Gives the reference below something to bind to when shortcuts is null. The other three
    // pointers are followed without a test and must be set.
    static const std::vector<DeviceCommand> kNoShortcuts;
    const float top = ImGui::GetCursorPosY();
    show_command_recall_row(in.shortcuts != nullptr ? *in.shortcuts : kNoShortcuts, *in.monitor,
                            *in.destination);
    ImGui::SetCursorPosY(top + kRecallRowHeight + kRowGap);
    show_command_row(*in.destination, *in.monitor, rects, *in.actions);
    ImGui::PopID();
    return rects;
}

void show_displayed_command_bar(AppState& app) {
    const std::optional<ActiveMonitorDestination> active =
        active_monitor_destination(app.monitor_set);
    if (!active)
        return;
    // This vector and active must live until show_command_bar returns, because the inputs point at
    // both.
    const std::vector<DeviceCommand> shortcuts =
        collect_indexed_items_for_name(app.preferences_store, active->monitor->detected_device_key);
    CommandBarInputs in;
    in.monitor = active->monitor;
    in.destination = &active->destination;
    in.shortcuts = &shortcuts;
    in.actions = &app.frame.actions;
    show_command_bar(in);
}

}  // namespace morvel::ui
