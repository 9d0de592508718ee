// What the reply of a monitor's file operation does to the monitor: a save or export gives
// the lent records back, an open or a recovery replaces the retained history, and every
// failure leaves one notice. A worker that ended without answering gives the lent records
// back too. Called by the monitor pump each frame, before it takes capture lines. GUI thread
// only; nothing here waits.
#pragma once

#include <string>

#include "app/session/monitors/monitor_session.hpp"
#include "domain/journal/recovery_outcome.hpp"

namespace morvel {

// The two labels shown with recovered rows.
struct RecoveryLabels {
    std::string title;
    std::string detail;
    friend bool operator==(const RecoveryLabels&, const RecoveryLabels&) = default;
};

// The labels of rows that a session file says were recovered with this outcome: the
// outcome's title, and its detail followed by ". These rows were recovered from a raw
// journal. Line times are unknown."
RecoveryLabels recovery_labels(RecoveryOutcome outcome);

// Takes at most one reply of the running file operation and applies it.
void apply_file_operation_reply(MonitorSession& monitor);

}  // namespace morvel
