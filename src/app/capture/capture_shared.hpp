// The three records a capture reader shares with its monitor, each behind a mutex of its own:
// the stop flag, the backlog counts and the outcome slot. A lock is held only to read or set
// fields; the one exception is the reader offering a batch to the record queue while it holds
// the backlog lock, so that the counts and the queue change together.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "app/capture/capture_outcome.hpp"

namespace morvel {

// Set by the monitor to ask the reader to stop; the reader looks once per pass.
class CaptureStopFlag {
  public:
    void request_stop() {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    bool stop_requested() const {
        std::lock_guard lock(mutex_);
        return stop_;
    }

  private:
    mutable std::mutex mutex_;
    bool stop_ = false;
};

// What the reader has put on the record queue and the monitor has not yet released.
struct CaptureBacklogCounts {
    std::uint64_t queued_batches = 0;
    std::uint64_t queued_bytes = 0;  // sum of estimated_bytes
    std::uint64_t queued_lines = 0;  // sum of line_count
    friend bool operator==(const CaptureBacklogCounts&, const CaptureBacklogCounts&) = default;
};

class CaptureBacklog {
  public:
    // Runs `f` on the counts under the lock.
    template <class F>
    decltype(auto) with_lock(F&& f) {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(counts_);
    }
    CaptureBacklogCounts snapshot() const {
        std::lock_guard lock(mutex_);
        return counts_;
    }

  private:
    mutable std::mutex mutex_;
    CaptureBacklogCounts counts_;
};

// The monitor has processed a batch: its counts come off the backlog, stopping at zero.
void release_capture_backlog(CaptureBacklog& backlog, const FramedBatch& batch);

class CaptureOutcomeSlot {
  public:
    // Stores the outcome, replacing any outcome already there.
    void store(CaptureOutcome outcome) {
        std::lock_guard lock(mutex_);
        outcome_ = std::move(outcome);
    }
    // Takes the outcome out, leaving the slot empty.
    std::optional<CaptureOutcome> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(outcome_, std::nullopt);
    }

  private:
    std::mutex mutex_;
    std::optional<CaptureOutcome> outcome_;
};

}  // namespace morvel
