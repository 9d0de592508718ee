/*
 * Brings a monitor in line with its capture link, above all once the capture has ended. Without a
 * link nothing happens, and until an outcome is there only the batch high-water mark can move.
 * After that the function may run again for the same capture, so its steps either give the same
 * result when repeated or are guarded by a flag or an existing notice.
 */
#include "app/session/capture_end_notices.hpp"

#include <algorithm>

#include "app/capture/capture_receive.hpp"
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
    take_capture_end_status(link);
    if (link.current) {
        // One past the current batch: sequence 7 raises the mark to at least 8, and max keeps it
        // from going down.
        monitor.batch_high_water = std::max(
            monitor.batch_high_water, saturating_add(link.current->batch.batch_sequence, 1));
    }
    if (!link.outcome)
        return;
    const CaptureOutcome& outcome = *link.outcome;
    const CaptureStopCode code = outcome.stop_reason.code;

    // Recorded once per capture: recording again would withdraw an acknowledgement the
    // operator gave in the meantime.
    if (code == CaptureStopCode::WorkerStopped && monitor.journal_status &&
        !link.end_status_applied) {
        if (!snapshot_journal_status(*monitor.journal_status).finalized)
            record_journal_failure(*monitor.journal_status, kJournalUnfinalizedText);
    }
    link.end_status_applied = true;

    // The larger of two counts: with a next sequence of 5 and a highest batch of 6, seen becomes
    // 7.
    std::uint64_t seen = outcome.next_batch_sequence;
    if (link.highest_batch && saturating_add(*link.highest_batch, 1) > seen)
        seen = saturating_add(*link.highest_batch, 1);
    monitor.batch_high_water = std::max(monitor.batch_high_water, seen);

    // An end notice already present is kept, not replaced.
    if (code != CaptureStopCode::StopRequested && code != CaptureStopCode::ControlClosed &&
        !monitor.capture_notice) {
        const std::uint64_t backlog_bytes =
            link.backlog ? link.backlog->snapshot().queued_bytes : 0;
        if (auto notice = capture_end_notice(outcome, link.consumed_lines, backlog_bytes)) {
            monitor.capture_notice = SessionNotice{std::move(notice->text),
                                                   std::move(notice->title), true};
        }
    }
    if (forgets_port(code))
        monitor.connected_port_name.reset();
    // ControlClosed shows no notice above, yet it counts as an interruption here.
    if (code != CaptureStopCode::StopRequested)
        monitor.source_notes.capture_interrupted = true;
    // The link itself stays in capture_drain, so from here capture_draining holds until the link
    // is removed.
    monitor.connected = false;
    monitor.control_sender.reset();
}

}  // namespace morvel
