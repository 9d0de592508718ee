/*
 * Takes a processed batch's three sizes off the shared backlog under one lock, so no snapshot sees
 * a half-released batch.
 */
#include "app/capture/capture_shared.hpp"

namespace morvel {

namespace {
// Unsigned subtraction would wrap around: taking 5 from 3 gives 0 here.
std::uint64_t minus_to_zero(std::uint64_t a, std::uint64_t b) {
    return a > b ? a - b : 0;
}
}  // namespace

void release_capture_backlog(CaptureBacklog& backlog, const FramedBatch& batch) {
    backlog.with_lock([&](CaptureBacklogCounts& counts) {
        counts.queued_batches = minus_to_zero(counts.queued_batches, batch.message_weight);
        counts.queued_bytes = minus_to_zero(counts.queued_bytes, batch.estimated_bytes);
        counts.queued_lines = minus_to_zero(counts.queued_lines, batch.line_count);
    });
}

}  // namespace morvel
