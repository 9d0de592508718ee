// Capture end notices: what a monitor makes of its capture's end status. The status is taken
// from the slot the reader shares once; the batch high-water mark (one past the highest batch
// seen, the first batch of the next capture) is kept current; a reader that died before
// finishing its journal leaves a failure on the journal status; and every end other than a
// stop the operator asked for is a notice: a short title and one sentence that also says how
// much was received, processed, left in the backlog and set aside.
//
// GUI thread only; the pump calls it up to three times per frame.
#pragma once

#include "app/session/monitors/monitor_session.hpp"

namespace morvel {

// The failure recorded on the journal status when the reader died before finishing it.
inline constexpr char kJournalUnfinalizedText[] =
    "Capture worker ended before raw journal finalization. Preserve the journal and review its "
    "recoverable prefix.";

// Does nothing without a capture link.
void apply_capture_status(MonitorSession& monitor);

}  // namespace morvel
