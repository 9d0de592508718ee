// The visible position of a record in a filtered view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace morvel {

// A range of visible positions still to scan: [start, end).
struct PositionCursor {
    std::size_t start = 0;
    std::size_t end = 0;
};

// Scans the cursor's positions of a filtered view for the record with `record_id`: `order`
// maps each visible position to the index of its record in `records`, and positions from
// `visible` on, or that map outside `records`, do not count. Gives the first matching
// position and moves the cursor's start past it; when none matches the cursor's start becomes
// its end.
template <class Record>
std::optional<std::size_t> next_presence_row_for_key(
    PositionCursor& cursor, std::span<const std::shared_ptr<const Record>> records,
    std::span<const std::size_t> order, std::size_t visible, std::uint64_t record_id) {
    for (std::size_t p = cursor.start; p < cursor.end; ++p) {
        if (p >= visible || p >= order.size() || order[p] >= records.size()) {
            continue;
        }
        const auto& record = records[order[p]];
        if (record && record->id == record_id) {
            cursor.start = p + 1;
            return p;
        }
    }
    cursor.start = cursor.end;
    return std::nullopt;
}

}  // namespace morvel
