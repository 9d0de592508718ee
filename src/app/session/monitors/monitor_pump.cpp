#include "app/session/monitors/monitor_pump.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "app/capture/capture_receive.hpp"
#include "app/session/monitors/autosave_control.hpp"
#include "app/session/monitors/autosave_replies.hpp"
#include "app/session/monitors/capture_end_notices.hpp"
#include "app/session/monitors/file_operation_replies.hpp"
#include "app/session/monitors/monitor_close_check.hpp"
#include "app/session/monitors/monitor_guards.hpp"
#include "app/session/records/record_positions.hpp"
#include "support/counter.hpp"

namespace morvel {

namespace {

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

// ---- Steps that belong to the modules answering for a monitor's other workers --------------

// The file-operation reply and then the autosave replies.
void apply_monitor_worker_replies(MonitorSession& monitor) {
    apply_file_operation_reply(monitor);
    apply_autosave_replies(monitor);
}

// Whether a file operation holds the monitor's history.
bool file_operation_running(const MonitorSession& monitor) {
    return monitor.file_work.has_value();
}

// Applies a finished background scan.
void poll_monitor_search(MonitorSession& monitor) {
    poll_background_search(monitor, monitor.retained.size());
}

// ---- Admission ----------------------------------------------------------------------------

void stop_capture_with(MonitorSession& monitor, const char* text, const char* title) {
    monitor.source_notes.capture_interrupted = true;
    monitor.capture_stopped = true;
    monitor.capture_notice = SessionNotice{text, title, true};
    request_capture_stop(monitor);
}

// Whether the records that now arrive continue the live journal's window.
bool journal_window_applies(const MonitorSession& monitor) {
    if (!monitor.window_journal)
        return false;
    const auto next = checked_add(monitor.journal_first_id, monitor.journal_record_count);
    return next && *next == monitor.next_record_id;
}

enum class Admission { Retain, CountOnly, LimitReached };

struct AdmissionResult {
    Admission admission;
    bool eviction_mark = false;  // admitted through the journal-backed eviction path
};

// Evicts journal-backed slices until a line of this estimate fits the row limit and the byte
// budget; false when it does not fit and nothing more can be evicted.
bool make_room(MonitorSession& monitor, std::uint64_t estimate) {
    for (;;) {
        const auto bytes = checked_add(monitor.retained_bytes, estimate);
        if (monitor.retained_count < monitor.preview_row_limit && bytes &&
            *bytes <= monitor.retained_byte_limit) {
            return true;
        }
        if (!evict_retained_slice(monitor))
            return false;
    }
}

AdmissionResult admit_line(MonitorSession& monitor, std::uint64_t length) {
    const std::uint64_t estimate = admission_estimate(length);
    if (journal_window_applies(monitor) && journal_intact(*monitor.window_journal)) {
        if (monitor.preview_row_limit == 0 || estimate > monitor.retained_byte_limit)
            return {Admission::CountOnly, true};
        return {make_room(monitor, estimate) ? Admission::Retain : Admission::CountOnly, true};
    }
    // The line must be retained. Records that the journal vouched for while it was intact may
    // still make room for it: they stay readable from the journal's committed prefix. Without
    // this, the lines still queued when the journal fails (at its quota, say) would halt intake
    // for good once the history is full, and the ended capture would never finish draining.
    return {make_room(monitor, estimate) ? Admission::Retain : Admission::LimitReached, false};
}

// A running scan no longer fits the history once records leave it: it is abandoned so that
// its late result is ignored.
void abandon_running_search(MonitorSession& monitor) {
    poll_monitor_search(monitor);
    if (!monitor.search_running)
        return;
    if (monitor.search_id == kMaxU64) {
        monitor.search_notice = kSearchIdsExhaustedText;
        return;
    }
    monitor.search_running = false;
    ++monitor.search_id;
}

// Records the record in the live journal's window.
void extend_journal_window(MonitorSession& monitor, std::uint64_t id, bool eviction_mark) {
    const auto expected = checked_add(monitor.journal_first_id, monitor.journal_record_count);
    if (expected && *expected == id) {
        monitor.journal_record_count = saturating_add(monitor.journal_record_count, 1);
        if (eviction_mark) {
            monitor.journal_window_active = true;
            monitor.journal_proven_through = id;
        }
    } else {
        monitor.window_journal.reset();
        monitor.journal_window_active = false;
    }
}

// Lines the capture left out while intake was behind (they are in the journal) take their
// place before the lines that follow them: each gets its record id, counted like a line
// admitted but not retained, so that ids keep matching the journal's lines.
void count_omitted_lines(MonitorSession& monitor, CaptureHandle& link) {
    const std::uint64_t lines = std::exchange(link.lines_omitted_waiting, 0);
    if (lines == 0)
        return;
    const std::uint64_t first = monitor.next_record_id;
    const auto next = checked_add(first, lines);
    monitor.next_record_id = next ? *next : kMaxU64;
    const auto expected = checked_add(monitor.journal_first_id, monitor.journal_record_count);
    if (expected && *expected == first) {
        monitor.journal_record_count = saturating_add(monitor.journal_record_count, lines);
    } else {
        monitor.window_journal.reset();
        monitor.journal_window_active = false;
    }
    monitor.rows_outside_memory = saturating_add(monitor.rows_outside_memory, lines);
    monitor.rows_not_retained = saturating_add(monitor.rows_not_retained, lines);
    monitor.unsaved_history = true;
}

// The capture has ended and everything it produced has been taken: the link goes.
void end_capture_if_drained(MonitorSession& monitor, const platform::Clock& clock) {
    apply_capture_status(monitor);
    if (!monitor.capture_drain || !capture_fully_drained(*monitor.capture_drain))
        return;
    monitor.connected = false;
    monitor.capture_drain.reset();
    monitor.control_sender.reset();
    monitor.stop_state.reset();
    monitor.capture_port_name.reset();
    monitor.connection_id.reset();
    if (monitor.autosave_active && !monitor.autosave_finalize_pending &&
        send_autosave_command(monitor, AutosaveFinalize{})) {
        monitor.autosave_active = false;
        monitor.autosave_finalize_pending = true;
    }
    monitor.capture_ended_at = clock.monotonic_now();
}

// Whether intake must wait before the next line.
bool intake_paused(const MonitorSession& monitor) {
    return monitor.pending_command || (monitor.autosave_enabled && monitor.autosave_blocked) ||
           monitor.capture_stopped || file_operation_running(monitor);
}

// Hands the record's autosave line to the worker: the line's hex dump when the capture
// renders one, else the export line of the record, with a line feed.
void feed_autosave(MonitorSession& monitor, const LogRecord& record,
                   std::optional<std::string_view> hex) {
    std::string payload;
    if (hex) {
        payload.reserve(hex->size() + 1);
        payload += *hex;
        payload += '\n';
    } else {
        payload = format_log_export_line(record.timestamp(), record.level, record.message());
        payload += '\n';
    }
    if (!send_autosave_command(monitor, AutosaveWrite{std::move(payload), record.id}))
        monitor.autosave_blocked = true;
}

}  // namespace

bool journal_intact(const JournalStatus& status) {
    return status.with_lock([](const JournalStatusFields& fields) {
        return !fields.failure_text && fields.identity && fields.proof &&
               fields.proof->position == fields.committed_position;
    });
}

bool evict_retained_slice(MonitorSession& monitor) {
    auto& retained = monitor.retained;
    if (!monitor.journal_window_active || retained.empty() ||
        retained.back()->id < monitor.journal_first_id ||
        retained.front()->id > monitor.journal_proven_through) {
        return false;
    }
    const auto by_id = [](const std::shared_ptr<const LogRecord>& record, std::uint64_t id) {
        return record->id < id;
    };
    const auto first =
        std::lower_bound(retained.begin(), retained.end(), monitor.journal_first_id, by_id);
    const auto proven_end =
        std::upper_bound(first, retained.end(), monitor.journal_proven_through,
                         [](std::uint64_t id, const std::shared_ptr<const LogRecord>& record) {
                             return id < record->id;
                         });
    const std::size_t wanted = std::max<std::size_t>(1, retained.size() / 8);
    const auto last =
        first + std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(wanted), proven_end - first);
    if (first == last)
        return false;

