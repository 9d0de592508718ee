/*
 * Draws the journal details with ImGui from values the caller passes in, keeping no state between
 * frames. Small text helpers format counts, ids and paths; the drawing functions place the results
 * and handle clicks at once. Most copy buttons write straight to the ImGui clipboard, while the
 * labelled path row hands its text back through an optional.
 */
#include "ui/widgets/journal_sidebar.hpp"


#include <imgui.h>

#include "support/utf8.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/small_widgets.hpp"

namespace morvel::ui {

std::string journal_byte_count_text(std::uint64_t bytes) {
    return std::to_string(bytes) + " B";
}

std::string shortened_recording_id(std::string_view id) {
    // The shortening below cuts at byte offsets, which could split a multi-byte UTF-8 character,
    // so a single non-ASCII byte keeps the id whole.
    for (char c : id) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return std::string(id);
    }
    // "0123456789abcdefg" has 17 bytes and becomes "01234567…defg"; with 16 bytes it would stay
    // whole.
    if (id.size() >= 17)
        return std::string(id.substr(0, 8)) + "…" + std::string(id.substr(id.size() - 4));
    return std::string(id);
}

std::string path_as_text(const std::filesystem::path& path) {
    return replace_invalid_utf8(path.native());
}

namespace {

void caption(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, palette::kSecondaryText);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

void counter_column(const char* name, std::uint64_t bytes) {
    caption(name);
    ImGui::PushFont(find_font(FontFamily::InterMedium, 15.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, palette::kLightText);
    const std::string value = journal_byte_count_text(bytes);
    ImGui::TextUnformatted(value.c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void copy_text(const std::string& text) {
    ImGui::SetClipboardText(text.c_str());
}

}  // namespace

void show_journal_sync_state(const JournalSnapshot& snapshot) {
    // ImGui allows EndTable only after a BeginTable that returned true, so a table that is clipped
    // away must return here.
    if (!ImGui::BeginTable("##journal_sync_state", 2, ImGuiTableFlags_SizingStretchSame))
        return;
    ImGui::TableNextColumn();
    counter_column("Received", snapshot.received_bytes);
    ImGui::TableNextColumn();
    counter_column("Synced", snapshot.committed_position.bytes);
    ImGui::EndTable();
}

void show_journal_clear_note(const JournalSnapshot& snapshot,
                             const std::optional<std::string>& storage_failure_sentence) {
    if (snapshot.journal_path) {
        caption("Journal path");
        show_path_label(*snapshot.journal_path);
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(kJournalClearNote);
        ImGui::PopTextWrapPos();
    }
    if (snapshot.recording_text)
        show_journal_ids(*snapshot.recording_text);
    if (storage_failure_sentence) {
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(storage_failure_sentence->c_str());
        ImGui::PopTextWrapPos();
    }
}

void show_journal_ids(std::string_view recording_id) {
    // A string_view need not end in a null byte, but the tooltip and the clipboard take C strings,
    // so the id is copied. Both use this full id, not the shortened one.
    const std::string full(recording_id);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Recording ID");
    ImGui::SameLine();
    ImGui::PushFont(find_font(TextStyle::Monospace));
    const std::string shown = shortened_recording_id(recording_id);
    ImGui::TextUnformatted(shown.c_str());
    ImGui::PopFont();
    // Refers to the last item, the shortened id, so it must stay ahead of the button.
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", full.c_str());
    ImGui::SameLine();
    if (themed_button("Copy ID"))
        copy_text(full);
}

bool show_recover_raw_capture_button(const std::filesystem::path& journal_path,
                                     bool can_open_file) {
    if (themed_button("Copy path"))
        copy_text(path_as_text(journal_path));
    ImGui::SameLine();
    ImGui::BeginDisabled(!can_open_file);
    const bool pressed = themed_button(kRecoverRawCaptureText);
    ImGui::EndDisabled();
    // The flag is needed because a plain hover test is false for a disabled item. The explanation
    // appears only in that state, wrapped at 24 font sizes: 360 points for a 15-point font.
    if (!can_open_file && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 24.0f);
        ImGui::TextUnformatted(kRecoverUnavailableHover);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    return pressed && can_open_file;
}

void labeled_path_row_body(std::string_view caption_text, const char* button_text,
                           const std::filesystem::path& path,
                           std::optional<std::string>& clipboard) {
    ImGui::AlignTextToFramePadding();
    caption(caption_text);
    ImGui::SameLine();
    // Without a click `clipboard` keeps its previous value, so several rows can share one optional
    // in a frame.
    if (themed_button(button_text))
        clipboard = path_as_text(path);
}

}  // namespace morvel::ui
