#include "ui/widgets/raw_journal_chip.hpp"

#include <imgui.h>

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
    const std::string summary =
        journal_chip_summary(snapshot.received_bytes, snapshot.committed_position.bytes);
    ImGui::TextUnformatted(summary.c_str());
    ImGui::TextUnformatted("Click for details and actions.");
}

}  // namespace morvel::ui
