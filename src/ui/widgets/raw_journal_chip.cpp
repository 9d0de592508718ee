/*
 * Words the state of a raw journal and draws it as a two-line summary or as a full list of
 * details. draw_raw_fragment_details is the way into both forms; in the full one, most sections
 * appear only when the snapshot holds something for them. The snapshot is only read: a request for
 * recovery leaves through `actions`, for the caller to carry out, while a copied path goes
 * straight to the clipboard.
 */
#include "ui/widgets/raw_journal_chip.hpp"

#include <imgui.h>

#include "ui/theme/palette.hpp"
#include "ui/widgets/journal_sidebar.hpp"
#include "ui/widgets/small_widgets.hpp"

namespace morvel::ui {

std::string journal_chip_summary(std::uint64_t received_bytes, std::uint64_t synced_bytes) {
    return std::to_string(received_bytes) + " B received · " + std::to_string(synced_bytes) +
           " B synced";
}

std::string journal_pending_bytes_text(std::uint64_t pending_bytes) {
    if (pending_bytes == 0)
        return "The journal is incomplete. No pending bytes need saving.";
    return std::to_string(pending_bytes) + " bytes need a separate save.";
}

std::string saved_fragment_text(std::uint64_t synced_bytes) {
    return "Saved fragment follows byte " + std::to_string(synced_bytes) +
           ". The journal may also contain unacknowledged bytes.";
}

void draw_raw_journal_chip_compact(const JournalSnapshot& snapshot) {
    // The bytes called synced in the text are those of the committed position.
    const std::string summary =
        journal_chip_summary(snapshot.received_bytes, snapshot.committed_position.bytes);
    ImGui::TextUnformatted(summary.c_str());
    ImGui::TextUnformatted("Click for details and actions.");
}

void draw_raw_fragment_details(const JournalSnapshot& snapshot, bool details,
                               const std::optional<std::string>& extra_text,
                               std::uint64_t monitor_id, bool can_open_into,
                               std::vector<SessionAction>& actions) {
    if (!details) {
        draw_raw_journal_chip_compact(snapshot);
        return;
    }
    // A problem from an earlier save is held back while a save is running, so it is not taken for
    // the outcome of the current one.
    if (snapshot.fragment_save_problem && !snapshot.save_running) {
        ImGui::PushStyleColor(ImGuiCol_Text, palette::kRed);
        // Drawn unformatted, so a percent sign in the message is shown as it is.
        ImGui::TextUnformatted(snapshot.fragment_save_problem->c_str());
        ImGui::PopStyleColor();
    }
    if (snapshot.failure_text) {
        ImGui::PushStyleColor(ImGuiCol_Text, palette::kLightText);
        ImGui::TextUnformatted(snapshot.failure_text->c_str());
        ImGui::PopStyleColor();
        // The pending bytes are mentioned only under a failure, and no longer once the snapshot is
        // acknowledged.
        if (!snapshot.acknowledged)
            ImGui::TextUnformatted(journal_pending_bytes_text(snapshot.pending_raw_bytes).c_str());
        ImGui::Dummy(ImVec2(0.0f, 2.0f));
    }
    show_journal_sync_state(snapshot);
    if (snapshot.saved_fragment_path) {
        ImGui::Separator();
        ImGui::TextUnformatted(saved_fragment_text(snapshot.committed_position.bytes).c_str());
        // Stays empty unless the row fills it in, so the clipboard is left alone in other frames.
        std::optional<std::string> copied;
        show_labeled_path_row(*snapshot.saved_fragment_path, "Saved fragment", "Copy fragment path",
                              copied);
        if (copied)
            ImGui::SetClipboardText(copied->c_str());
    }
    // Any one of the three opens this section, so the path may still be missing here. The button's
    // condition tests it first, which both hides the button and guards the dereference.
    if (extra_text || snapshot.journal_path || snapshot.recording_text) {
        ImGui::Separator();
        if (snapshot.journal_path &&
            show_recover_raw_capture_button(*snapshot.journal_path, can_open_into)) {
            // Closes the popup being drawn, though the rest of it is still drawn in this frame.
            // The action carries the monitor's id but not the journal's path.
            ImGui::CloseCurrentPopup();
            actions.push_back(session_action::OpenFilePicker{FileOperation::RecoverRawCapture,
                                                             std::nullopt, monitor_id});
        }
        // The header starts collapsed, and its note is drawn only while it is expanded.
        if (ImGui::CollapsingHeader("File and recording details"))
            show_journal_clear_note(snapshot, extra_text);
    }
}

}  // namespace morvel::ui
