// Ends a run of the real window that would otherwise wait for ever: once `patience` has passed
// without finish(), the run counts as given up and frames are woken every `interval` until it
// finishes, so that the run's own frame hook sees gave_up() and closes the window.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "support/worker.hpp"

namespace morvel::ui::testing {

class FrameWatchdog {
  public:
    explicit FrameWatchdog(std::chrono::milliseconds interval,
                           std::chrono::seconds patience = std::chrono::seconds(60))
        : thread_([this, interval, patience] {
              const auto until = std::chrono::steady_clock::now() + patience;
              while (!finished_ && std::chrono::steady_clock::now() < until)
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              while (!finished_) {
                  gave_up_ = true;
                  request_frame_wake();
                  std::this_thread::sleep_for(interval);
              }
          }) {}
    ~FrameWatchdog() { finish(); }
    FrameWatchdog(const FrameWatchdog&) = delete;
    FrameWatchdog& operator=(const FrameWatchdog&) = delete;

    // The run is over: the watchdog stops.
    void finish() {
        finished_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    bool gave_up() const { return gave_up_; }

  private:
    std::atomic<bool> finished_{false};
    std::atomic<bool> gave_up_{false};
    std::thread thread_;  // last: starts once the flags exist
};

}  // namespace morvel::ui::testing
