// The capture reader: the body of the "morvel-capture" thread, one per running capture.
//
// It owns the port and the raw journal writer for the whole capture. Each pass waits once, in
// the port, for the device's output or for room for the command being sent, whichever comes
// first; it writes what the device takes of that command (one queued command at a time: a
// command the device is slow to take is finished over the following passes, before the next
// one is taken) and reads up to 4096 bytes of what has arrived, so the device's output is
// taken in as fast while a command waits as while none does. It stamps each read with the
// precise wall clock and appends it to the journal as one raw block (with its checkpoint and
// flush) before anything else sees it, cuts it into lines and offers the lines as one
// FramedBatch to the record queue without waiting, within the monitor's backlog limits. While
// the monitor has as many batches waiting as it may have, the lines of the following reads are
// joined into one held batch that is queued as soon as there is room. Only when the backlog's
// lines or bytes would pass their limits is a batch left out and counted (its bytes are in the
// journal) while reading goes on; a reader without a journal stops then instead, so that
// nothing is lost.
//
// Whatever ends the capture, the reader finishes the journal with a final marker (clean only
// for a stop the operator asked for), flushes the framer's unfinished line into the
// undelivered batches, closes the port, leaves its CaptureOutcome in the outcome slot (with
// the part of a command it cut short), and only then closes the record queue: a monitor that
// sees the queue closed always finds the outcome, unless the thread itself failed. A thread
// that failed before its journal was finalized records that on the journal status before the
// failure leaves the thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/capture/capture_control.hpp"
#include "app/capture/capture_limits.hpp"
#include "app/capture/capture_shared.hpp"
#include "domain/journal/journal_status.hpp"
#include "domain/journal/journal_writer.hpp"
#include "framing/framed_batch.hpp"
#include "platform/clock.hpp"
#include "platform/os_seam.hpp"
#include "platform/serial_port.hpp"
#include "support/channel.hpp"
#include "support/result.hpp"
#include "support/worker.hpp"

namespace morvel {

struct CaptureJournalSettings {
    std::filesystem::path captures_folder;
    std::uint64_t quota = kCaptureJournalQuota;
};

// Everything one capture reader takes over from capture start.
struct CaptureJob {
    Receiver<CaptureControl> control;
    Sender<FramedBatch> records;
    // Both present in every real capture; without them the reader runs without a journal.
    std::optional<CaptureJournalSettings> journal;
    SharedJournalStatus journal_status;
    std::unique_ptr<platform::SerialPort> port;
    std::shared_ptr<CaptureStopFlag> stop_flag;
    std::shared_ptr<CaptureBacklog> backlog;
    std::shared_ptr<CaptureOutcomeSlot> outcome_slot;
    CaptureLimits limits;
    std::uint64_t first_batch_sequence = 0;
    bool hex_enabled = false;
    // The clock that stamps each read; the system's unless a test gives its own.
    const platform::Clock* clock = &platform::system_clock();
    // What the journal writer takes from the system (its random source and file layer); the
    // real ones unless a test fails them.
    platform::OsSeam journal_system;
    // Called after a batch was queued, so that the window takes it without waiting for its
    // next timed frame; none when nothing waits on the queue.
    std::function<void()> wake_frame;
};

// The first batch_sequence at which a capture stops with BatchLimitReached.
inline constexpr std::uint64_t kCaptureBatchSequenceLimit = 18'446'744'073'709'551'614ULL;

// The thread bodies for a port opened by capture start and for a port handed over by USB
// auto-detect; they are one routine over the port interface.
void run_port_capture(CaptureJob job);
void run_detected_device_capture(CaptureJob job);

// Starts run_port_capture on its own "morvel-capture" thread. The error is the system's
// text when the thread could not be started; the job is then dropped, which closes its port.
Result<WorkerHandle<void>, std::string> spawn_capture_reader(CaptureJob job);

}  // namespace morvel
