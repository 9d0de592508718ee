/*
 * Recomputes a monitor's record count and saturating byte total from the records it retains,
 * replacing both stored figures, and clears its capture_stopped flag.
 */
#include "app/session/retained_history_recount.hpp"

#include "app/session/local_page_builder.hpp"
#include "support/counter.hpp"

namespace morvel {

void recount_retained_history(MonitorSession& monitor) {
    std::uint64_t bytes = 0;
    for (const auto& record : monitor.retained) {
        bytes = saturating_add(bytes, local_row_cost(*record));
    }
    monitor.retained_count = monitor.retained.size();
    monitor.retained_bytes = bytes;
    monitor.capture_stopped = false;
}

}  // namespace morvel
