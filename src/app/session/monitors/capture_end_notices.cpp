#include "app/session/monitors/capture_end_notices.hpp"

#include <algorithm>

#include "app/capture/capture_receive.hpp"
#include "app/session/monitors/capture_start.hpp"
#include "support/counter.hpp"

namespace morvel {

namespace {

// Ends after which the monitor no longer reconnects to the port by itself.
bool forgets_port(CaptureStopCode code) {
    switch (code) {
        case CaptureStopCode::QueueFull:
        case CaptureStopCode::ReceiverClosed:
        case CaptureStopCode::BatchLimitReached:
        case CaptureStopCode::WorkerStopped:
        case CaptureStopCode::StorageFailed:
            return true;
        default:
            return false;
    }
}

}  // namespace

void apply_capture_status(MonitorSession& monitor) {
    if (!monitor.capture_drain)
        return;
    CaptureHandle& link = *monitor.capture_drain;
    take_capture_outcome(link);
    if (link.current) {
        monitor.batch_high_water = std::max(
            monitor.batch_high_water, saturating_add(link.current->batch.batch_sequence, 1));
    }
    if (!link.outcome)
        return;
    const CaptureOutcome& outcome = *link.outcome;
    const CaptureStopCode code = outcome.stop_reason.code;

    // A capture whose journal could not be created never began: the start failed, with the
    // writer's text, and the monitor gets its journal fields back. Nothing was received, so
    // there is no storage failure to resolve and no capture end to report.
    if (!outcome.journal_created) {
        if (!link.end_status_applied) {
            monitor.notice = capture_start_failed_notice(outcome.stop_reason.message);
            monitor.journal_status = link.before.journal_status;
            monitor.window_journal = link.before.window_journal;
            monitor.journal_first_id = link.before.journal_first_id;
            monitor.journal_record_count = link.before.journal_record_count;
            link.end_status_applied = true;
        }
        monitor.connected_port_name.reset();
        monitor.connected = false;
        monitor.control_sender.reset();
        return;
    }

    // Recorded once per capture: recording again would withdraw an acknowledgement the
    // operator gave in the meantime.
    if (code == CaptureStopCode::WorkerStopped && monitor.journal_status &&
        !link.end_status_applied) {
        if (!snapshot_journal_status(*monitor.journal_status).finalized)
            record_journal_failure(*monitor.journal_status, kJournalUnfinalizedText);
    }
    link.end_status_applied = true;

    std::uint64_t seen = outcome.next_batch_sequence;
    if (link.highest_batch && saturating_add(*link.highest_batch, 1) > seen)
        seen = saturating_add(*link.highest_batch, 1);
    monitor.batch_high_water = std::max(monitor.batch_high_water, seen);

    if (code != CaptureStopCode::ControlClosed && !monitor.capture_notice) {
        const std::uint64_t backlog_bytes =
            link.backlog ? link.backlog->snapshot().queued_bytes : 0;
        if (auto notice = capture_end_notice(outcome, link.consumed_lines, backlog_bytes)) {
            monitor.capture_notice = SessionNotice{std::move(notice->text),
                                                   std::move(notice->title), true};
        }
    }
    if (forgets_port(code))
        monitor.connected_port_name.reset();
    if (code != CaptureStopCode::StopRequested)
        monitor.source_notes.capture_interrupted = true;
    monitor.connected = false;
    monitor.control_sender.reset();
}

}  // namespace morvel
