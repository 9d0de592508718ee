// The system's clocks through clock_gettime: CLOCK_REALTIME for the wall clock (nanosecond
// resolution) and CLOCK_MONOTONIC for deadlines.
#include <ctime>

#include "platform/clock.hpp"

namespace morvel::platform {

namespace {

std::chrono::nanoseconds read_clock(clockid_t id) {
    timespec now{};
    ::clock_gettime(id, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

class PosixClock final : public Clock {
  public:
    WallTime wall_now() const override { return WallTime(read_clock(CLOCK_REALTIME)); }
    MonotonicTime monotonic_now() const override {
        return MonotonicTime(
            std::chrono::duration_cast<MonotonicTime::duration>(read_clock(CLOCK_MONOTONIC)));
    }
};

}  // namespace

const Clock& system_clock() {
    static const PosixClock clock;
    return clock;
}

}  // namespace morvel::platform
