/*
 * Converts a wall-clock time to local calendar fields; a time that localtime_r cannot convert
 * gives a default LocalDateTime.
 */
#include <time.h>

#include <chrono>

#include "platform/local_time.hpp"

namespace morvel::platform {

LocalDateTime local_date_time(WallTime time) {
    // Rounds down, so half a second before the epoch becomes -1, not 0.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
    const time_t t = static_cast<time_t>(seconds.time_since_epoch().count());
    struct tm parts {};
    if (::localtime_r(&t, &parts) == nullptr) {
        return LocalDateTime{};
    }
    // tm counts years from 1900 and months from 0: 124 and 0 give 2024 and 1.
    return LocalDateTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                         parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

LocalDateTime local_time_now() {
    return local_date_time(system_clock().wall_now());
}

}  // namespace morvel::platform
