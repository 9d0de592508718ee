/*
 * Reads back two saturating counters that the pump keeps, and bounds its row limit.
 */
#include "app/session/monitors/monitor_session.hpp"

#include <algorithm>

namespace morvel {

std::uint64_t rows_outside_preview(const MonitorSession& monitor) {
    return monitor.rows_outside_memory;
}

std::uint64_t rows_not_fitting(const MonitorSession& monitor) {
    return monitor.rows_not_retained;
}

// At a limit of 0 the pump could retain no line.
std::uint64_t clamp_preview_row_limit(std::uint64_t limit) {
    return std::clamp<std::uint64_t>(limit, 1, kMaxPreviewRowLimit);
}

}  // namespace morvel
