// MonitorSession: one monitor of the monitor set (one tab of the main window). A local serial
// monitor holds its connection settings, the ends of its running capture, its retained
// records, its autosave settings and its notices; a read-only view of a shared recording
// holds records only.
//
// Everything here lives on the GUI thread. The pieces shared with a capture reader (the stop
// flag, the journal status, the queues) are reference-counted or channel ends with their own
// locks; the monitor only holds their handles.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "app/capture/capture_control.hpp"
#include "app/capture/capture_handle.hpp"
#include "app/capture/capture_shared.hpp"
#include "app/preferences/command_ending.hpp"
#include "app/preferences/preferences.hpp"
#include "app/preferences/setting_enums.hpp"
#include "app/preferences/usb_device_id.hpp"
#include "app/session/autosave/autosave_protocol.hpp"
#include "app/session/files/session_record_owner.hpp"
#include "app/session/files/source_notes.hpp"
#include "app/session/monitors/file_work.hpp"
#include "app/session/monitors/session_refusal.hpp"
#include "app/session/records/drag_selection.hpp"
#include "app/session/search/background_search_worker.hpp"
#include "app/session/search/search_result.hpp"
#include "domain/journal/journal_status.hpp"
#include "domain/log/log_record.hpp"
#include "domain/log/log_record_block.hpp"
#include "domain/log/record_handles.hpp"
#include "platform/clock.hpp"
#include "support/channel.hpp"

namespace morvel {

enum class MonitorSourceKind : std::uint8_t {
    LocalSerial,      // connect, send, clear and autosave changes are accepted
    SharedRecording,  // a read-only view of a recording on the service
};

// The close states of a monitor, in order.
struct MonitorOpen {};
struct MonitorDraining {
    platform::MonotonicTime started;  // when the close began
};
struct MonitorFinalizing {
    platform::MonotonicTime started;  // when the close began
};
struct MonitorBlocked {
    std::string warnings;  // shown in the exit dialog
};
struct MonitorAwaitingDiscard {};
struct MonitorFinished {};

using MonitorCloseState = std::variant<MonitorOpen, MonitorDraining, MonitorFinalizing,
                                       MonitorBlocked, MonitorAwaitingDiscard, MonitorFinished>;

inline bool is_open(const MonitorCloseState& state) {
    return std::holds_alternative<MonitorOpen>(state);
}

// The budget of a monitor's retained history in bytes (64 MiB).
inline constexpr std::uint64_t kRetainedByteLimit = 67'108'864;

// The note that the capture start of an auto-detected device leaves on its monitor.
struct AutoDetectNote {
    std::string text;
    platform::MonotonicTime set_at;
};

struct MonitorSession {
    std::uint64_t id = 0;
    std::string title;  // "Monitor " and the id at creation
    MonitorSourceKind source_kind = MonitorSourceKind::LocalSerial;
    // A monitor that shows a shared recording: the remote view it is bound to, none while
    // that view is still being opened.
    std::optional<std::uint64_t> remote_view_id;
    // While that view's tab is open: a read runs, or one is due.
    bool remote_view_loading = false;

    // Settings of the next connection.
    std::string port_name;  // empty at creation
    platform::LineSettings line;
    CommandEnding command_ending = CommandEnding::CrLf;
    bool auto_clear_command = true;
    TimestampFormat timestamp_format = TimestampFormat::LocalTimeMillis;
    LogEncoding log_encoding = LogEncoding::Utf8Text;
    // The USB adapter that auto-detect last started a capture for.
    std::optional<UsbDeviceId> detected_device;

