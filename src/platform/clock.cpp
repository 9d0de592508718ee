/*
 * Turns signed wall times into unsigned microsecond counts.
 */
#include "platform/clock.hpp"

namespace morvel::platform {

std::uint64_t unix_microseconds(WallTime time) {
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch());
    // Without the clamp, -1 would wrap to 2^64 - 1.
    return micros.count() < 0 ? 0 : static_cast<std::uint64_t>(micros.count());
}

}  // namespace morvel::platform
