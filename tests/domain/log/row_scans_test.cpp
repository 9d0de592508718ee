/*
 * Checks a cursor-driven search that walks an order of record positions and returns the next
 * visible row whose record has a given id.
 */
#include "domain/log/row_scans.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "domain/log/log_record.hpp"

namespace morvel {
namespace {

TEST(NextPresenceRowForKey, FindsEachVisiblePositionOfTheRecordInTurn) {
    std::vector<std::shared_ptr<const LogRecord>> records;
    for (std::uint64_t id : {10, 11, 12, 11}) {
        LogRecord record;
        record.id = id;
        records.push_back(std::make_shared<const LogRecord>(std::move(record)));
    }
    // Position 3 names no loaded record; position 5 is past the visible ones.
    const std::vector<std::size_t> order = {2, 1, 0, 9, 3, 1};
    std::span<const std::shared_ptr<const LogRecord>> loaded(records);
    PositionCursor cursor{0, 6};

    // By position the order gives ids 12, 11, 10, none, 11 and 11. The last would match too, but
    // with five rows visible the search ends before it and leaves the cursor at its end.
    EXPECT_EQ(next_presence_row_for_key(cursor, loaded, order, 5, 11), 1u);
    EXPECT_EQ(cursor.start, 2u);
    EXPECT_EQ(next_presence_row_for_key(cursor, loaded, order, 5, 11), 4u);
    EXPECT_EQ(next_presence_row_for_key(cursor, loaded, order, 5, 11), std::nullopt);
    EXPECT_EQ(cursor.start, 6u);

    // An id that no record has also uses up the cursor.
    PositionCursor missing{0, 6};
    EXPECT_EQ(next_presence_row_for_key(missing, loaded, order, 5, 99), std::nullopt);
    EXPECT_EQ(missing.start, 6u);
}

}  // namespace
}  // namespace morvel
