#include "app/capture/capture_shared.hpp"

namespace morvel {

namespace {
std::uint64_t minus_to_zero(std::uint64_t a, std::uint64_t b) {
    return a > b ? a - b : 0;
}
}  // namespace

void CaptureBacklog::release(const FramedBatch& batch) {
    std::lock_guard lock(mutex_);
    counts_.queued_batches = minus_to_zero(counts_.queued_batches, batch.message_weight);
    counts_.queued_bytes = minus_to_zero(counts_.queued_bytes, batch.estimated_bytes);
    counts_.queued_lines = minus_to_zero(counts_.queued_lines, batch.line_count);
}

}  // namespace morvel
