// The totals of a monitor's retained history, counted afresh after the history was replaced.
#pragma once

#include "app/session/monitors/monitor_session.hpp"

namespace morvel {

// retained_count and retained_bytes from `retained` (saturating); the pump may take records
// again (capture_stopped is cleared), and the background search results are dropped so the
// next search starts afresh.
void recount_retained_history(MonitorSession& monitor);

}  // namespace morvel
