// The raw journal chip of the monitor panel: its texts and its compact form.
#pragma once

#include <cstdint>
#include <string>

#include "domain/journal/journal_status.hpp"

namespace morvel::ui {

// "1024 B received · 512 B synced" (decimal, no digit grouping).
std::string journal_chip_summary(std::uint64_t received_bytes, std::uint64_t synced_bytes);

// What a failed journal still holds back: "N bytes need a separate save." when raw bytes
// are pending, otherwise "The journal is incomplete. No pending bytes need saving.".
std::string journal_pending_bytes_text(std::uint64_t pending_bytes);

// "Saved fragment follows byte N. The journal may also contain unacknowledged bytes."
std::string saved_fragment_text(std::uint64_t synced_bytes);

// The compact chip: the summary of the received and committed bytes, then "Click for
// details and actions.".
void draw_raw_journal_chip_compact(const JournalSnapshot& snapshot);

}  // namespace morvel::ui
