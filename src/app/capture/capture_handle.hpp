// CaptureHandle: what a monitor keeps of its running capture. Beside it the monitor keeps the
// control sender and the stop flag; the reader thread holds the other ends.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "app/capture/capture_outcome.hpp"
#include "app/capture/capture_shared.hpp"
#include "domain/journal/journal_status.hpp"
#include "framing/framed_batch.hpp"
#include "support/channel.hpp"
#include "support/worker.hpp"

namespace morvel {

struct CaptureHandle {
    Receiver<FramedBatch> records;
    std::shared_ptr<CaptureBacklog> backlog;
    std::shared_ptr<CaptureOutcomeSlot> outcome_slot;
    // The outcome once it has been taken from the slot.
    std::optional<CaptureOutcome> outcome;
    SharedJournalStatus journal_status;
    WorkerHandle<void> reader;
    std::uint64_t first_batch_sequence = 0;
};

}  // namespace morvel
