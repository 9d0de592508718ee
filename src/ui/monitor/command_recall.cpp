/*
 * Draws the upper row of the command bar and works out what it offers.
 * collect_indexed_items_for_name picks a profile's shortcuts from the preferences store, and the
 * caller passes them to show_command_recall_row, which lays out the label, the chip strip and the
 * destination text. The strip takes its contents from recall_chips, which merges the shortcuts
 * with the monitor's recent commands on each call, so no list is kept between frames. A clicked
 * chip replaces monitor.command_input, the one field of the monitor written here.
 */
#include "ui/monitor/command_recall.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <string_view>

#include "ui/monitor/record_row_cells.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/small_widgets.hpp"

namespace morvel::ui {

namespace {

constexpr float kRowHeight = 32.0f;
constexpr float kStripHeight = 28.0f;
constexpr float kDestinationHeight = 24.0f;
constexpr float kLabelPoints = 10.0f;
constexpr float kEmptyPoints = 11.0f;
constexpr float kDestinationPoints = 11.0f;

// The end pointer is passed because a string_view need not end in a null character. The huge limit
// keeps the measurement from being cut short.
float text_width(ImFont* font, float points, std::string_view text) {
    return font->CalcTextSizeA(points, 1.0e9f, 0.0f, text.data(), text.data() + text.size()).x;
}

// A label at `points` that takes its laid-out size, vertically centred in `height`.
void sized_label(std::string_view text, float points, ImU32 colour, float height) {
    ImFont* font = find_font(FontFamily::Proportional, points);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float width = text_width(font, points, text);
    // Dummy reserves the layout space and moves the cursor, so the text is drawn at the position
    // saved before it. Text of 10 points in a height of 28 starts 9 points down.
    ImGui::Dummy(ImVec2(width, height));
    ImGui::GetWindowDrawList()->AddText(
        font, points, ImVec2(pos.x, pos.y + (height - points) / 2.0f),
        ImGui::GetColorU32(palette::to_vec4(colour)), text.data(), text.data() + text.size());
}

void chip_tooltip(const RecallChip& chip) {
    ImGui::BeginTooltip();
    if (chip.kind == RecallChip::Kind::DeviceShortcut)
        ImGui::TextUnformatted(chip.name.c_str());
    ImGui::PushFont(find_font(TextStyle::Monospace));
    ImGui::TextUnformatted(chip.command.c_str());
    ImGui::PopFont();
    ImGui::TextUnformatted(chip.kind == RecallChip::Kind::DeviceShortcut ? kDeviceShortcutHint
                                                                         : kRecentCommandHint);
    ImGui::EndTooltip();
}

// A thin upright rule between the shortcuts and the recent commands, 6 points either side.
void chip_separator() {
    ImGui::SameLine(0.0f, 6.0f);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float height = kCommandChipHeight;
    ImGui::Dummy(ImVec2(1.0f, height));
    ImGui::GetWindowDrawList()->AddLine(ImVec2(pos.x + 0.5f, pos.y + 3.0f),
                                        ImVec2(pos.x + 0.5f, pos.y + height - 3.0f),
                                        palette::kStroke);
    // Leaves the cursor on the same row, so the loop adds no SameLine of its own after a
    // separator.
    ImGui::SameLine(0.0f, 6.0f);
}

// The chips of the strip, or the empty label, in one horizontal row.
void show_recall_chips(const std::vector<DeviceCommand>& shortcuts, MonitorSession& monitor,
                       const CommandDestination& destination, float strip_width) {
    const std::vector<RecallChip> chips = recall_chips(shortcuts, monitor.recent_commands);
    if (chips.empty()) {
        sized_label(empty_history_label(strip_width), kEmptyPoints, palette::kDimText,
                    kStripHeight - 6.0f);
        return;
    }
    // Each kind counts from 0, so a recent chip's ID does not shift when the number of shortcuts
    // changes.
    std::size_t shortcut_index = 0;
    std::size_t recent_index = 0;
    for (std::size_t i = 0; i < chips.size(); ++i) {
        const RecallChip& chip = chips[i];
        if (chip.separator_before)
            chip_separator();
        else if (i > 0)
            ImGui::SameLine();
        const bool shortcut = chip.kind == RecallChip::Kind::DeviceShortcut;
        const std::string id = shortcut ? "shortcut_" + std::to_string(shortcut_index++)
                                        : "recent_" + std::to_string(recent_index++);
        ImGui::PushID(id.c_str());
        const bool clicked = show_command_history_row(
            chip.command, shortcut ? palette::kAccent : palette::kSecondaryText,
            destination.accepts_input);
        ImGui::PopID();
        if (ImGui::IsItemHovered())
            chip_tooltip(chip);
        // Replaces the whole entry text, including anything half typed.
        if (clicked)
            monitor.command_input = chip.command;
    }
}

// The scrolling strip of chips, w × 28 points, its scroll position kept per monitor and
// profile.
void show_recall_chips_scroller(const std::vector<DeviceCommand>& shortcuts,
                                MonitorSession& monitor, const CommandDestination& destination,
                                float width) {
    ImGui::PushID(std::to_string(monitor.id).c_str());
    ImGui::PushID(monitor.detected_device_key ? monitor.detected_device_key->c_str() : "");
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 2.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 3.0f);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    ImGui::BeginChild("##recall_chips", ImVec2(width, kStripHeight), false,
                      ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoBackground);
    show_recall_chips(shortcuts, monitor, destination, width);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    ImGui::PopID();
    ImGui::PopID();
}

// The destination text at 11 points, cut to a w × 24 box, with the whole text as hover text.
void show_destination_text(const std::string& text, float width) {
    ImFont* font = find_font(FontFamily::Proportional, kDestinationPoints);
    const std::string shown = elide_to_width(font, kDestinationPoints, text, width);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // The button gives the text a hover area of the full width, even where the text is shorter;
    // its click result is not used.
    ImGui::InvisibleButton("##destination", ImVec2(width, kDestinationHeight));
    ImGui::GetWindowDrawList()->AddText(
        font, kDestinationPoints,
        ImVec2(pos.x, pos.y + (kDestinationHeight - kDestinationPoints) / 2.0f),
        palette::kSecondaryText, shown.c_str());
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", text.c_str());
}

}  // namespace

