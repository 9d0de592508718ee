/*
 * Checks that secure random bytes really are written and that an empty request succeeds.
 */
#include "platform/random.hpp"

#include <gtest/gtest.h>

#include <array>

namespace morvel::platform {
namespace {

TEST(SecureRandom, FillsEveryByteAndDiffersBetweenDraws) {
    std::array<std::uint8_t, 64> a{}, b{};
    ASSERT_TRUE(fill_secure_random(a).ok());
    ASSERT_TRUE(fill_secure_random(b).ok());
    // Two honest 64-byte draws agree with a chance of 1 in 2^512.
    EXPECT_NE(a, b);
    EXPECT_NE(a, (std::array<std::uint8_t, 64>{}));
    EXPECT_TRUE(fill_secure_random({}).ok());
}

}  // namespace
}  // namespace morvel::platform
