// The monitor's receive step on its capture: takes the capture's end status as soon as the
// reader has left it, then makes the next batch current, from the record queue while it
// delivers and, once the queue has closed and is empty, from the batches the reader set aside
// (those the queue refused), one by one. Lines the reader left out while the monitor was
// behind wait in the link, counted, until the monitor gives them their place.
//
// A reader that closed the queue without leaving an end status stopped unexpectedly: the
// monitor substitutes the WorkerStopped outcome for it.
#pragma once

#include <optional>
#include <string_view>

#include "app/capture/capture_handle.hpp"

namespace morvel {

// Called while no batch is current. Leaves a batch current when one was waiting; a batch
// without lines is released from the backlog and skipped.
void drain_capture_batches(CaptureHandle& link);

// Takes the end status from the shared slot when it is there and not yet taken.
void take_capture_outcome(CaptureHandle& link);

// The next line of the current batch: its text and, when the capture renders hex dumps, its
// hex dump, read in place (valid until the line is taken). Requires a current batch with a
// line left.
struct CaptureLine {
    std::string_view text;
    std::optional<std::string_view> hex;
};
CaptureLine current_capture_line(const CaptureHandle& link);

// Takes the next line of the current batch. When that empties the batch, a batch from the
// record queue comes off the backlog and the batch is dropped.
void take_capture_line(CaptureHandle& link);

// The lines the capture holds for the monitor that it has not taken yet: those queued (the
// backlog's count, which holds the current batch until it is taken whole) and those the reader
// set aside at its end.
std::uint64_t capture_lines_waiting(const CaptureHandle& link);

// Whether the capture has ended and everything it produced has been taken: its reader is gone,
// the queue has closed, no batch is current, the end status has been taken and no set-aside
// batch or left-out line is left.
bool capture_fully_drained(const CaptureHandle& link);

}  // namespace morvel
