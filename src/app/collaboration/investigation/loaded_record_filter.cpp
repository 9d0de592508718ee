/*
 * Keeps the filter result in step with two inputs, the filter and the loaded window. A change in
 * either queues a job made of the current filter and snapshot, and one worker at a time takes jobs
 * from that single-place queue. Setting a filter first runs the per-frame refresh, so the scope
 * and snapshot are up to date before the new filter is compared and stored.
 */
#include "app/collaboration/investigation/loaded_record_filter.hpp"

#include <utility>

namespace morvel {

namespace {

InvestigationError selection_expired() {
    return InvestigationError::of(InvestigationError::Kind::SelectionExpired);
}

bool addressed_view_is(const CollaborationReadState& read, std::uint64_t view_id) {
    return read.open_remote_view && read.open_remote_view->view_id == view_id &&
           read.open_remote_view->recording.can_view;
}

// Overwrites a job still waiting, so only the newest filter and snapshot get to run.
void queue_filter_job(InvestigationState& state) {
    state.pending_filter_job = LoadedRecordFilterJob{state.filter, state.window};
}

}  // namespace

Result<void, InvestigationError> set_loaded_record_filter(InvestigationState& state,
                                                          const CollaborationReadState& read,
                                                          const LoadedRemoteWindow& window,
                                                          std::uint64_t view_id,
                                                          LoadedRecordFilter filter) {
    // Tested before anything is touched, so a refused text leaves the state as it was; exactly
    // 4,096 bytes still pass.
    if (filter.search_text.size() > kLoadedSearchMaxBytes)
        return err(InvestigationError::message(kLoadedSearchTooLongText));
    if (!read.sign_in_credential)
        return err(
            InvestigationError::service(ServiceError::of(ServiceError::Kind::SignInRequired)));
    if (!addressed_view_is(read, view_id))
        return err(selection_expired());
    // Must precede the comparison: it may reset the state, which puts `state.filter` back to its
    // default. A text set again after a view change then counts as new and is run.
    refilter_loaded_window(state, read, window);
    // A stored error lets an equal filter through, so setting it again works as a retry.
    if (filter == state.filter && !state.filter_error)
        return {};
    state.filter = std::move(filter);
    state.filter_result.reset();
    state.filter_error.reset();
    // The cancelled worker still occupies its slot, so the start below returns at once and the job
    // waits in the queue.
    if (state.filter_worker)
        request_cancel(*state.filter_worker->cancel);
    // No snapshot exists when the first window was over the bound. The filter is already stored
    // and applies to the next snapshot taken.
    if (!state.window)
        return err(selection_expired());
    queue_filter_job(state);
    start_loaded_record_filter(state);
    return {};
}

void refilter_loaded_window(InvestigationState& state, const CollaborationReadState& read,
                            const LoadedRemoteWindow& window) {
    if (!state.scope || !investigation_scope_is_current(*state.scope, read)) {
        reset_investigation_state(state);
        if (!read.sign_in_credential)
            return;
        if (!read.open_remote_view || !read.open_remote_view->recording.can_view)
            return;
        state.scope = make_investigation_scope(read);
        if (!state.scope)
            return;
    }
    if (state.window && loaded_window_unchanged(*state.window, window))
        return;
    // 10,000 records pass and 10,001 do not. The old snapshot still differs from the window, so
    // the next call comes here again until the window fits.
    if (window.row_count() > kLoadedWindowMaxRecords) {
        state.filter_error = InvestigationError::message(kLoadedWindowTooLargeText);
        return;
    }
    state.window = take_loaded_window_snapshot(window, state.scope);
    queue_filter_job(state);
    // Cleared before the start, which may store an error of its own.
    state.filter_error.reset();
    start_loaded_record_filter(state);
}

void start_loaded_record_filter(InvestigationState& state) {
    if (state.filter_worker || !state.pending_filter_job)
        return;
    LoadedRecordFilterJob job = std::move(*state.pending_filter_job);
    state.pending_filter_job.reset();
    // Scope and filter are copied before the job moves into the worker's lambda; the slot needs
    // both.
    SharedInvestigationScope scope = job.window->scope;
    LoadedRecordFilter filter = job.filter;
    auto worker = start_investigation_worker<LoadedFilterAnswer>(
        state.spawn, kRemoteFilterWorkerName, std::move(scope),
        [job = std::move(job)](const CancelFlag& cancel) {
            return filter_loaded_records(job, cancel);
        });
    if (!worker) {
        // The job has already left the queue, so a failed start is not repeated by itself; another
        // job has to be queued.
        state.filter_error = InvestigationError::of(InvestigationError::Kind::WorkerStopped);
        return;
    }
    state.filter_worker.emplace(LoadedFilterWorker{std::move(*worker), std::move(filter)});
}

}  // namespace morvel
