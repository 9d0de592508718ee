// The decisions of the remote recording window, apart from drawing: whether the view may be
// shown, what a new view serial and the lock do to the view state, the subtitle and summary
// texts, which status lines show and in which order, and when the window asks for the next
// page of the view. Every function here is pure over the facts it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/collaboration/collaboration_view_state.hpp"
#include "app/collaboration/investigation/loaded_window.hpp"
#include "app/wire/recording.hpp"
#include "platform/clock.hpp"

namespace morvel::ui {

// The colours of the window's own lines.
enum class LineColour : std::uint8_t { Default, Teal, Grey, Amber, Red, Green };

inline constexpr char kRemoteViewClosedText[] = "Remote view is closed or access is unavailable.";

// ---- Validity and the view state ------------------------------------------------------------

// What the view state is checked against at the top of a frame.
struct RemoteViewStateFacts {
    bool view_open = false;      // the reads hold the open view
    bool record_source = false;  // its records can still be read
    bool can_view = false;
    std::uint64_t view_serial = 0;  // meaningful while the view is open
    // The loaded-record filter the investigation holds now: copied on a new serial.
    std::string current_filter_text;
    LogLevelSet current_filter_levels = LogLevelSet::all();
    // The download review target is still of this view's source.
    bool download_target_same_source = false;
    bool locked = false;
};

// The view may be shown: open, with its record source and the view permission.
bool remote_view_valid(const RemoteViewStateFacts& facts);

struct PreparedViewState {
    bool valid = false;       // the view may be shown
    bool new_serial = false;  // the view fields were reset for a new serial in this call
};

// Brings the view state in line with the facts at the top of a frame: an invalid view resets
// it; a new serial resets it once, copies the current filter and clears the read instant and
// the download target (the caller enables incoming records); a download target of another
// source is cleared; the lock drops the inspection, the frozen export selection, the export
// details, the download target, the collaboration window and the whole-recording search
// (without asking for the search to be cleared).
PreparedViewState prepare_remote_view_state(CollaborationViewState& state,
                                            const RemoteViewStateFacts& facts);

// Where a view's records come from: its serial, recording and the two optional source texts
// of the view's request.
struct RemoteViewSource {
    std::uint64_t view_serial = 0;
    ResourceId recording_id;
    std::optional<std::string> stream_text;
    std::optional<std::string> filter_text;
};

// The target names this very source: same serial, same recording, and each optional text
// equal (both absent, or both present and equal byte for byte).
bool is_same_remote_view_source(const DownloadReviewTarget& target, const RemoteViewSource& source);

// ---- Title block --------------------------------------------------------------------------

struct Subtitle {
    std::string text;
    LineColour colour = LineColour::Grey;
};

// "Live stream from {name} · Read-only" with a sender, otherwise the recording's completion
// and " · Read-only"; amber whenever the capture is reported interrupted.
Subtitle remote_subtitle(const std::string& state, std::optional<bool> final_clean,
                         const std::optional<std::string>& live_sender);

// The accessible description of the title.
std::string remote_title_description(const std::string& title);

// ---- Summary line -------------------------------------------------------------------------

struct SummaryFacts {
    bool current_result = false;  // a filter result of this view for exactly the view's filter
    std::uint64_t matches = 0;    // of the current result
    std::uint64_t result_loaded = 0;
    bool filter_job_active = false;  // running or queued
    std::uint64_t loaded_record_count = 0;
    bool search_text_empty = true;
    LogLevelSet levels = LogLevelSet::all();
    bool live_stream = false;
    std::uint64_t evicted_row_count = 0;
    bool incoming_records_enabled = true;
    bool following = false;
};

std::string remote_summary_line(const SummaryFacts& facts);

// A filter result counts as current when it belongs to `view_serial` and was computed for
// exactly this text and level set.
bool filter_result_current(const LoadedFilterResult* result, std::uint64_t view_serial,
                           const std::string& search_text, LogLevelSet levels);

// ---- Status lines -------------------------------------------------------------------------

enum class StatusRow : std::uint8_t {
    Text,       // a plain line in its colour
    SmallText,  // a 12-point caption
    Spinner,    // a spinner with the text
    ReadPlace,  // the place of the filter or loading line, kept empty between the window's
                // own reads
    Download,   // a spinner, the text and "Cancel download"
    Export,     // the export status line (export_status_parts)
    PresenterFilterStatus,  // the presenter filter status row of the filter tools
};

struct StatusLine {
    StatusRow row = StatusRow::Text;
    LineColour colour = LineColour::Default;
    std::string text;
    bool wrap = false;
};

enum class DownloadEnd : std::uint8_t { None, Saved, Failed };

struct StatusFacts {
    bool live_stream = false;
    bool page_read_failed = false;
    bool filter_failed = false;
    bool current_result = false;
    bool filter_job_active = false;
    bool can_download = true;
    bool read_active = false;  // a read of the view is queued or in flight
    // The window reads the view's next page by itself (each second, or as soon as a stream
    // gains records): the loading row, and a recording's "Updating filter" line under a result,
    // keep their places between those reads and the filter runs they start, so that the list
    // below does not move under the pointer each time a read or a run ends.
    bool reads_by_itself = false;
    std::uint64_t loaded_record_count = 0;
    // The running download: absent when none runs.
    bool download_running = false;
    bool download_of_other_recording = false;
    std::optional<std::uint64_t> download_received;  // both once the job reported its sizes
    std::optional<std::uint64_t> download_total;
    // The last download, when it belongs to this recording.
    DownloadEnd last_download = DownloadEnd::None;
    bool download_cleanup_failed = false;
    bool export_status = false;
    bool presence_failed = false;  // the last presence operation's error is held
    // That error ended the collaboration, and the short notice held is the one it left (a
    // lease that ended, a presenter who changed, a presentation that expired).
    bool presence_failure_left_notice = false;
    bool following = false;
    bool presenting = false;
    std::optional<std::string> collaboration_ended_notice;
};

// The lines in the window's order, each only under its condition. A failure that ended the
// collaboration is said once, by the notice it left ("Collaboration lease ended · Join
// explicitly to reconnect"), not also as "Collaboration update failed · Open Collaborate".
std::vector<StatusLine> remote_status_lines(const StatusFacts& facts);

inline constexpr char kExportDetailsButton[] = "Export details…";
inline constexpr char kCancelExportButton[] = "Cancel export";
inline constexpr char kCancelDownloadButton[] = "Cancel download";

enum class ExportPhase : std::uint8_t { Running, Saved, Failed };

struct ExportFacts {
    ExportPhase phase = ExportPhase::Running;
    // Running: the progress once the worker reported it.
    std::optional<std::uint64_t> prepared;
    std::uint64_t total = 0;
    // Saved.
    std::uint64_t records_written = 0;
    bool cleanup_failed = false;
    // Failed.
    bool cancelled = false;
};

struct ExportLine {
    bool spinner = false;
    std::vector<StatusLine> texts;  // in order, on one wrapping row
    bool cancel_button = false;     // "Cancel export"; "Export details…" always ends the row
};

ExportLine export_status_line(const ExportFacts& facts);

// ---- List area ----------------------------------------------------------------------------

// The line above the list: "Waiting for incoming logs…", "No records loaded",
// "No loaded records match", or none.
std::optional<std::string> list_area_message(bool live_stream, bool incoming_records_enabled,
                                             std::uint64_t loaded_records, std::uint64_t matches);

// The list area's line of a frame: the message above, and for a live stream watched in a
// monitor tab that is loading (a read runs or is due) while no record is listed yet, a spinner
// before it, with "Loading records…" until the view's first filter result. `loaded_records`
// is absent while there is no current filter result.
struct ListAreaLine {
    std::string text;
    bool spinner = false;
    friend bool operator==(const ListAreaLine&, const ListAreaLine&) = default;
};
std::optional<ListAreaLine> list_area_line(bool live_stream, bool stream_loading,
                                           bool incoming_records_enabled,
                                           std::optional<std::uint64_t> loaded_records,
                                           std::uint64_t matches);

// The list sticks to its bottom while incoming records are enabled and nobody is followed.
inline bool list_sticks_to_bottom(bool incoming_records_enabled, bool following) {
    return incoming_records_enabled && !following;
}

// The height of the list's scroll area in `available` points: whole rows of `pitch` points
// (each row's spacing `gap` left out below the last), so that a list at its bottom shows its
// first row whole under the lines above it; in less room than 64 points, or than the whole
// rows that reach 64, the room as it is, at least 64.
float record_list_height(float available, float pitch, float gap);

// The scroll offset that puts the presenter's anchor row at the top, once: when the anchor
// was located in the very result shown and differs from the one applied last.
std::optional<float> presenter_anchor_scroll(bool located_in_shown_result,
                                             std::uint64_t anchor_serial, std::size_t anchor_row,
                                             const std::optional<std::uint64_t>& applied);

// ---- Page reads ---------------------------------------------------------------------------

struct PageReadFacts {
    bool locked = false;
    bool incoming_records_enabled = true;
    bool following = false;
    bool final_extent_verified = false;
    bool read_queued = false;
    bool read_in_flight = false;
    bool last_read_failed = false;
    bool frame_holds_read_or_close = false;  // the frame's commands already hold one
    bool live_stream = false;
    bool caught_up = false;
    std::optional<platform::MonotonicTime> last_read_request_at;
    platform::MonotonicTime now{};
};

// The standing conditions of the automatic page reads: nothing the operator must end (a lock,
// paused records, following, a failed read) or the verified final extent holds them back.
bool reads_next_page_by_itself(const PageReadFacts& facts);

// Whether the window asks for the next page in this frame: at most once per whole second,
// except a live stream that has not caught up, which reads again as soon as the previous
// read finished.
bool should_read_next_page(const PageReadFacts& facts);

// How long until the automatic read falls due when only its one-second pacing holds it back,
// measured from `facts.now`, so that a window at rest is woken for it; none when the read is
// due now or waits for something else (a read in flight, whose answer wakes the window; a
// failure, a pause or a lock, which the operator ends).
std::optional<std::chrono::nanoseconds> next_page_read_in(const PageReadFacts& facts);

}  // namespace morvel::ui