// Walks the recent commands from the back, where the newest are. With the shortcut "status" and
// the recent commands a, status, b the chips are status, b, a, and b carries the separator.
// Commands that repeat a shortcut are passed over before the count, so they use up none of the
// eight places. Repeats within the recent commands are not looked for here.
std::vector<RecallChip> recall_chips(const std::vector<DeviceCommand>& shortcuts,
                                     const std::vector<std::string>& recent_commands) {
    std::vector<RecallChip> chips;
    for (const DeviceCommand& shortcut : shortcuts)
        chips.push_back({RecallChip::Kind::DeviceShortcut, shortcut.command, shortcut.name, false});
    std::size_t recent_shown = 0;
    for (auto it = recent_commands.rbegin();
         it != recent_commands.rend() && recent_shown < kRecentChipLimit; ++it) {
        const bool is_shortcut =
            std::any_of(shortcuts.begin(), shortcuts.end(),
                        [&](const DeviceCommand& s) { return s.command == *it; });
        if (is_shortcut)
            continue;
        chips.push_back(
            {RecallChip::Kind::Recent, *it, {}, !shortcuts.empty() && recent_shown == 0});
        ++recent_shown;
    }
    return chips;
}

// With W = 600, shortcuts and a spacing of 8, the destination gets 180 and the strip 412; without
// shortcuts they get 288 and 304. At W = 100 both minimums apply, 82 and 40, and the row is wider
// than W.
RecallRowWidths recall_row_widths(float available, bool has_shortcuts, float item_spacing) {
    RecallRowWidths widths;
    widths.destination = std::clamp(available * (has_shortcuts ? 0.30f : 0.48f), 82.0f, 340.0f);
    widths.chips = std::max(available - widths.destination - item_spacing, 40.0f);
    return widths;
}

const char* empty_history_label(float chip_strip_width) {
    return chip_strip_width < 110.0f ? "No history" : "No command history";
}

// The ranking holds positions in the profile's command list, so the two can disagree. A position
// past the end is skipped and takes no place: with four commands, a limit of three and the ranking
// 5, 2, 0, 3, 1, the commands at 2, 0 and 3 are returned. They are copies, so the result stays
// valid if the store changes afterwards.
std::vector<DeviceCommand> collect_indexed_items_for_name(
    const PreferencesStoreState& store, const std::optional<std::string>& profile_id) {
    std::vector<DeviceCommand> shortcuts;
    if (!profile_id || !store.stored)
        return shortcuts;
    const auto ranking = store.shortcuts.find(*profile_id);
    if (ranking == store.shortcuts.end())
        return shortcuts;
    const std::vector<DeviceProfile>& profiles = store.stored->preferences.device_profiles;
    const auto profile = std::find_if(profiles.begin(), profiles.end(),
                                      [&](const DeviceProfile& p) { return p.id == *profile_id; });
    if (profile == profiles.end())
        return shortcuts;
    for (std::size_t position : ranking->second) {
        if (position < profile->commands.size() && shortcuts.size() < kMaxCommandShortcuts)
            shortcuts.push_back(profile->commands[position]);
    }
    return shortcuts;
}

void show_command_recall_row(const std::vector<DeviceCommand>& shortcuts, MonitorSession& monitor,
                             const CommandDestination& destination) {
    // Decided once, before the label moves the cursor, and kept: the pops at the end must match
    // these pushes.
    const bool compact = !shortcuts.empty() && ImGui::GetContentRegionAvail().x < 420.0f;
    if (compact) {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing,
                            ImVec2(4.0f, ImGui::GetStyle().ItemSpacing.y));
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                            ImVec2(5.0f, ImGui::GetStyle().FramePadding.y));
    }
    const float row_top = ImGui::GetCursorPosY();
    ImGui::SetCursorPosY(row_top + (kRowHeight - kStripHeight) / 2.0f);
    sized_label("HISTORY:", kLabelPoints, palette::kDimText, kStripHeight);
    ImGui::SameLine();
    // Measured after the label, so the width still left is what gets shared. The spacing is read
    // after the compact push, so it is the same 4 points that SameLine puts before the
    // destination.
    const RecallRowWidths widths = recall_row_widths(
        ImGui::GetContentRegionAvail().x, !shortcuts.empty(), ImGui::GetStyle().ItemSpacing.x);
    show_recall_chips_scroller(shortcuts, monitor, destination, widths.chips);
    ImGui::SameLine();
    // Offsets of 2 for the 28-point strip and 4 for the 24-point text centre both in the 32-point
    // row.
    ImGui::SetCursorPosY(row_top + (kRowHeight - kDestinationHeight) / 2.0f);
    show_destination_text(destination.text, widths.destination);
    ImGui::SetCursorPosY(row_top + kRowHeight);
    if (compact)
        ImGui::PopStyleVar(2);
}

}  // namespace morvel::ui
