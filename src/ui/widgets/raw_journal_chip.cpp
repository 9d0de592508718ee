#include "ui/widgets/raw_journal_chip.hpp"

#include <imgui.h>

#include <algorithm>
#include <filesystem>

#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"

namespace morvel::ui {

namespace {

// The pieces the details are made of: the byte counters, the file section and the path rows.
constexpr const char* kRecoverDisabledHover =
    "Recover in an empty, disconnected monitor. Save and clear this monitor first, or open a new "
    "monitor from the tab strip.";

void caption(const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, palette::kSecondaryText);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

void byte_column(const char* name, std::uint64_t bytes) {
    caption(name);
    const std::string value = std::to_string(bytes) + " B";
    ImGui::PushFont(find_font(FontFamily::InterMedium, 15.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, palette::kLightText);
    ImGui::TextUnformatted(value.c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

std::string shortened_recording_id(std::string_view id) {
    const bool ascii = std::all_of(id.begin(), id.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii || id.size() < 17)
        return std::string(id);
    return std::string(id.substr(0, 8)) + "…" + std::string(id.substr(id.size() - 4));
}

void show_journal_sync_state(const JournalSnapshot& snapshot) {
    if (ImGui::BeginTable("##journal_sync_state", 2, ImGuiTableFlags_SizingStretchSame)) {
        ImGui::TableNextColumn();
        byte_column("Received", snapshot.received_bytes);
        ImGui::TableNextColumn();
        byte_column("Synced", snapshot.committed_position.bytes);
        ImGui::EndTable();
    }
}

void show_journal_ids(std::string_view recording_id) {
    const std::string full(recording_id);
    ImGui::TextUnformatted("Recording ID");
    ImGui::SameLine();
    ImGui::PushFont(find_font(TextStyle::Monospace));
    ImGui::TextUnformatted(shortened_recording_id(recording_id).c_str());
    ImGui::PopFont();
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", full.c_str());
    ImGui::SameLine();
    if (themed_button("Copy ID"))
        ImGui::SetClipboardText(full.c_str());
}

void show_journal_clear_note(const JournalSnapshot& snapshot,
                             const std::optional<std::string>& storage_failure_sentence) {
    if (snapshot.journal_path) {
        caption("Journal path");
        const std::string path = snapshot.journal_path->string();
        ImGui::TextUnformatted(path.c_str());
        ImGui::TextUnformatted("Clearing the monitor keeps this file.");
    }
    if (snapshot.recording_text)
        show_journal_ids(*snapshot.recording_text);
    if (storage_failure_sentence)
        ImGui::TextUnformatted(storage_failure_sentence->c_str());
}

bool show_recover_raw_capture_button(const std::filesystem::path& journal_path,
                                     bool can_open_file) {
    if (themed_button("Copy path"))
        ImGui::SetClipboardText(journal_path.string().c_str());
    ImGui::SameLine();
    ImGui::BeginDisabled(!can_open_file);
    const bool clicked = themed_button("Recover raw capture…");
    ImGui::EndDisabled();
    if (!can_open_file && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", kRecoverDisabledHover);
    return clicked && can_open_file;
}

void labeled_path_row_body(std::string_view caption_text, const char* button_text,
                           const std::filesystem::path& path) {
    const std::string text(caption_text);
    caption(text.c_str());
    ImGui::SameLine();
    if (themed_button(button_text))
        ImGui::SetClipboardText(path.string().c_str());
}

}  // namespace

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
    if (snapshot.fragment_save_problem && !snapshot.save_running) {
        ImGui::PushStyleColor(ImGuiCol_Text, palette::kRed);
        ImGui::TextUnformatted(snapshot.fragment_save_problem->c_str());
        ImGui::PopStyleColor();
    }
    if (snapshot.failure_text) {
        ImGui::PushStyleColor(ImGuiCol_Text, palette::kLightText);
        ImGui::TextUnformatted(snapshot.failure_text->c_str());
        ImGui::PopStyleColor();
        if (!snapshot.acknowledged)
            ImGui::TextUnformatted(journal_pending_bytes_text(snapshot.pending_raw_bytes).c_str());
        ImGui::Dummy(ImVec2(0.0f, 2.0f));
    }
    show_journal_sync_state(snapshot);
    if (snapshot.saved_fragment_path) {
        ImGui::Separator();
        ImGui::TextUnformatted(saved_fragment_text(snapshot.committed_position.bytes).c_str());
        labeled_path_row_body("Saved fragment", "Copy fragment path",
                              *snapshot.saved_fragment_path);
    }
    if (extra_text || snapshot.journal_path || snapshot.recording_text) {
        ImGui::Separator();
        if (snapshot.journal_path &&
            show_recover_raw_capture_button(*snapshot.journal_path, can_open_into)) {
            ImGui::CloseCurrentPopup();
            actions.push_back(session_action::OpenFilePicker{FileOperation::RecoverRawCapture,
                                                             std::nullopt, monitor_id});
        }
        if (ImGui::CollapsingHeader("File and recording details"))
            show_journal_clear_note(snapshot, extra_text);
    }
}

}  // namespace morvel::ui
