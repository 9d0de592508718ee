/*
 * Clears the investigation's state and starts its search worker. Workers are never joined here: a
 * reset raises their cancel flags and leaves their slots occupied, which keeps a second worker of
 * the same sort from starting until the slot is emptied.
 */
#include "app/collaboration/investigation/investigation_state.hpp"

namespace morvel {

namespace {

template <class Slot>
void raise_cancel(const std::optional<Slot>& slot) {
    if (slot)
        request_cancel(*slot->cancel);
}

}  // namespace

InvestigationState::~InvestigationState() {
    reset_investigation_state(*this);
}

void reset_investigation_state(InvestigationState& state) {
    raise_cancel(state.search_worker);
    state.search_page.reset();
    state.search_words.clear();
    state.search_error.reset();
    raise_cancel(state.filter_worker);
    raise_cancel(state.inspection_worker);
    raise_cancel(state.export_worker);
    // Dropping the scope is what disowns late answers: a worker still running holds the old scope
    // object, and the next one made is a different object.
    state.scope.reset();
    state.window.reset();
    state.pending_filter_job.reset();
    state.pending_inspection.reset();
    state.filter_result.reset();
    state.inspection_page.reset();
    state.filter_error.reset();
    state.inspection_error.reset();
    // The export's outcome belongs to the view it ran for; a late answer is dropped unread.
    state.export_run.reset();
    state.export_status.reset();
    state.export_progress.reset();
    state.filter = LoadedRecordFilter{};
}

bool start_history_search(InvestigationState& state, HistorySearchRequest request) {
    if (state.search_worker)
        return false;
    // Copied out first because `request` is moved into the lambda within the same call, whose
    // arguments have no fixed order of evaluation.
    auto scope = request.scope;
    state.search_worker = start_investigation_worker<HistorySearchAnswer>(
        state.spawn, kHistorySearchWorkerName, std::move(scope),
        [request = std::move(request)](const SharedCancelFlag& cancel) {
            return search_recording_history(request, cancel);
        });
    // A thread that did not start leaves the slot empty, so a later call may try again.
    return state.search_worker.has_value();
}

}  // namespace morvel
