// Clock: the wall clock and the monotonic clock, behind one interface so that code which
// reads the time can be given a fixed one.
//
// The wall clock is the precise one (sub-microsecond resolution): it stamps received device
// bytes and is compared with expiry times. Deadlines and retry timers use the monotonic clock,
// which never jumps.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace morvel::platform {

using WallTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;
using MonotonicTime = std::chrono::steady_clock::time_point;

class Clock {
  public:
    virtual ~Clock() = default;
    virtual WallTime wall_now() const = 0;
    virtual MonotonicTime monotonic_now() const = 0;
};

// The system's clocks. The object lives for the whole process.
const Clock& system_clock();

// Microseconds since 1970-01-01 UTC, truncated; 0 for a time before 1970.
std::uint64_t unix_microseconds(WallTime time);

// A clock that shows what it was set to, for tests. Safe to read from any thread.
class ManualClock final : public Clock {
  public:
    explicit ManualClock(WallTime wall = WallTime{}, MonotonicTime monotonic = MonotonicTime{})
        : wall_(wall.time_since_epoch().count()),
          monotonic_(monotonic.time_since_epoch().count()) {}

    WallTime wall_now() const override {
        return WallTime(std::chrono::nanoseconds(wall_.load(std::memory_order_relaxed)));
    }
    MonotonicTime monotonic_now() const override {
        return MonotonicTime(MonotonicTime::duration(monotonic_.load(std::memory_order_relaxed)));
    }

    void set_wall(WallTime time) {
        wall_.store(time.time_since_epoch().count(), std::memory_order_relaxed);
    }
    void set_monotonic(MonotonicTime time) {
        monotonic_.store(time.time_since_epoch().count(), std::memory_order_relaxed);
    }
    // Moves both clocks forward by `step`.
    void advance(std::chrono::nanoseconds step) {
        wall_.fetch_add(step.count(), std::memory_order_relaxed);
        monotonic_.fetch_add(std::chrono::duration_cast<MonotonicTime::duration>(step).count(),
                             std::memory_order_relaxed);
    }

  private:
    std::atomic<WallTime::rep> wall_;
    std::atomic<MonotonicTime::rep> monotonic_;
};

}  // namespace morvel::platform
