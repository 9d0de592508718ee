#include "app/capture/capture_port_settings.hpp"

#include <gtest/gtest.h>

namespace morvel {
namespace {

TEST(CapturePortSettings, MapsEveryLineSettingAndTakesTheCaptureTimeOut) {
    auto s = capture_port_settings(921600, DataBits::Seven, Parity::Even, StopBits::Two,
                                   FlowControl::Hardware);
    EXPECT_EQ(s.baud_rate, 921600u);
    EXPECT_EQ(s.data_bits, platform::SerialDataBits::Seven);
    EXPECT_EQ(s.parity, platform::SerialParity::Even);
    EXPECT_EQ(s.stop_bits, platform::SerialStopBits::Two);
    EXPECT_EQ(s.flow_control, platform::SerialFlowControl::Hardware);
    EXPECT_EQ(s.read_timeout, std::chrono::milliseconds(50));

    // The two enumerations are declared in the same order: every value maps onto its twin.
    for (int i = 0; i < 4; ++i) {
        auto m =
            capture_port_settings(9600, static_cast<DataBits>(i), static_cast<Parity>(i % 3),
                                  static_cast<StopBits>(i % 2), static_cast<FlowControl>(i % 3));
        EXPECT_EQ(static_cast<int>(m.data_bits), i);
        EXPECT_EQ(static_cast<int>(m.parity), i % 3);
        EXPECT_EQ(static_cast<int>(m.stop_bits), i % 2);
        EXPECT_EQ(static_cast<int>(m.flow_control), i % 3);
    }
}

}  // namespace
}  // namespace morvel