    abandon_running_search(monitor);
    const RemovedRecordRun run{static_cast<std::uint64_t>(first - retained.begin()),
                               static_cast<std::uint64_t>(last - first)};
    rebase_search_result(monitor.current_result, run);
    rebase_search_result(monitor.previous_result, run);
    monitor.search_scanned = monitor.current_result ? monitor.current_result->scanned : 0;

    monitor.retained_count =
        monitor.retained_count > run.length ? monitor.retained_count - run.length : 0;
    std::vector<std::uint64_t> removed_ids;
    const bool any_selection = !monitor.selection.empty() || monitor.selection_anchor;
    const std::uint64_t cost =
        release_retained_records(first, last, any_selection ? &removed_ids : nullptr);
    monitor.retained_bytes = monitor.retained_bytes > cost ? monitor.retained_bytes - cost : 0;
    drop_selected_ids(monitor.selection, monitor.selection_anchor, removed_ids);
    retained.erase(first, last);
    monitor.rows_outside_memory = saturating_add(monitor.rows_outside_memory, run.length);
    return true;
}

std::uint64_t pump_monitor_session(MonitorSession& monitor, std::uint64_t budget,
                                   const platform::Clock& clock) {
    apply_monitor_worker_replies(monitor);
    // An autosave problem stands: the capture must not run on without its log.
    if (monitor.autosave_enabled && monitor.autosave_notice && monitor.capture_drain)
        request_capture_stop(monitor);
    apply_capture_status(monitor);

    std::uint64_t taken = 0;
    // The intake time of the lines of one batch taken in this call: the clock is read once per
    // batch, not per line (the lines of a batch are taken within microseconds of each other).
    std::optional<std::string_view> timestamp;
    while (taken < budget && !intake_paused(monitor)) {
        if (!monitor.capture_drain) {
            end_capture_if_drained(monitor, clock);
            break;
        }
        CaptureHandle& link = *monitor.capture_drain;
        if (!link.current) {
            drain_capture_batches(link);
            timestamp.reset();
        }
        count_omitted_lines(monitor, link);
        if (!link.current) {
            end_capture_if_drained(monitor, clock);
            break;
        }
        if (monitor.next_record_id == kMaxU64) {
            stop_capture_with(monitor, kRecordIdsExhaustedText, kRecordIdsExhaustedTitle);
            break;
        }
        const CaptureLine line = current_capture_line(link);
        const AdmissionResult admission = admit_line(monitor, line.text.size());
        if (admission.admission == Admission::LimitReached) {
            stop_capture_with(monitor, kHistoryLimitText, kHistoryLimitTitle);
            break;
        }

        if (!timestamp)
            timestamp = record_timestamp_text(clock.wall_now(), monitor.timestamp_format);
        const std::uint64_t id = monitor.next_record_id;
        std::shared_ptr<const LogRecord> record =
            monitor.record_pool.build(id, *timestamp, line.text);
        monitor.next_record_id = id + 1;
        monitor.records_this_window = saturating_add(monitor.records_this_window, 1);
        if (monitor.autosave_enabled)
            feed_autosave(monitor, *record, line.hex);
        // The line's texts are read in place until here.
        take_capture_line(link);

        extend_journal_window(monitor, id, admission.eviction_mark);
        monitor.unsaved_history = true;
        if (admission.admission == Admission::Retain) {
            monitor.retained_count = saturating_add(monitor.retained_count, 1);
            monitor.retained_bytes =
                saturating_add(monitor.retained_bytes, retained_record_cost(*record));
            monitor.retained.push_back(std::move(record));
        } else {
            monitor.rows_outside_memory = saturating_add(monitor.rows_outside_memory, 1);
            monitor.rows_not_retained = saturating_add(monitor.rows_not_retained, 1);
        }
        ++taken;
    }

    apply_capture_status(monitor);
    const platform::MonotonicTime now = clock.monotonic_now();
    if (now - monitor.rate_window_start >= std::chrono::seconds(1)) {
        monitor.records_per_second = static_cast<float>(monitor.records_this_window);
        monitor.records_this_window = 0;
        monitor.rate_window_start = now;
    }
    return taken;
}

