// The raw journal chip of the monitor panel: its texts, its compact form and its details.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/session/session_action.hpp"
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

// The chip's details: the compact form when `details` is false; otherwise the save problem,
// the storage failure with what it still holds back, the byte counters, the saved fragment,
// and the journal's file section with "Copy path" and "Recover raw capture…" (enabled when
// `can_open_into`). `extra_text` (the raw-storage failure sentence of the monitor's notice)
// is shown last, in the file section. A click on "Recover raw capture…" closes the open
// details and records the recovery's file operation for `monitor_id`.
void draw_raw_fragment_details(const JournalSnapshot& snapshot, bool details,
                               const std::optional<std::string>& extra_text,
                               std::uint64_t monitor_id, bool can_open_into,
                               std::vector<SessionAction>& actions);

}  // namespace morvel::ui
