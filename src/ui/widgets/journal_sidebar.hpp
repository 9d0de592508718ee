// The raw-capture details of the monitor panel: the received and synced byte counters, the
// body of "File and recording details" (journal path, the clearing note, the recording id
// with "Copy ID", a raw-storage failure sentence), the row with "Copy path" and "Recover raw
// capture…", and the inner row of the labelled path rows.
//
// Everything is drawn from one journal snapshot of the frame; the only effects are clipboard
// copies and the recover button's clicked flag, which the host turns into its action.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "domain/journal/journal_status.hpp"

namespace morvel::ui {

inline constexpr char kJournalClearNote[] = "Clearing the monitor keeps this file.";
inline constexpr char kRecoverRawCaptureText[] = "Recover raw capture…";
inline constexpr char kRecoverUnavailableHover[] =
    "Recover in an empty, disconnected monitor. Save and clear this monitor first, or open a "
    "new monitor from the tab strip.";

// "4096 B": the count in plain decimal digits and " B".
std::string journal_byte_count_text(std::uint64_t bytes);

// The recording id as the details row shows it: a non-ASCII id whole; an ASCII id of 17
// bytes or more as its first 8 characters, "…" and its last 4; a shorter one whole.
std::string shortened_recording_id(std::string_view id);

// A path as text for the clipboard and the labels: unchanged, except that each byte of the
// file system name that is not part of valid UTF-8 becomes U+FFFD.
std::string path_as_text(const std::filesystem::path& path);

// "Received" and "Synced" with their counts, each in one column of an even split of the
// available width.
void show_journal_sync_state(const JournalSnapshot& snapshot);

// The body of "File and recording details": the journal path with the clearing note, the
// recording id row and the raw-storage failure sentence, each only when present.
void show_journal_clear_note(const JournalSnapshot& snapshot,
                             const std::optional<std::string>& storage_failure_sentence);

// "Recording ID", the shortened id (the full id on hover) and "Copy ID".
void show_journal_ids(std::string_view recording_id);

// "Copy path" and "Recover raw capture…" (enabled while `can_open_file`). True only when the
// enabled recover button was clicked in this frame.
bool show_recover_raw_capture_button(const std::filesystem::path& journal_path, bool can_open_file);

// A caption (RGB 183,183,183) and a button bearing `button_text`; a click puts the path as
// text into `clipboard`, for the frame to copy. The inner row of show_labeled_path_row.
void labeled_path_row_body(std::string_view caption, const char* button_text,
                           const std::filesystem::path& path,
                           std::optional<std::string>& clipboard);

}  // namespace morvel::ui
