/*
 * Checks that the baud rate test accepts eight listed rates and refuses others, among them zero,
 * 115201 and the largest 32-bit value.
 */
#include "support/baud_rate.hpp"

#include <gtest/gtest.h>

namespace morvel {
namespace {

TEST(BaudRate, SupportedRates) {
    for (std::uint32_t baud : {9600u, 19200u, 38400u, 57600u, 115200u, 230400u, 460800u, 921600u}) {
        EXPECT_TRUE(is_supported_baud_rate(baud)) << baud;
    }
    for (std::uint32_t baud : {0u, 300u, 4800u, 14400u, 115201u, 1000000u, 4294967295u}) {
        EXPECT_FALSE(is_supported_baud_rate(baud)) << baud;
    }
}

}  // namespace
}  // namespace morvel