std::uint64_t frame_line_budget(const std::vector<MonitorSession>& monitors) {
    std::uint64_t waiting = 0;
    for (const MonitorSession& monitor : monitors) {
        if (monitor.capture_drain)
            waiting = saturating_add(waiting, capture_lines_waiting(*monitor.capture_drain));
    }
    return std::max(kPumpFrameBudget, waiting);
}

std::uint64_t pump_monitors(std::vector<MonitorSession>& monitors, std::uint64_t& cursor,
                            const platform::Clock& clock) {
    if (monitors.empty())
        return 0;
    const platform::MonotonicTime now = clock.monotonic_now();
    const auto pump = [&](std::size_t index, std::uint64_t budget) {
        return pump_monitor_session(monitors[index], budget, clock);
    };
    const std::uint64_t total =
        run_pump_passes(monitors.size(), cursor, pump, frame_line_budget(monitors));
    // Once per monitor and frame, whatever number of passes took its lines.
    for (MonitorSession& monitor : monitors) {
        if (file_operation_running(monitor))
            drop_search_results(monitor);
        poll_monitor_search(monitor);
        if (!is_open(monitor.close_state))
            check_monitor_close(monitor, now);
    }
    return total;
}

std::uint64_t pump_monitors(SessionManager& manager) {
    return pump_monitors(manager.monitors, manager.pump_cursor, *manager.clock);
}

}  // namespace morvel
