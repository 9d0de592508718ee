// The loaded-record filter of the open remote view, on the GUI thread: a new filter from the
// operator or a followed presenter, a new snapshot when the loaded window or its scope
// changed, and the start of the queued job on the "morvel-remote-filter" worker.
#pragma once

#include <cstdint>

#include "app/collaboration/collaboration_read_state.hpp"
#include "app/collaboration/investigation/investigation_state.hpp"
#include "support/result.hpp"

namespace morvel {

// Makes `filter` the current filter of the remote view `view_id` and filters the current
// snapshot with it. Refuses a search text over 4,096 bytes (nothing changes), a signed-out
// state and a view that is not the addressed, viewable one. Setting the current filter again
// starts nothing; a changed filter asks the running worker to stop.
Result<void, InvestigationError> set_loaded_record_filter(InvestigationState& state,
                                                         const CollaborationReadState& read,
                                                         const LoadedRemoteWindow& window,
                                                         std::uint64_t view_id,
                                                         LoadedRecordFilter filter);

// Once per frame: resets the state when its scope is no longer current (making a new scope
// for the addressed view), and when the loaded window changed takes a new snapshot and queues
// a job for it. A window over 10,000 records keeps the previous snapshot and stores the
// bound's text as the filter error.
void refilter_loaded_window(InvestigationState& state, const CollaborationReadState& read,
                            const LoadedRemoteWindow& window);

// Starts the queued job when no filter worker occupies the slot.
void start_loaded_record_filter(InvestigationState& state);

}  // namespace morvel
