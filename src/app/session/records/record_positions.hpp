// The one rule for everything that holds positions in a monitor's retained history when a run
// of records leaves it: positions inside the run are dropped, later positions move down by the
// run's length, and counts of leading positions lose the part of the run below them. Records
// held by id (the selection and its anchor) lose the ids of the records that left.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "app/session/search/search_result.hpp"

namespace morvel {

// A run of `length` records that left the history at position `start`.
struct RemovedRecordRun {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
};

// Rebases sorted or unsorted positions (their order is kept). The list is shared and its
// holders keep it unchanged: the rebased positions come in a list of their own.
PositionList rebased_record_positions(const PositionList& positions, RemovedRecordRun run);

// A count of leading positions (such as a scan's progress) after the run left.
std::uint64_t rebase_leading_count(std::uint64_t count, RemovedRecordRun run);

// Replaces a shared result by a copy with its three position lists, the positions of its
// widest rows and its scanned count rebased (a widest row that left is forgotten, its width
// kept); holders of the old result keep it unchanged. Nothing happens to an absent result.
void rebase_search_result(std::shared_ptr<const SearchResult>& result, RemovedRecordRun run);

// The selection after the records with these ids left: the ids are removed and the anchor is
// cleared when it named one of them.
void drop_selected_ids(std::unordered_set<std::uint64_t>& selection,
                       std::optional<std::uint64_t>& anchor,
                       const std::vector<std::uint64_t>& removed_ids);

}  // namespace morvel