    // The connection and the ends of its capture.
    std::optional<std::uint64_t> connection_id;           // absent while disconnected
    std::optional<std::uint64_t> next_connection_id = 1;  // absent once exhausted
    bool connected = false;  // a capture was started and no stop was asked for
    // The port of the current connection: a monitor whose port reappears after its capture
    // ended is reconnected to it. Absent for captures that auto-detect started.
    std::optional<std::string> connected_port_name;
    // The port the capture owns, until its end has been handled; no other monitor may open it.
    std::optional<std::string> capture_port_name;
    std::optional<Sender<CaptureControl>> control_sender;
    std::optional<CaptureHandle> capture_drain;
    std::shared_ptr<CaptureStopFlag> stop_state;
    SharedJournalStatus journal_status;
    // The first batch_sequence of the next capture: one past the highest batch seen.
    std::uint64_t batch_high_water = 0;
    // The previous capture's end notice.
    std::optional<SessionNotice> capture_notice;
    platform::MonotonicTime created_at;
    platform::MonotonicTime last_connection_change;

    // The retained history, oldest first, and the part of it backed by the live journal.
    RecordHandles retained;
    // The blocks that the pump builds its records into.
    LogRecordPool record_pool;
    std::uint64_t next_record_id = 0;
    SharedJournalStatus window_journal;
    std::uint64_t journal_first_id = 0;      // the id of the capture's first record
    std::uint64_t journal_record_count = 0;  // the capture's lines that became records
    std::uint64_t preview_row_limit = kMaxPreviewRowLimit;
    std::uint64_t retained_byte_limit = kRetainedByteLimit;
    bool capture_stopped = false;  // the pump stopped the capture itself

    // Where the retained records came from.
    SourceNotes source_notes;
    std::optional<std::string> notes_text;  // the notes' sentences
    std::optional<std::string> recovery_title;
    std::optional<std::string> recovery_detail;

    // Autosave state: the operator's settings, the link to the monitor's "morvel-autosave"
    // worker and what the worker last reported. Commands go through send_autosave_command
    // and restart_session_autosave (autosave_control.hpp); replies are applied by the pump.
    bool autosave_enabled = false;  // the operator's switch
    // The base path of the log; set at creation.
    std::optional<std::filesystem::path> autosave_path;
    std::uint64_t autosave_limit_mb = 25;  // rotation limit, 1..4096
    // The number of the next log file's name: 0 at creation and whenever the path changes;
    // replaced by every Opened reply.
    std::uint32_t next_log_number = 0;
    // Absent until the first command; kept after the worker ended until the pump releases it.
    std::optional<AutosaveLink> autosave_link;
    // A command that the full channel did not take; retried every frame.
    std::optional<AutosaveCommand> pending_command;
    std::vector<UnsavedPayload> unsaved_payloads;  // not written, oldest first
    bool autosave_blocked = false;  // failed or fell behind: payloads go to unsaved_payloads
    bool autosave_active = false;   // a Start was sent and no Finalize since
    bool autosave_finalize_pending = false;    // a Finalize or Shutdown is on its way
    bool autosave_export_pending = false;      // an ExportUnsaved is on its way
    bool autosave_shutdown_requested = false;  // the close-time check sent Shutdown
    bool autosave_finished = false;            // the worker answered Finished
    std::optional<SessionNotice> autosave_notice;
    std::filesystem::path current_log;  // the open log file
    std::optional<AutosaveLastWritten> last_written;
    std::uint64_t bytes_in_file = 0;

    std::optional<SessionNotice> notice;
    MonitorCloseState close_state = MonitorOpen{};

