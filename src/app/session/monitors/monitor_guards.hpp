// The checks that keep a monitor's captures apart from its other work, and the request that
// stops a running capture.
#pragma once

#include "app/session/monitors/monitor_session.hpp"

namespace morvel {

// Whether a capture may start on the monitor. When not, the monitor's notice says why: a
// read-only recording, an unresolved raw storage failure, a previous connection or other work
// still under way, no port chosen, or connection identifiers used up (first failed check). The
// refusals because of a storage failure, work under way or no port last while that holds.
bool check_session_can_capture(MonitorSession& monitor);

// What keeps a capture back for now, as the refusals above last while it holds: the raw
// storage failure is not resolved; the previous connection, a finalization, a close or file
// work is still under way.
bool storage_failure_unresolved(const MonitorSession& monitor);
bool capture_work_busy(const MonitorSession& monitor);

// A capture adds live records to records recovered from a raw journal: the notes say so and
// the recovery labels go. No effect on a monitor without recovered records.
void mark_recovered_source_mixed(MonitorSession& monitor);

// Asks the capture to stop and counts the monitor as disconnected at once. The capture link
// and the journal stay attached: the capture drains and ends by itself.
void request_capture_stop(MonitorSession& monitor);

}  // namespace morvel
