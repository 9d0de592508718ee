/*
 * Edits device profiles directly in the settings draft, so a field's change is in the profile in
 * the frame it is made. The card first settles which profile is chosen and keeps that index for
 * the whole frame, so a pick made in the combo box shows from the next frame on. The picker comes
 * first, then the fields, ports, commands and removal. An import click is remembered as a flag and
 * acted on last, with a copy of the profile's id, because the removal step can take the profile
 * out of the draft.
 */
#include "ui/settings/device_profiles_card.hpp"

#include <imgui.h>

#include <algorithm>

#include "app/preferences/device_profile_editing.hpp"
#include "ui/settings/settings_form_rows.hpp"
#include "ui/settings/settings_layout.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/layout_rows.hpp"

namespace morvel::ui {

namespace {

// The style variable sets both axes at once, so the current horizontal spacing is passed back in
// and just the vertical one becomes 6.
void separator() {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6.0f));
    ImGui::Separator();
    ImGui::PopStyleVar();
}

// The picker row: the profile combo box (when there is a profile) and "Add device".
void picker_row(PreferencesWindowState& editor, std::optional<std::size_t> edited) {
    SettingsDraft& draft = *editor.draft;
    if (edited) {
        const float width = profile_picker_width(ImGui::GetContentRegionAvail().x);
        ImGui::SetNextItemWidth(width);
        // Equal minimum and maximum widths make the popup exactly as wide as the closed box. The
        // constraint applies to the next window begun, so it has to stay ahead of the combo call.
        ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0.0f), ImVec2(width, FLT_MAX));
        const std::string shown = device_profile_display_name(draft.device_profiles[*edited].name);
        if (themed_begin_combo("##device_profile_picker", shown.c_str())) {
            for (std::size_t i = 0; i < draft.device_profiles.size(); ++i) {
                // The rows share one label, so the index is what tells their ImGui ids apart.
                ImGui::PushID(static_cast<int>(i));
                const DeviceProfile& profile = draft.device_profiles[i];
                const bool selected = i == *edited;
                const ImVec2 start = ImGui::GetCursorPos();
                // A click on the profile already being edited changes nothing. Another profile is
                // remembered by its id rather than its index, and a pending removal is dropped
                // because the question was about the previous profile.
                if (ImGui::Selectable("##profile_entry", selected) && !selected) {
                    editor.profile_selection = profile.id;
                    editor.removal_pending = false;
                }
                // Goes back to the row's start so that the name is drawn over the Selectable,
                // which carries just an id and no visible text.
                ImGui::SetCursorPos(start);
                truncated_text(device_profile_display_name(profile.name),
                               ImGui::GetContentRegionAvail().x, palette::kLightText);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Select a device profile to edit");
        ImGui::SameLine();
    }
    ImGui::BeginDisabled(!can_add_device_profile(draft));
    if (themed_button("Add device"))
        add_device_profile(editor);
    ImGui::EndDisabled();
}

// A width of 0 means the rest of the row. Both font tests look at the same pointer, so the push
// and the pop stay paired.
void text_field(const char* caption, const char* id, const char* hint, std::string& text,
                std::size_t max_chars, ImFont* font = nullptr, float width = 0.0f) {
    settings_text_field(caption, [&] {
        if (font)
            ImGui::PushFont(font);
        const bool changed = limited_text_input(
            id, hint, text, max_chars, width > 0.0f ? width : ImGui::GetContentRegionAvail().x);
        if (font)
            ImGui::PopFont();
        return changed;
    });
}

void name_and_type_fields(DeviceProfile& profile) {
    const float available = ImGui::GetContentRegionAvail().x;
    const bool side_by_side = profile_fields_side_by_side(available);
    // With 418 points available, each field gets (418 - 18) / 2 = 200. Stacked fields pass 0 and
    // so take the full width.
    const float width = side_by_side ? (available - 18.0f) / 2.0f : 0.0f;
    // The group turns a caption and its input into one item, which lets the second field be placed
    // beside the whole of the first.
    ImGui::BeginGroup();
    text_field("Device name", "##device_name", "Bench controller", profile.name,
               kMaxDeviceNameChars, nullptr, width);
    ImGui::EndGroup();
    if (side_by_side)
        same_line_at_top(18.0f);
    ImGui::BeginGroup();
    text_field("Device type", "##device_type", "ESP32-C6", profile.device_type,
               kMaxDeviceTypeChars, nullptr, width);
    ImGui::EndGroup();
}

// Offers the detected ports as a shortcut for typing. The closed text stays fixed, since the
// chosen port appears in the serial port field that edits the same string.
void port_chooser(DeviceProfile& profile, const std::vector<DetectedPort>& ports) {
    if (ports.empty())
        return;
    const float width = detected_port_chooser_width(ImGui::GetContentRegionAvail().x);
    ImGui::SetNextItemWidth(width);
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0.0f), ImVec2(width, FLT_MAX));
    if (!themed_begin_combo("##detected_port_chooser", "Choose a detected port…"))
        return;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        const DetectedPort& port = ports[i];
        const ImVec2 start = ImGui::GetCursorPos();
        if (ImGui::Selectable("##detected_port", port.port_name == profile.port))
            profile.port = port.port_name;
        // Asked before the label is drawn, because IsItemHovered refers to the last item, which
        // here is still the whole row.
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", port.label.c_str());
        ImGui::SetCursorPos(start);
        truncated_text(port.label, ImGui::GetContentRegionAvail().x, palette::kLightText);
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

