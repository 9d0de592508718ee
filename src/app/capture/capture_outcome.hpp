// CaptureOutcome: how a capture ended, left by its reader in the shared outcome slot before
// the record queue closes; and the end notice the monitor makes of it.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "app/capture/capture_stop_reason.hpp"
#include "framing/framed_batch.hpp"

namespace morvel {

struct CaptureOutcome {
    // True in every outcome the reader writes; false only in the monitor's substitute.
    bool byte_count_known = true;
    // Every byte read from the port, journaled or not, saturating.
    std::uint64_t received_bytes = 0;
    // Batches framed but not accepted by the record queue, oldest first.
    std::deque<FramedBatch> undelivered;
    CaptureStopReason stop_reason;
    // The batch_sequence the next batch would have had.
    std::uint64_t next_batch_sequence = 0;
    // Batches refused by a full record queue or the backlog limits: 1 after QueueFull, else 0.
    std::uint64_t rejected_batches = 0;
    // False when the capture never began: its journal could not be created, so nothing was
    // read. The stop reason is then StorageFailed with the writer's text.
    bool journal_created = true;
    // Lines framed and journaled after the last queued batch that the queue had no room for;
    // they came before the undelivered batches.
    std::uint64_t lines_omitted = 0;
    // When the capture ended in the middle of a command, the bytes of it the device took (at
    // least one, fewer than the whole); none when no command was cut.
    std::optional<std::uint64_t> cut_command_bytes;
};

// What the monitor assumes when the record queue closed and the slot is empty: the reader
// thread ended without leaving an outcome.
CaptureOutcome worker_stopped_outcome(std::uint64_t next_batch_sequence);

inline constexpr char kCommandCutShortTitle[] = "Command cut short";

struct CaptureEndNotice {
    std::string title;
    std::string text;
};

// The monitor's notice for a capture that ended on its own. A stop the operator asked for has
// one only when it cut a command short, since the device then holds the start of a command
// that the command bar no longer shows. `records_processed` is the count of records the
// monitor took from the capture, `backlog_bytes` the queued_bytes of its backlog.
std::optional<CaptureEndNotice> capture_end_notice(const CaptureOutcome& outcome,
                                                   std::uint64_t records_processed,
                                                   std::uint64_t backlog_bytes);

}  // namespace morvel
