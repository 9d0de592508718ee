// The "Local journal history" window: a read-only snapshot of one monitor's raw capture
// journal, paged through by the local page worker. The window shows the pinned monitor and
// recording, the snapshot's summary and source, the latest failure, a toolbar (first,
// previous, next page, refresh), the page's rows and a footer. Its buttons record one request
// per frame in the window state's request slot; the frame carries it out after drawing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <imgui.h>

#include "app/session/local_history/local_history_window.hpp"
#include "domain/log/log_level.hpp"

namespace morvel::ui {

inline constexpr char kLocalHistoryWindowTitle[] = "Local journal history";
inline constexpr char kSnapshotCaption[] =
    "Read-only journal snapshot · monitor capture is independent";
inline constexpr char kJournalPageUnavailable[] = "Journal page unavailable";
inline constexpr char kNoParsedRecords[] = "No parsed records in this snapshot.";
inline constexpr char kOriginalsPreserved[] = "Original journals are preserved.";
inline constexpr char kSnapshotParser[] = "morvel-line-v1";

// "Pinned monitor: " + title (or "Unavailable monitor") + " · recording " + the first four
// bytes of the recording id in lower-case hex (or "unavailable").
std::string history_header_line(const std::optional<std::string>& monitor_title,
                                const std::optional<LocalHistorySource>& source);
// "N parsed records at B saved raw bytes · reconstructed line times unavailable".
std::string history_summary_line(const LocalHistorySource& source);
// "Parser: morvel-line-v1 · source epoch E".
std::string history_parser_line(const LocalHistorySource& source);

// Which toolbar buttons act, and whether the spinner follows them. None acts while the window
// shows no journal.
struct SnapshotToolbar {
    bool first = false;
    bool previous = false;
    bool next = false;
    bool refresh = false;
    bool spinner = false;
    friend bool operator==(const SnapshotToolbar&, const SnapshotToolbar&) = default;
};
SnapshotToolbar snapshot_toolbar(const LocalHistoryWindowState& window);

// The status label above the rows: "No parsed records in this snapshot." for an empty page,
// else "Records F–L · " and the page's state text.
std::string snapshot_page_status(const LocalHistoryPage& page);

// The window's content width W and height H, and its first top-left corner, in an area.
struct HistoryWindowGeometry {
    float width = 0;
    float height = 0;
    ImVec2 position;
};
HistoryWindowGeometry history_window_geometry(ImVec2 area_min, ImVec2 area_size);

// The level tag's colour in the rows.
ImU32 snapshot_level_colour(LogLevel level);

// Draws the window while it is open and visible, in the area given (the main window's
// available area). Requests go to `window.request_slot`.
void show_journal_snapshot_window(LocalHistoryWindowState& window, ImVec2 area_min, ImVec2 area_size);

}  // namespace morvel::ui