    // --- Monitor set, dispatcher, command bar and copy ---
    // The key of the detected port that the port picker last applied.
    std::optional<std::string> detected_device_key;
    // Left by the capture start of an auto-detected device; forgotten when the port name
    // changes or a capture starts on a chosen port.
    std::optional<AutoDetectNote> auto_detect_note;
    // Shared with the monitor pump's accounting: the totals of `retained` (the count and the
    // records' memory cost), whether records arrived that no save has taken, and the count
    // that grows whenever the history is cleared or replaced.
    std::uint64_t retained_count = 0;
    std::uint64_t retained_bytes = 0;
    bool unsaved_history = false;
    std::uint64_t clear_generation = 0;
    // Where the shown records came from (the file of an open or recovery).
    std::optional<std::string> source_label;
    // The selected rows (record ids) and the row a range selection extends from.
    std::unordered_set<std::uint64_t> selection;
    std::optional<std::uint64_t> selection_anchor;
    // The search text, the Include/Exclude choice of the search results pane and the level
    // toggles; text_filter_active tells when the search decides what an export or a copy keeps.
    std::string search_text;
    bool filter_excludes = false;  // Exclude: the rows that omit the text instead of contain it
    bool show_info = true;
    bool show_warn = true;
    bool show_error = true;
    // The command bar's text and the recent commands, oldest first (at most 20).
    std::string command_input;
    std::vector<std::string> recent_commands;
    // --- Monitor view ---
    // The record table follows incoming records; a drag or a jump turns it off.
    bool follow_incoming = true;
    // One-shot view requests with their frame countdowns: scroll to the newest record, jump
    // to a record.
    std::uint8_t scroll_to_newest_frames = 0;
    std::optional<std::uint64_t> jump_to_record;
    std::uint8_t jump_frames = 0;
    // The drag selections of the record table and of the search results between frames.
    DragSelection table_drag;
    DragSelection results_drag;
    // The search results pane is open, and its share of the workspace height.
    bool search_panel_open = false;
    float results_pane_ratio = 0.5f;

    // --- File operations ---
    // The reply channel of the running save, export, open or recovery; present while one
    // runs, and until then the pump takes no capture lines.
    std::optional<FileWork> file_work;
    // The file being saved, exported, opened or recovered.
    std::optional<std::filesystem::path> file_operation_path;
    // The retained records while a save or export has them; taken back with its reply.
    std::shared_ptr<SessionRecordOwner> lent_history;
    // The message of the last file operation that failed.
    std::optional<std::string> file_work_error;

    // The monitor pump's accounting of the retained history beyond the totals above
    // (monitor_pump.hpp). Counts saturate.
    std::uint64_t rows_outside_memory = 0;  // received but not held: evicted or never retained
    std::uint64_t rows_not_retained = 0;    // the part of those never retained at intake
    // The journal window: records from journal_first_id on, counted contiguously, are backed by
    // the live journal; the window is active once a record that needed eviction extended it,
    // and records up to journal_proven_through arrived while the journal was seen intact.
    bool journal_window_active = false;
    std::uint64_t journal_proven_through = 0;
    // Background search: a scan in flight, the id a result must carry to be applied, the
    // current and previous results (positions in `retained`), and the notice that stops scans.
    bool search_running = false;
    std::uint64_t search_id = 0;
    std::shared_ptr<const SearchResult> current_result;
    std::shared_ptr<const SearchResult> previous_result;
    std::optional<std::string> search_notice;
    // The applied query, the "morvel-query" worker once the first scan started it, the leading
    // positions the running or current scan covers, and a release that waits for the worker's
    // thread to end (background_search.hpp).
    std::optional<SearchQuery> search_query;
    std::optional<SearchWorker> search_worker;
    std::uint64_t search_scanned = 0;
    bool search_release_pending = false;
    // When the last capture ended, and the records-per-second figure: the count of records
    // taken in the last whole window of at least one second.
    std::optional<platform::MonotonicTime> capture_ended_at;
    float records_per_second = 0;
    std::uint64_t records_this_window = 0;
    platform::MonotonicTime rate_window_start{};
};

// Whether the search decides the rows that "Export filtered text" and a copy of the filtered
// rows keep: exactly while the search results pane is shown, so that both keep the rows it
// lists (those containing the text, or with Exclude those omitting it). Otherwise the export
// keeps every level-passing row, and the copy those that contain a non-empty text.
inline bool text_filter_active(const MonitorSession& monitor) {
    return monitor.search_panel_open;
}

// The rows the monitor received that its retained history does not hold: those evicted or
// never retained, and of them those that could not fit at intake. The workspace shows them
// as the rows outside the preview; other counts of rows not held join these two.
std::uint64_t rows_outside_preview(const MonitorSession& monitor);
std::uint64_t rows_not_fitting(const MonitorSession& monitor);

// The preview row limit of the defaults as a monitor keeps it: 0 becomes 1, and at most
// 100,000.
std::uint64_t clamp_preview_row_limit(std::uint64_t limit);

}  // namespace morvel
