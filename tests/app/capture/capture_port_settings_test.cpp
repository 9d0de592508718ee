/*
 * Checks that the capture's port settings carry the given line settings through unchanged and add
 * a read time-out of 50 ms, which callers can still overwrite.
 */
#include "app/capture/capture_port_settings.hpp"

#include <gtest/gtest.h>

namespace morvel {
namespace {

TEST(CapturePortSettings, KeepsTheLineSettingsAndTakesTheCaptureTimeOut) {
    const platform::LineSettings line{921600, platform::DataBits::Seven, platform::Parity::Even,
                                      platform::StopBits::Two, platform::FlowControl::Hardware};
    auto s = capture_port_settings(line);
    EXPECT_EQ(s.line, line);
    EXPECT_EQ(s.read_timeout, std::chrono::milliseconds(50));
}

}  // namespace
}  // namespace morvel
