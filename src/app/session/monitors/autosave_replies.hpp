// Applying the autosave worker's replies to its monitor, once per frame before the monitor
// takes capture lines: every waiting reply, then a retry of the pending command, then the
// release of a worker that answered Finished and ended. Never waits.
//
// No reply loses a payload: a Write that failed comes back into the unsaved payloads with the
// bytes the worker confirmed as its written prefix, and stays there until it is exported.
#pragma once

#include "app/session/autosave/autosave_protocol.hpp"
#include "app/session/monitors/monitor_session.hpp"

namespace morvel {

// Applies one reply to the monitor.
void apply_autosave_reply(MonitorSession& monitor, AutosaveReply reply);

// Drains every waiting reply, retries the pending command, releases a finished worker.
void apply_autosave_replies(MonitorSession& monitor);

}  // namespace morvel
