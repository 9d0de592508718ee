// SearchResult: what one background scan of a monitor's retained history found, as positions
// in `retained` so that the view pages through matches without copying records. Shared and
// read-only once published; code that must change a published result copies it first unless
// it is the only holder (see record_positions.hpp). Copies of a result share its position lists
// (position_list.hpp), so a copy extended by a later scan costs what that scan adds, and the
// result it was copied from still reads as it was.
//
// A result can be extended by a scan of only the records that arrived after it, as long as its
// widths are known (result_widths_known): each list remembers where its widest row stands, and
// when that row leaves the history the width may belong to a row no longer held.
//
// An empty query with every level shown narrows nothing: every record matches and the views take
// every row without a list, so no scan runs for it until its widest row leaves the history. Its
// result keeps the lists empty and carries only the count of records it covers and the widest
// row (unfiltered_search_result).
#pragma once

#include <cstdint>
#include <optional>

#include "app/session/search/position_list.hpp"

namespace morvel {

struct SearchResult {
    // Positions of the records that pass the level toggles and contain the query.
    PositionList matches;
    // Positions of the records that pass the level toggles but do not contain it.
    PositionList non_matches;
    // Positions of all records that pass the level toggles; filled only when the query is not
    // empty and at least one toggle is off.
    PositionList level_passing;
    std::uint64_t id = 0;       // the search id of the job that produced it
    std::uint64_t scanned = 0;  // the number of leading positions scanned
    float match_width = 0;      // widest row of `matches`, estimated in points
    float non_match_width = 0;  // widest row of `non_matches`
    bool query_empty = false;
    // Position of the newest row of `matches` (`non_matches`) as wide as match_width
    // (non_match_width); absent while no row set the width, or since that row left the history.
    std::optional<std::uint64_t> match_width_at;
    std::optional<std::uint64_t> non_match_width_at;

    friend bool operator==(const SearchResult&, const SearchResult&) = default;
};

// The widths still describe rows that the history holds: a scan may extend the result.
inline bool result_widths_known(const SearchResult& result) {
    return (result.match_width == 0 || result.match_width_at) &&
           (result.non_match_width == 0 || result.non_match_width_at);
}

}  // namespace morvel
