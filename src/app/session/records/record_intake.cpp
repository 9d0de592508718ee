#include "app/session/records/record_intake.hpp"

#include <algorithm>
#include <ctime>
#include <limits>

#include "support/counter.hpp"

namespace morvel {

namespace {

// The last timestamp text of the thread: its millisecond, and the whole second it begins
// with, so that a new millisecond of the same second only rewrites the digits after the point.
struct TimestampCache {
    std::int64_t millisecond = std::numeric_limits<std::int64_t>::min();
    std::int64_t second = std::numeric_limits<std::int64_t>::min();
    TimestampFormat format = TimestampFormat::LocalTimeMillis;
    char text[48] = {};
    std::size_t second_length = 0;  // the formatted whole second, before the point
    std::size_t length = 0;
};

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

}  // namespace

std::string_view record_timestamp_text(platform::WallTime time, TimestampFormat format) {
    thread_local TimestampCache cached;
    const std::int64_t nanos = time.time_since_epoch().count();
    const std::int64_t millisecond = floor_div(nanos, 1'000'000);
    if (cached.millisecond == millisecond && cached.format == format)
        return std::string_view(cached.text, cached.length);
    const std::int64_t second = floor_div(millisecond, 1000);
    const auto millis = static_cast<int>(millisecond - second * 1000);
    if (cached.second != second || cached.format != format) {
        const std::time_t t = static_cast<std::time_t>(second);
        std::tm parts{};
        const bool ok = format == TimestampFormat::UtcDateTime ? gmtime_r(&t, &parts) != nullptr
                                                               : localtime_r(&t, &parts) != nullptr;
        if (!ok)
            parts = std::tm{};
        const char* pattern =
            format == TimestampFormat::UtcDateTime ? "%Y-%m-%d %H:%M:%S" : "%H:%M:%S";
        // Room is left for the five characters that follow the second.
        cached.second_length = std::strftime(cached.text, sizeof cached.text - 6, pattern, &parts);
        cached.second = second;
        cached.format = format;
    }
    char* tail = cached.text + cached.second_length;
    tail[0] = '.';
    tail[1] = static_cast<char>('0' + millis / 100);
    tail[2] = static_cast<char>('0' + millis / 10 % 10);
    tail[3] = static_cast<char>('0' + millis % 10);
    cached.length = cached.second_length + 4;
    if (format == TimestampFormat::UtcDateTime)
        cached.text[cached.length++] = 'Z';
    cached.millisecond = millisecond;
    return std::string_view(cached.text, cached.length);
}

std::string format_record_timestamp(platform::WallTime time, TimestampFormat format) {
    return std::string(record_timestamp_text(time, format));
}

std::uint64_t release_retained_records(RecordHandles::iterator first, RecordHandles::iterator last,
                                       std::vector<std::uint64_t>* ids) {
    std::uint64_t cost = 0;
    // The records are the history's oldest, long out of the cache: each is fetched some records
    // ahead of its reading.
    constexpr std::ptrdiff_t kAhead = 16;
    RecordHandles::iterator ahead = first + std::min(kAhead, last - first);
    for (; first != last; ++first) {
        if (ahead != last) {
            __builtin_prefetch(ahead->get());
            ++ahead;
        }
        const LogRecord& record = **first;
        cost = saturating_add(cost, retained_record_cost(record));
        if (ids != nullptr)
            ids->push_back(record.id);
        first->reset();
    }
    return cost;
}

std::uint64_t admission_estimate(std::uint64_t length) {
    const std::uint64_t twice = saturating_add(length, length);
    return saturating_add(saturating_add(twice, length), 512);
}

}  // namespace morvel
