/*
 * Checks how stored record positions are corrected once a run of records, given as a start and a
 * length, has left the history. The same kind of run is applied to a list of positions, to a count
 * of leading records and to a whole search result, which holds both. The last test works on record
 * ids instead and covers the selection and its anchor.
 */
#include "app/session/records/record_positions.hpp"

#include <gtest/gtest.h>

namespace morvel {
namespace {

TEST(RecordPositions, PositionsInsideARemovedRunGoAndLaterOnesMoveDown) {
    struct Case {
        std::vector<std::uint64_t> before;
        RemovedRecordRun run;
        std::vector<std::uint64_t> after;
    };
    // In the row with 7, 3 and 9 the run covers positions 4 and 5: 7 and 9 lie past it and drop by
    // 2 to 5 and 7, while 3 lies before it and stays.
    const Case cases[] = {
        {{0, 1, 2, 3, 4, 5}, {0, 2}, {0, 1, 2, 3}},
        {{0, 1, 2, 3, 4, 5}, {2, 3}, {0, 1, 2}},
        {{0, 1, 2, 3, 4, 5}, {5, 1}, {0, 1, 2, 3, 4}},
        {{7, 3, 9}, {4, 2}, {5, 3, 7}},  // order is kept
        {{1, 2}, {0, 0}, {1, 2}},
        {{}, {0, 5}, {}},
    };
    for (const Case& c : cases) {
        const PositionList before(c.before);
        std::vector<std::uint64_t> positions;
        for (const std::uint64_t position : rebased_record_positions(before, c.run))
            positions.push_back(position);
        EXPECT_EQ(positions, c.after) << c.run.start << "+" << c.run.length;
        EXPECT_EQ(before.size(), c.before.size());  // the shared list stays as it was
    }
}

TEST(RecordPositions, ALeadingCountLosesOnlyThePartOfTheRunBelowIt) {
    EXPECT_EQ(rebase_leading_count(10, {0, 3}), 7u);
    // The run covers 8 to 12, but only 8 and 9 are below the count, so 10 becomes 8.
    EXPECT_EQ(rebase_leading_count(10, {8, 5}), 8u);
    EXPECT_EQ(rebase_leading_count(10, {10, 5}), 10u);
    EXPECT_EQ(rebase_leading_count(0, {0, 5}), 0u);
}

TEST(RecordPositions, ASharedResultIsReplacedByARebasedCopy) {
    auto original = std::make_shared<SearchResult>();
    original->matches = {0, 3};
    original->non_matches = {1, 2};
    original->scanned = 4;
    original->id = 5;
    std::shared_ptr<const SearchResult> held = original;
    // A second owner keeps the old result alive, so a change made in place would show up through
    // held below.
    std::shared_ptr<const SearchResult> result = held;
    rebase_search_result(result, {0, 1});
    EXPECT_EQ(result->matches, (std::vector<std::uint64_t>{2}));
    EXPECT_EQ(result->non_matches, (std::vector<std::uint64_t>{0, 1}));
    EXPECT_EQ(result->scanned, 3u);
    EXPECT_EQ(result->id, 5u);
    EXPECT_EQ(held->matches, (std::vector<std::uint64_t>{0, 3}));

    std::shared_ptr<const SearchResult> none;
    rebase_search_result(none, {0, 1});
    EXPECT_FALSE(none);
}

TEST(RecordPositions, SelectionLosesRemovedIdsAndItsAnchor) {
    std::unordered_set<std::uint64_t> selection{1, 2, 3};
    std::optional<std::uint64_t> anchor = 2;
    drop_selected_ids(selection, anchor, {2, 3, 9});
    EXPECT_EQ(selection, (std::unordered_set<std::uint64_t>{1}));
    EXPECT_FALSE(anchor);
    anchor = 1;
    drop_selected_ids(selection, anchor, {5});
    EXPECT_EQ(anchor, std::optional<std::uint64_t>(1));
}

}  // namespace
}  // namespace morvel
