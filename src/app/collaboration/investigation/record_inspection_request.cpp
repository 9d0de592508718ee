/*
 * Keeps one slot for a running inspection and one for the next request, both in the investigation
 * state. A new request cancels the running worker but does not wait for it: the request stays
 * queued until the start function is called with the worker slot empty.
 */
#include "app/collaboration/investigation/record_inspection_request.hpp"

#include <utility>

namespace morvel {

Result<void, InvestigationError> request_record_inspection(InvestigationState& state,
                                                          const CollaborationReadState& read,
                                                          RecordInspectionRequest request) {
    if (!state.scope || request.scope != state.scope ||
        !investigation_scope_is_current(*state.scope, read)) {
        return err(InvestigationError::of(InvestigationError::Kind::SelectionExpired));
    }
    // Compared by record id, so paging within one record keeps its old page on display.
    if (state.inspection_page && state.inspection_page->record->id != request.record->id)
        state.inspection_page.reset();
    state.inspection_error.reset();
    if (state.inspection_worker)
        request_cancel(*state.inspection_worker->cancel);
    state.pending_inspection = std::move(request);
    start_record_inspection(state);
    return {};
}

void start_record_inspection(InvestigationState& state) {
    if (state.inspection_worker || !state.pending_inspection)
        return;
    RecordInspectionRequest request = std::move(*state.pending_inspection);
    // Moving from the optional leaves it engaged; without the reset the same request would count
    // as still queued.
    state.pending_inspection.reset();
    SharedInvestigationScope scope = request.scope;
    auto worker = start_investigation_worker<InspectionAnswer>(
        state.spawn, kRecordInspectionWorkerName, std::move(scope),
        [request = std::move(request)](const CancelFlag& cancel) {
            return inspect_remote_record(request, cancel);
        });
    if (!worker) {
        // The request has already left the queue, so a failed start is reported and not retried.
        state.inspection_error = InvestigationError::of(InvestigationError::Kind::WorkerStopped);
        return;
    }
    state.inspection_worker = std::move(*worker);
}

}  // namespace morvel
