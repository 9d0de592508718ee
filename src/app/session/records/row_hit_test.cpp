#include "app/session/records/row_hit_test.hpp"

#include <cmath>

namespace morvel {
namespace {

// Distances in the total order of floating-point values: a not-a-number distance is larger
// than every number.
bool closer(float a, float b) {
    if (std::isnan(a)) {
        return false;
    }
    if (std::isnan(b)) {
        return true;
    }
    return a < b;
}

}  // namespace

std::optional<DrawnRow> nearest_row_by_centre(std::span<const DrawnRow> rows, float y) {
    if (rows.empty()) {
        return std::nullopt;
    }
    auto distance = [y](const DrawnRow& row) {
        return std::fabs((row.rect.min_y + row.rect.max_y) * 0.5f - y);
    };
    const DrawnRow* best = &rows.front();
    float best_distance = distance(*best);
    for (const DrawnRow& row : rows.subspan(1)) {
        const float d = distance(row);
        if (closer(d, best_distance)) {
            best = &row;
            best_distance = d;
        }
    }
    return *best;
}

}  // namespace morvel
