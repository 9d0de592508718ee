// The pieces of a journal's details in the left rail: the received and synced counters, the
// journal file with its note, the recording id row, the path row of a saved fragment, and
// the row with "Copy path" and "Recover raw capture…". Drawn anew from one snapshot each
// frame; their only effects are clipboard copies and the recover click they hand back.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "domain/journal/journal_status.hpp"

namespace morvel::ui {

// The recording id as the row shows it: ASCII ids of 17 bytes or more as their first 8
// characters, "…" and their last 4; anything else whole.
std::string shortened_recording_id(std::string_view id);

// "Received" and "Synced" with their byte counts, side by side in two columns.
void show_journal_sync_state(const JournalSnapshot& snapshot);

// The body of "File and recording details": the journal path with "Clearing the monitor keeps
// this file.", the recording id row, and the raw-storage failure sentence when given.
void show_journal_clear_note(const JournalSnapshot& snapshot,
                             const std::optional<std::string>& storage_failure_sentence);

// "Recording ID", the shortened id (the full id on hover) and "Copy ID".
void show_journal_ids(std::string_view recording_id);

// "Copy path" and "Recover raw capture…" (enabled only when `can_open_file`). True when the
// enabled recover button was clicked in this frame.
bool show_recover_raw_capture_button(const std::filesystem::path& journal_path,
                                     bool can_open_file);

// The caption and a button bearing `button_text` that copies the path.
void labeled_path_row_body(std::string_view caption, const char* button_text,
                           const std::filesystem::path& path);

}  // namespace morvel::ui
