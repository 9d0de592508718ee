/*
 * Builds the outcome of a reader that left none and words the notice for a capture's end. The two
 * meet in byte_count_known, which decides whether the notice gives a byte count.
 */
#include "app/capture/capture_outcome.hpp"

namespace morvel {

// The byte count is marked unknown so that the notice does not show the default count as a real
// one.
CaptureOutcome worker_stopped_outcome(std::uint64_t next_batch_sequence) {
    CaptureOutcome outcome;
    outcome.byte_count_known = false;
    outcome.stop_reason = CaptureStopReason::of(CaptureStopCode::WorkerStopped);
    outcome.next_batch_sequence = next_batch_sequence;
    return outcome;
}

std::optional<CaptureEndNotice> capture_end_notice(const CaptureOutcome& outcome,
                                                   std::uint64_t records_processed,
                                                   std::uint64_t backlog_bytes) {
    // Tested before the general texts, so a cut command decides title and text. Presence counts,
    // not size: a command cut after 0 bytes is reported too.
    if (outcome.stop_reason.code == CaptureStopCode::StopRequested && outcome.cut_command_bytes) {
        return CaptureEndNotice{kCommandCutShortTitle,
                                "Capture stopped as requested while a command was being written. "
                                "Confirmed command prefix: " +
                                    std::to_string(*outcome.cut_command_bytes) +
                                    " bytes. Received data is retained."};
    }
    auto title = capture_stop_title(outcome.stop_reason);
    auto text = capture_stop_text(outcome.stop_reason);
    // A stop reason lacking either part gives no notice.
    if (!title || !text) {
        return std::nullopt;
    }
    // With 120 bytes, 3 records and no backlog, the stop text is followed by "120 bytes received.
    // 3 records processed. 0 accounted backlog bytes."
    std::string received = outcome.byte_count_known
                               ? std::to_string(outcome.received_bytes) + " bytes received"
                               : std::string("Received byte count unavailable");
    return CaptureEndNotice{std::string(*title),
                            *text + " " + received + ". " + std::to_string(records_processed) +
                                " records processed. " + std::to_string(backlog_bytes) +
                                " accounted backlog bytes. " +
                                std::to_string(outcome.rejected_batches) +
                                " host batches rejected from the inbox and retained separately."};
}

}  // namespace morvel
