#include "app/session/search/position_list.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace morvel {
namespace {

using Positions = std::vector<std::uint64_t>;

// Copies share their storage; the one that appends first writes in place, and one that appends
// after it moves to storage of its own, so that neither ever sees the other's positions.
TEST(PositionList, CopiesShareTheirStorageUntilTheyGrowApart) {
    PositionList first{1, 2, 3};
    PositionList second = first;
    EXPECT_TRUE(second.shares_storage_with(first));

    second.push_back(4);
    EXPECT_TRUE(second.shares_storage_with(first));
    EXPECT_EQ(first, (Positions{1, 2, 3}));
    EXPECT_EQ(second, (Positions{1, 2, 3, 4}));

    first.push_back(9);
    EXPECT_FALSE(first.shares_storage_with(second));
    EXPECT_EQ(first, (Positions{1, 2, 3, 9}));
    EXPECT_EQ(second, (Positions{1, 2, 3, 4}));

    // Beyond its room a list moves on; what it held and its copies stay as they were.
    const PositionList before = second;
    Positions expected = {1, 2, 3, 4};
    for (std::uint64_t p = 5; p < 1000; ++p) {
        second.push_back(p);
        expected.push_back(p);
    }
    EXPECT_EQ(second, expected);
    EXPECT_EQ(before, (Positions{1, 2, 3, 4}));

    // Room reserved ahead is used in place.
    PositionList reserved;
    reserved.reserve(8);
    reserved.push_back(7);
    const PositionList copy = reserved;
    reserved.push_back(8);
    EXPECT_TRUE(reserved.shares_storage_with(copy));

    PositionList moved = std::move(second);
    EXPECT_TRUE(second.empty());  // NOLINT(bugprone-use-after-move): a moved-from list is empty
    EXPECT_EQ(moved.size(), expected.size());
}

}  // namespace
}  // namespace morvel
