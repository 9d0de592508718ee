#include "app/capture/device_id_segment.hpp"

#include <gtest/gtest.h>

namespace morvel {
namespace {

TEST(DeviceIdSegment, Cases) {
    struct Case {
        const char* part;
        const char* prefix;
        std::optional<std::uint16_t> value;
    };
    const Case cases[] = {
        {"VID_0403&PID_6001", "VID_", 0x0403},
        {"VID_0403&PID_6001", "PID_", 0x6001},
        {"VID_10c4&PID_EA60", "VID_", 0x10C4},       // digits in either case
        {"VID_403&PID_6001", "VID_", std::nullopt},  // seven bytes
        {"VID_403&PID_6001", "PID_", 0x6001},
        {"vid_0403&pid_6001", "VID_", std::nullopt},   // the prefix is case-sensitive
        {"VID_04031&PID_6001", "VID_", std::nullopt},  // nine bytes
        {"VID_04G3&PID_6001", "VID_", std::nullopt},   // not hex
        {"VID_+403", "VID_", std::nullopt},
        {"MI_00&VID_0403", "VID_", 0x0403},
        // Only the first segment with the prefix counts.
        {"VID_12&VID_0403", "VID_", std::nullopt},
        {"PID_6001", "VID_", std::nullopt},
        {"", "VID_", std::nullopt},
        {"&&", "VID_", std::nullopt},
        {"VID_", "VID_", std::nullopt},
        {"VID_FFFF", "VID_", 0xFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.part) + " " + c.prefix);
        EXPECT_EQ(scan_device_id_segment(c.part, c.prefix), c.value);
    }
}

}  // namespace
}  // namespace morvel
