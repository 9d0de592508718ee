// CaptureHandle: what a monitor keeps of its running capture. Beside it the monitor keeps the
// control sender and the stop flag; the reader thread holds the other ends.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/capture/capture_outcome.hpp"
#include "app/capture/capture_shared.hpp"
#include "domain/journal/journal_status.hpp"
#include "framing/framed_batch.hpp"
#include "support/channel.hpp"
#include "support/worker.hpp"

namespace morvel {

// The batch the monitor is taking lines from, kept whole (its texts are read in place) with
// its accounting, and the first line not yet taken.
struct CurrentCaptureBatch {
    FramedBatch batch;
    std::size_t next = 0;       // the first line not yet taken
    bool from_channel = false;  // came through the record queue (so counts in the backlog)

    bool exhausted() const { return next >= batch.text_lines.size(); }
};

// The monitor's journal fields as they were before a capture started; they come back when the
// capture never began.
struct JournalFieldsBefore {
    SharedJournalStatus journal_status;
    SharedJournalStatus window_journal;
    std::uint64_t journal_first_id = 0;
    std::uint64_t journal_record_count = 0;
};

struct CaptureHandle {
    Receiver<FramedBatch> records;
    std::shared_ptr<CaptureBacklog> backlog;
    std::shared_ptr<CaptureOutcomeSlot> outcome_slot;
    // The outcome once it has been taken from the slot.
    std::optional<CaptureOutcome> outcome;
    SharedJournalStatus journal_status;
    WorkerHandle<void> reader;
    std::uint64_t first_batch_sequence = 0;

    // The monitor's side of the record queue (see capture_receive.hpp).
    std::optional<CurrentCaptureBatch> current;
    std::optional<std::uint64_t> highest_batch;  // the highest batch_sequence received
    std::uint64_t consumed_lines = 0;            // lines taken from batches, saturating
    bool channel_disconnected = false;           // the record queue closed and was empty
    bool end_status_applied = false;             // the monitor has acted on `outcome`
    JournalFieldsBefore before;
    // Lines the reader left out (journaled, not queued) that come before the current batch's
    // lines and that the monitor has not counted yet.
    std::uint64_t lines_omitted_waiting = 0;
};

}  // namespace morvel
