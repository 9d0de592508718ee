/*
 * Draws the dialog's texts and its three choices on one row or more, as the width allows. The
 * store supplies the failure text and carries out the retry or the discard, while the exit itself
 * is handed to the caller as an action in the list.
 */
#include "ui/settings/command_usage_failure_dialog.hpp"

#include <imgui.h>

#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"

namespace morvel::ui {

namespace {

// Keeps the next button on this row when it fits, else starts a new row.
void next_in_row(const char* text) {
    const float width =
        ImGui::CalcTextSize(text, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2.0f;
    // SameLine comes first so that the region measured next is what remains of this row; NewLine
    // then undoes it when the button is too wide.
    ImGui::SameLine();
    if (ImGui::GetContentRegionAvail().x < width)
        ImGui::NewLine();
}

}  // namespace

void show_command_usage_failure_dialog(PreferencesStoreState& store, bool& dialog_open,
                                       std::vector<SessionAction>& actions) {
    // This item without height claims the body's full width, and the wrap position breaks the
    // texts at the same edge.
    ImGui::Dummy(ImVec2(kCommandUsageFailureWidth, 0.0f));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kCommandUsageFailureWidth);
    ImGui::PushFont(find_font(TextStyle::Heading));
    ImGui::TextUnformatted(kUsageSaveFailedTitle);
    ImGui::PopFont();
    ImGui::TextUnformatted(kUsageSaveFailedDetail);
    if (store.error_text) {
        ImGui::PushStyleColor(ImGuiCol_Text, palette::kRed);
        ImGui::TextUnformatted(store.error_text->c_str());
        ImGui::PopStyleColor();
    }
    ImGui::PopTextWrapPos();
    ImGui::Spacing();

    if (themed_button("Retry and close")) {
        retry_usage_save(store);
        // A save that started has cleared the failure; the exit then waits for it.
        if (!unsaved_usage_at_risk(store)) {
            dialog_open = false;
            actions.push_back(session_action::CloseAllMonitors{});
        }
    }
    next_in_row("Close without saving counts");
    if (themed_button("Close without saving counts")) {
        discard_unsaved_usage(store);
        dialog_open = false;
        actions.push_back(session_action::CloseAllMonitors{});
    }
    next_in_row("Keep open");
    if (themed_button("Keep open"))
        dialog_open = false;
}

}  // namespace morvel::ui
