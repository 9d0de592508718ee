/*
 * Walks the monitor's whole retained list and rebuilds the totals from zero instead of adjusting
 * them, so the result does not depend on what the old totals held.
 */
#include "app/session/monitors/retained_history_recount.hpp"

#include "app/session/monitors/background_search.hpp"
#include "app/session/monitors/monitor_pump.hpp"
#include "support/counter.hpp"

namespace morvel {

void recount_retained_history(MonitorSession& monitor) {
    std::uint64_t bytes = 0;
    for (const auto& record : monitor.retained) {
        bytes = saturating_add(bytes, retained_record_cost(*record));
    }
    monitor.retained_count = monitor.retained.size();
    monitor.retained_bytes = bytes;
    monitor.capture_stopped = false;
    drop_search_results(monitor);
}

}  // namespace morvel
