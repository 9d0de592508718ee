/*
 * Builds the submenu body in two layers: the outer function draws the title and opens an ID scope
 * and a disabled group, and the inner one draws the items inside them. The checkbox edits the
 * monitor directly, while the save location is requested through the action list.
 */
#include "ui/window/monitor_options.hpp"

#include <imgui.h>

#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/small_widgets.hpp"

namespace morvel::ui {

void show_monitor_options_items(MonitorSession& monitor, std::vector<SessionAction>& actions) {
    // The label wraps inside the submenu's fixed width.
    themed_checkbox("##clear_command_after_send", &monitor.auto_clear_command);
    ImGui::SameLine();
    // Wrapping starts after the checkbox on the same row and ends at the content edge; the pop
    // keeps it from affecting later text.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted("Clear command after accepted send");
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0.0f, 3.0f));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0.0f, 3.0f));
    add_colored_label("LOG FILES", 10.0f, palette::kSelectionStroke);
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    show_autosave_limit_row(monitor.autosave_limit_mb, monitor.id, actions);
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    if (themed_button("Choose save location")) {
        actions.push_back(session_action::OpenFilePicker{FileOperation::ChooseLogFile,
                                                         std::nullopt, monitor.id});
    }
}

void show_monitor_options_menu(const CommandDestination& destination, MonitorSession& monitor,
                               std::vector<SessionAction>& actions) {
    ImGui::TextUnformatted(destination.title.c_str());
    ImGui::PushID("monitor_options_items");
    // The title is drawn before this, so it is not dimmed with the items.
    ImGui::BeginDisabled(!destination.accepts_input);
    show_monitor_options_items(monitor, actions);
    ImGui::EndDisabled();
    ImGui::PopID();
}

}  // namespace morvel::ui
