/*
 * Checks crc32c against fixed values, then checks that its table, hardware and incremental forms
 * agree. The table result serves as the reference for the others, so the fixed values are what
 * ties them all to the right checksum.
 */
#include "support/crc32c.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace morvel {
namespace {

// The span does not own its bytes: a string made from a literal in the call lives only to the end
// of that statement.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Crc32c, KnownValues) {
    std::vector<std::uint8_t> zeros(32, 0x00), ones(32, 0xFF), up(32);
    std::iota(up.begin(), up.end(), 0);
    EXPECT_EQ(crc32c({}), 0u);
    EXPECT_EQ(crc32c(bytes_of("123456789")), 0xE3069283u);
    EXPECT_EQ(crc32c(zeros), 0x8A9136AAu);
    EXPECT_EQ(crc32c(ones), 0x62A8AB43u);
    EXPECT_EQ(crc32c(up), 0x46DD794Eu);
}

// Every length and alignment around the eight-byte steps gives the same value both ways,
// and extending in two parts equals one pass over the whole.
TEST(Crc32c, TablesHardwareAndExtendAgree) {
    std::vector<std::uint8_t> data(300);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 131 + 7);
    }
    for (std::size_t start = 0; start < 9; ++start) {
        for (std::size_t len = 0; len + start <= 80; ++len) {
            std::span<const std::uint8_t> s(data.data() + start, len);
            std::uint32_t tables = detail::crc32c_extend_tables(0, s);
            // On a machine without the instructions this comparison is skipped and the others
            // still run.
            if (detail::crc32c_hardware_available()) {
                ASSERT_EQ(detail::crc32c_extend_hardware(0, s), tables) << start << " " << len;
            }
            ASSERT_EQ(crc32c(s), tables);
            // For a length of 12 the cuts are 0, 5 and 10; cut 0 extends the checksum of no bytes,
            // which is 0.
            for (std::size_t cut = 0; cut <= len; cut += 5) {
                ASSERT_EQ(crc32c_extend(crc32c(s.first(cut)), s.subspan(cut)), tables);
            }
        }
    }
}

}  // namespace
}  // namespace morvel