// The read-only command list: at most 162 points tall, only the visible rows built.
void command_list(const DeviceProfile& profile) {
    // The clipper computes which rows are visible from one uniform step, so the row height and the
    // spacing are fixed here for all rows.
    const float row = std::max(ImGui::GetTextLineHeight(), 18.0f);
    const float step = row + ImGui::GetStyle().ItemSpacing.y;
    // With 18 point rows and 10 point spacing a step is 28: five commands take 140 points, while
    // six would need 168 and so scroll within 162.
    const float height = std::min(162.0f, step * static_cast<float>(profile.commands.size()));
    ImGui::BeginChild("##command_list", ImVec2(0.0f, height), false);
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(profile.commands.size()), step);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const DeviceCommand& command = profile.commands[static_cast<std::size_t>(i)];
            const float column = (ImGui::GetContentRegionAvail().x - 18.0f) / 2.0f;
            const float y = ImGui::GetCursorPosY();
            truncated_text(command.name, column, palette::kLightText);
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s", command.name.c_str());
            ImGui::SameLine(column + 18.0f);
            // Puts the second cell at the first one's height, whatever SameLine made of the
            // baseline.
            ImGui::SetCursorPosY(y);
            truncated_text(command.command, column, palette::kAccent,
                           find_font(FontFamily::Monospace, 12.0f));
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s", command.command.c_str());
            // Ends the row exactly one step down. The two fonts may differ in height, and any
            // drift would set the rows apart from the positions the clipper assumes.
            ImGui::SetCursorPosY(y + step);
        }
    }
    ImGui::EndChild();
}

// The command row, the CSV help and the list. True when the import button was clicked.
bool commands_section(const DeviceProfile& profile, std::optional<std::string>& clipboard_text) {
    // The heading and the count stand on the middle line of the button beside them.
    sized_text_in_row("AT commands", FontFamily::InterBold, 15.0f, palette::kLightText,
                      ImGui::GetFrameHeight());
    if (!profile.commands.empty()) {
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(palette::to_vec4(palette::kSecondaryText), "%zu", profile.commands.size());
    }
    ImGui::SameLine();
    // The click is kept until the end so that the rest of the section is still drawn in this
    // frame.
    const bool import = themed_button(command_import_button_label(profile));
    // The flag keeps the explanation readable while the tab is disabled for editing.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Import a command list for this device. Save Preferences to apply it.");

    if (ImGui::CollapsingHeader("CSV format")) {
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(
            "Use UTF-8 with one command per row. Enclose fields containing commas in double "
            "quotes. Write two double quotes for a literal quote.");
        ImGui::PopTextWrapPos();
        ImGui::PushFont(find_font(FontFamily::Monospace, 12.0f));
        ImGui::TextUnformatted("name,command");
        ImGui::PopFont();
        // The template is handed to the caller as text; nothing here touches the clipboard.
        if (themed_button("Copy CSV template"))
            clipboard_text = std::string(kCommandCsvTemplate);
    }
    if (!profile.commands.empty())
        command_list(profile);
    return import;
}

// Removal takes two clicks, with removal_pending carrying the state between frames. The first
// click just arms it, and the question with its two answers appears from the next frame on. The
// question is built before the confirm button because confirming may end the life of `profile`.
void removal_controls(PreferencesWindowState& editor, const DeviceProfile& profile) {
    if (!editor.removal_pending) {
        if (themed_button("Remove device"))
            editor.removal_pending = true;
        return;
    }
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(profile_removal_question(profile.name).c_str());
    ImGui::PopTextWrapPos();
    if (themed_button("Keep device"))
        editor.removal_pending = false;
    ImGui::SameLine();
    if (themed_button("Confirm removal"))
        confirm_profile_removal(editor);
}

}  // namespace

const char* command_import_button_label(const DeviceProfile& profile) {
    return profile.commands.empty() ? "Import CSV…" : "Replace CSV…";
}

void show_device_profiles_card(PreferencesWindowState& editor,
                               const std::vector<DetectedPort>& ports,
                               SettingsTabOutcome& settings_tab_outcome,
                               std::optional<std::string>& clipboard_text) {
    if (!editor.draft)
        return;
    const std::optional<std::size_t> edited = settle_profile_selection(editor);
    // Keep this ahead of the reference to the profile: the reference is taken once the list can no
    // longer grow in this frame.
    picker_row(editor, edited);
    if (!edited)
        return;
    // "Add device" may have appended a profile; the card edits the settled one this frame.
    DeviceProfile& profile = editor.draft->device_profiles[*edited];
    // Scoping the widgets by profile id gives each profile its own ImGui state, so an open header
    // or an active input does not carry over when another profile is picked.
    ImGui::PushID(profile.id.c_str());
    separator();
    name_and_type_fields(profile);
    text_field("Serial port", "##serial_port", "COM14 or /dev/ttyUSB0", profile.port,
               kMaxPortChars, find_font(FontFamily::RazorazAzur, 13.0f));
    port_chooser(profile, ports);
    separator();
    const bool import = commands_section(profile, clipboard_text);
    // Copied now, because the import request below needs the id after the profile itself may be
    // gone.
    const std::string profile_id = profile.id;
    separator();
    removal_controls(editor, profile);  // may remove the profile: nothing of it is read after
    ImGui::PopID();
    if (import) {
        // Remembers which profile the commands are for, since the file is chosen after this frame
        // and the selection may change by then.
        editor.pending_command_import = profile_id;
        settings_tab_outcome.file_dialog =
            FileDialogRequest{FileDialogKind::ImportDeviceCommands, {}};
    }
}

}  // namespace morvel::ui
