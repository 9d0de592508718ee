/*
 * Checks the lookup of the drawn row whose vertical centre lies nearest to a given y, with no row
 * found in an empty list.
 */
#include "app/session/records/row_hit_test.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace morvel {
namespace {

DrawnRow row(std::uint64_t key, float top, float bottom) {
    // The first field is the key plus 100, so a lookup that mixed up the two numbers would fail.
    return DrawnRow{static_cast<std::uint32_t>(100 + key), key, ScreenRect{0, top, 300, bottom}};
}

std::optional<std::uint64_t> nearest_key(const std::vector<DrawnRow>& rows, float y) {
    auto found = nearest_row_by_centre(rows, y);
    return found ? std::optional(found->row_key) : std::nullopt;
}

TEST(NearestRowByCentre, PicksTheClosestCentreAndTheEarlierOnATie) {
    const std::vector<DrawnRow> rows = {row(1, 0, 20), row(2, 20, 40), row(3, 40, 60)};
    EXPECT_EQ(nearest_key(rows, 9), 1u);
    EXPECT_EQ(nearest_key(rows, 31), 2u);
    EXPECT_EQ(nearest_key(rows, 20), 1u);  // halfway between the first two centres
    EXPECT_EQ(nearest_key(rows, 59), 3u);
    EXPECT_EQ(nearest_key({row(7, 0, 20)}, 500), 7u);
    EXPECT_EQ(nearest_key({}, 5), std::nullopt);
}

TEST(NearestRowByCentre, NotANumberDistanceNeverWins) {
    // Comparisons with NaN are false, so a first row taken unchecked as the best so far could
    // never be beaten.
    const std::vector<DrawnRow> rows = {row(1, NAN, NAN), row(2, 100, 120), row(3, NAN, 0)};
    EXPECT_EQ(nearest_key(rows, 0), 2u);
}

}  // namespace
}  // namespace morvel
