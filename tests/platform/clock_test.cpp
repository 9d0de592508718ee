/*
 * Checks the conversion of wall time to whole microseconds, the system clock against the standard
 * library's clocks, and a manual clock that a test moves by hand.
 */
#include "platform/clock.hpp"

#include <gtest/gtest.h>

namespace morvel::platform {
namespace {

using namespace std::chrono_literals;

TEST(Clock, UnixMicrosecondsTruncateAndStopAtTheEpoch) {
    EXPECT_EQ(unix_microseconds(WallTime(1'700'000'000'123'456'789ns)), 1'700'000'000'123'456u);
    EXPECT_EQ(unix_microseconds(WallTime(999ns)), 0u);
    EXPECT_EQ(unix_microseconds(WallTime(0ns)), 0u);
    EXPECT_EQ(unix_microseconds(WallTime(-1ns)), 0u);
    EXPECT_EQ(unix_microseconds(WallTime(-5s)), 0u);
}

TEST(Clock, SystemClocksAgreeWithTheStandardOnes) {
    const Clock& clock = system_clock();
    auto before = std::chrono::system_clock::now();
    auto wall = clock.wall_now();
    auto after = std::chrono::system_clock::now();
    // The wall reading is bracketed by two standard readings with a millisecond of slack. The
    // monotonic check below has none, so both sources must count from the same origin.
    EXPECT_LE(before - 1ms, wall);
    EXPECT_LE(wall, after + 1ms);

    auto m1 = clock.monotonic_now();
    auto steady = std::chrono::steady_clock::now();
    auto m2 = clock.monotonic_now();
    EXPECT_LE(m1, steady);
    EXPECT_LE(steady, m2);
}

TEST(Clock, ManualClockShowsWhatItWasSetTo) {
    ManualClock clock(WallTime(10s), MonotonicTime(5s));
    EXPECT_EQ(clock.wall_now(), WallTime(10s));
    EXPECT_EQ(clock.monotonic_now(), MonotonicTime(5s));
    clock.advance(1500us);
    EXPECT_EQ(clock.wall_now(), WallTime(10s + 1500us));
    EXPECT_EQ(clock.monotonic_now(), MonotonicTime(5s + 1500us));
    // Only the wall time is set here, to three seconds before the epoch, which converts to 0.
    clock.set_wall(WallTime(-3s));
    EXPECT_EQ(unix_microseconds(clock.wall_now()), 0u);
}

}  // namespace
}  // namespace morvel::platform
