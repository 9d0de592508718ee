// Record inspection requests of the open remote view, on the GUI thread: at most one queued
// request and one running "morvel-record-inspection" worker; a new request replaces the
// queued one and asks the running worker to stop.
#pragma once

#include "app/collaboration/collaboration_read_state.hpp"
#include "app/collaboration/investigation/investigation_state.hpp"
#include "support/result.hpp"

namespace morvel {

// Queues the request and starts it when the inspection slot is free. Kind 17 when the request's
// scope is not the state's current scope object or no longer current; nothing changes then.
// A shown page of another record is released at once; one of the same record stays until the
// new page arrives.
Result<void, InvestigationError> request_record_inspection(InvestigationState& state,
                                                          const CollaborationReadState& read,
                                                          RecordInspectionRequest request);

// Starts the queued request when no inspection worker occupies the slot.
void start_record_inspection(InvestigationState& state);

}  // namespace morvel
