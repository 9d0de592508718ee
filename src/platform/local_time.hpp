// The calendar date and time of day in the system's local time zone.
#pragma once

#include <functional>

#include "platform/clock.hpp"

namespace morvel::platform {

struct LocalDateTime {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;

    friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

// The wall time in the local time zone, to the second.
LocalDateTime local_date_time(WallTime time);

// A source of the current local time, so that tests can fix it.
using LocalTimeSource = std::function<LocalDateTime()>;

// The system clock's time now, in the local time zone.
LocalDateTime local_time_now();

}  // namespace morvel::platform
