/*
 * Carries positions, leading counts and remembered ids along when a run of records leaves the
 * history. A search result is copied, rebased and then swapped in; each field of it that holds a
 * position or a count must go through the same run, or it would point at a different record.
 */
#include "app/session/records/record_positions.hpp"

#include <algorithm>

namespace morvel {

// With a run of 3 at position 4, a count of 10 becomes 7, while a count of 5 becomes 4, as it had
// included only one of the removed records.
std::uint64_t rebase_leading_count(std::uint64_t count, RemovedRecordRun run) {
    if (count <= run.start)
        return count;
    const std::uint64_t below = std::min(count - run.start, run.length);
    return count - below;
}

PositionList rebased_record_positions(const PositionList& positions, RemovedRecordRun run) {
    const std::uint64_t end = run.start + run.length;
    PositionList kept;
    kept.reserve(positions.size());
    // The run covers start up to but not including end: with start 4 and length 3, positions 2, 5
    // and 9 become 2 and 6.
    for (const std::uint64_t position : positions) {
        if (position < run.start)
            kept.push_back(position);
        else if (position >= end)
            kept.push_back(position - run.length);
    }
    return kept;
}

namespace {

// A single remembered position: absent once its record left.
void rebase_record_position(std::optional<std::uint64_t>& position, RemovedRecordRun run) {
    if (!position || *position < run.start)
        return;
    if (*position < run.start + run.length)
        position.reset();
    else
        *position -= run.length;
}

}  // namespace

void rebase_search_result(std::shared_ptr<const SearchResult>& result, RemovedRecordRun run) {
    if (!result || run.length == 0)
        return;
    // Published results are read-only: the rebased one is a new result.
    auto own = std::make_shared<SearchResult>(*result);
    own->matches = rebased_record_positions(own->matches, run);
    own->non_matches = rebased_record_positions(own->non_matches, run);
    own->level_passing = rebased_record_positions(own->level_passing, run);
    rebase_record_position(own->match_width_at, run);
    rebase_record_position(own->non_match_width_at, run);
    own->scanned = rebase_leading_count(own->scanned, run);
    result = std::move(own);
}

void drop_selected_ids(std::unordered_set<std::uint64_t>& selection,
                       std::optional<std::uint64_t>& anchor,
                       const std::vector<std::uint64_t>& removed_ids) {
    for (const std::uint64_t id : removed_ids) {
        // An empty selection does not end the loop, as the anchor may still name a later id.
        if (!selection.empty())
            selection.erase(id);
        if (anchor == id)
            anchor.reset();
    }
}

}  // namespace morvel
