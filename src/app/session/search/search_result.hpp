// SearchResult: what one background scan of a monitor's retained history found, as positions
// in `retained` so that the view pages through matches without copying records. Shared and
// read-only once published; code that must change a published result copies it first unless
// it is the only holder (see record_positions.hpp).
#pragma once

#include <cstdint>
#include <vector>

namespace morvel {

struct SearchResult {
    // Positions of the records that pass the level toggles and contain the query.
    std::vector<std::uint64_t> matches;
    // Positions of the records that pass the level toggles but do not contain it.
    std::vector<std::uint64_t> non_matches;
    // Positions of all records that pass the level toggles; filled only when the query is not
    // empty and at least one toggle is off.
    std::vector<std::uint64_t> level_passing;
    std::uint64_t id = 0;       // the search id of the job that produced it
    std::uint64_t scanned = 0;  // the number of leading positions scanned
    float match_width = 0;      // widest row of `matches`, estimated in points
    float non_match_width = 0;  // widest row of `non_matches`
    bool query_empty = false;

    friend bool operator==(const SearchResult&, const SearchResult&) = default;
};

}  // namespace morvel
