/*
 * Each call of the drain takes the answers of ended search, filter, inspection and export workers
 * into the investigation state without waiting for a running one. An answer is kept only while its
 * scope is still the current one. What reaches beyond that state (clipboard text, notices, closing
 * the view, resetting collaboration) is gathered as outcomes first and applied after all four
 * slots have been read. Each outcome is then checked against the selected remote view again, since
 * applying an earlier one may have closed it.
 */
#include "app/shell/collaboration/remote_view_results.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "app/authentication/account_messages.hpp"
#include "app/collaboration/investigation/loaded_record_filter.hpp"
#include "app/collaboration/investigation/record_inspection_request.hpp"
#include "app/collaboration/investigation/remote_view_selection.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/collaboration/collaboration_reset.hpp"

namespace morvel {

namespace {

using Outcomes = std::vector<InvestigationOutcome>;

// Stands in for the answer when a worker's thread has ended and its channel holds nothing, so the
// failure paths always have an error to work with.
InvestigationError worker_stopped() {
    return InvestigationError::of(InvestigationError::Kind::WorkerStopped);
}

// The filter and the inspection use this to end quietly: a Cancelled answer leaves their error
// fields untouched.
bool is_cancel_answer(const InvestigationError& error) {
    return error.tag() == static_cast<std::uint16_t>(InvestigationError::Kind::Cancelled);
}

// A viewable view is open: its tab's monitor stays open and the reads address it.
const OpenRemoteView* kept_view(const AppState& app) {
    // The pointer returned below points into app.collaboration_reads, so it must not be held
    // across anything that replaces or closes the open view.
    if (!app.remote_view_tab || app.monitor_set.window_closing || !remote_view_monitor_open(app))
        return nullptr;
    const auto& view = app.collaboration_reads.open_remote_view;
    return view && view->view_id == app.remote_view_tab->view_id && view->recording.can_view
               ? &*view
               : nullptr;
}

// A null scope counts as not current, so callers need no check of their own before the
// dereference.
bool results_scope_current(const AppState& app, const SharedInvestigationScope& scope) {
    return scope && investigation_scope_is_current(*scope, app.collaboration_reads);
}

// The slot's worker once its thread has ended, taken out of the slot; none while it runs.
template <class Worker>
std::optional<Worker> take_ended(std::optional<Worker>& slot) {
    // Waiting for the thread's end makes the later try_recv final: an empty channel then means
    // that no answer will come, not that it is late.
    if (!slot || !slot->thread.is_finished())
        return std::nullopt;
    std::optional<Worker> taken = std::move(slot);
    // Moving from an optional leaves it engaged, so without this reset the slot would still look
    // occupied by a moved-from worker.
    slot.reset();
    return taken;
}

// The common guard: the slot's scope is the current scope object and still current.
template <class Worker>
bool belongs_to_current_scope(const AppState& app, const Worker& worker) {
    // Comparing the scope objects themselves drops an answer from an earlier scope even when the
    // present scope is also valid.
    return worker.scope && worker.scope == app.investigation.scope &&
           results_scope_current(app, worker.scope);
}

void take_search(AppState& app, Outcomes& outcomes) {
    InvestigationState& state = app.investigation;
    // The worker leaves its slot before the guards run, so an outdated or cancelled answer is
    // discarded and still frees the slot.
    auto worker = take_ended(state.search_worker);
    if (!worker || !belongs_to_current_scope(app, *worker) || is_cancelled(*worker->cancel))
        return;
    auto answer = worker->answer.try_recv();
    if (answer) {
        if (auto* page = std::get_if<SharedHistoryPage>(&*answer)) {
            state.search_page = std::move(*page);
            return;
        }
    }
    InvestigationError error =
        answer ? std::get<InvestigationError>(std::move(*answer)) : worker_stopped();
    // A failure drops the held page too, also when the failed request was for a following page.
    state.search_page.reset();
    // Copied here because the outcome below takes the error by move.
    state.search_error = error;
    outcomes.push_back(InvestigationFailed{std::nullopt, std::move(error), worker->scope});
}

void take_filter(AppState& app) {
    InvestigationState& state = app.investigation;
    auto worker = take_ended(state.filter_worker);
    // The filter may have changed while the worker ran; a result for the earlier filter must not
    // appear under the new one.
    if (!worker || !belongs_to_current_scope(app, *worker) ||
        is_cancelled(*worker->cancel) || worker->filter != state.filter)
        return;
    auto answer = worker->answer.try_recv();
    if (answer) {
        if (auto* result = std::get_if<SharedFilterResult>(&*answer)) {
            state.filter_result = std::move(*result);
            return;
        }
    }
    InvestigationError error =
        answer ? std::get<InvestigationError>(std::move(*answer)) : worker_stopped();
    // A filter failure stays in this field and produces no outcome, so it can neither close the
    // view nor reset the collaboration state.
    if (!is_cancel_answer(error))
        state.filter_error = std::move(error);
}

void take_inspection(AppState& app, Outcomes& outcomes) {
    InvestigationState& state = app.investigation;
    auto worker = take_ended(state.inspection_worker);
    if (!worker || !belongs_to_current_scope(app, *worker) || is_cancelled(*worker->cancel))
        return;
    auto answer = worker->answer.try_recv();
    if (answer) {
        if (auto* page = std::get_if<SharedInspectionPage>(&*answer)) {
            state.inspection_page = std::move(*page);
            return;
        }
        // The same slot serves page requests and record copies. Copied text goes out as an outcome
        // because the clipboard may be written only after the selection check in apply_outcome.
        if (auto* copy = std::get_if<RecordCopyText>(&*answer)) {
            outcomes.push_back(CopyText{std::move(copy->text), worker->scope});
            return;
        }
    }
    InvestigationError error =
        answer ? std::get<InvestigationError>(std::move(*answer)) : worker_stopped();
    if (is_cancel_answer(error))
        return;
    state.inspection_error = error;
    outcomes.push_back(InvestigationFailed{std::nullopt, std::move(error), worker->scope});
}

void take_export(AppState& app, Outcomes& outcomes) {
    InvestigationState& state = app.investigation;
    auto worker = take_ended(state.export_worker);
    if (!worker)
        return;
    // A refusal because this export still ran no longer holds.
    clear_account_message(app.collaboration_view, AccountMessageEvent::ExportEnded);
    // Cleared ahead of the scope guard: the export has ended even if its scope has since been
    // replaced, and its progress must not linger.
    state.export_progress.reset();
    // The cancel flag is not consulted here, unlike in the other three, so a cancelled export
    // still reports how it ended. The run is required because its record counts go into the
    // notice.
    if (!belongs_to_current_scope(app, *worker) || !state.export_run)
        return;
    const ExportRun& run = *state.export_run;
    auto answer = worker->answer.try_recv();
    if (answer) {
        if (auto* saved = std::get_if<ExportSaved>(&*answer)) {
            // The status copies the warning first; the outcome below then moves it out of the
            // answer.
            state.export_status = ExportStatusExported{saved->warning, saved->records_written};
            outcomes.push_back(Exported{std::move(saved->path), std::move(saved->warning),
                                        worker->scope, saved->records_written,
                                        run.matching_records, run.loaded_records});
            return;
        }
    }
    ExportFailed failed = answer ? std::get<ExportFailed>(std::move(*answer))
                                 : ExportFailed{std::nullopt, worker_stopped()};
    // Copies again, before the outcome moves the same file path and error.
    state.export_status = ExportStatusFailed{failed.partial_file, failed.error};
    // The final true marks an export failure, which makes apply_outcome write a notice; search and
    // inspection failures leave it out.
    outcomes.push_back(InvestigationFailed{std::move(failed.partial_file),
                                           std::move(failed.error), worker->scope, true});
}

const SharedInvestigationScope& scope_of(const InvestigationOutcome& outcome) {
    return std::visit([](const auto& o) -> const SharedInvestigationScope& { return o.scope; },
                      outcome);
}

void apply_outcome(AppState& app, InvestigationOutcome& outcome) {
    // Evaluated afresh for each outcome. If a refused search closes the view, a later outcome of
    // the same drain is judged against the state that remains.
    const RemoteViewSelection selection = check_remote_view_selection(
        app.remote_view_tab, remote_view_monitor_open(app), app.monitor_set.window_closing,
        app.investigation, app.collaboration_reads, scope_of(outcome));
    if (!selection.current)
        return;
    if (auto* copy = std::get_if<CopyText>(&outcome)) {
        // Text that arrives while another monitor or the projects view is in front is dropped, so
        // the clipboard does not change behind an unrelated screen.
        if (app.monitor_set.active_monitor_id == selection.monitor_id && !app.projects_view)
            app.frame.window.clipboard_text = std::move(copy->text);
        return;
    }
    if (auto* exported = std::get_if<Exported>(&outcome)) {
        app.investigation_notice = investigation_notice_text(*exported);
        return;
    }
    const auto& failed = std::get<InvestigationFailed>(outcome);
    if (failed.export_failure)
        app.investigation_notice = investigation_notice_text(failed);
    // Only a refusal by the service changes more than the notice. Denied access or an unavailable
    // recording closes this view alone, while a required sign-in resets the whole collaboration
    // state.
    if (const auto* refusal = std::get_if<ServiceError>(&failed.error.value)) {
        if (refusal->kind == ServiceError::Kind::AccessDenied ||
            refusal->kind == ServiceError::Kind::Unavailable)
            close_remote_view(app);
        else if (refusal->kind == ServiceError::Kind::SignInRequired)
            reset_collaboration_state(app);
    }
}

}  // namespace

// A tab whose monitor is no longer in the set counts as closed, just like one whose monitor has
// begun to close.
bool remote_view_monitor_open(const AppState& app) {
    if (!app.remote_view_tab)
        return false;
    const MonitorSession* monitor = find_monitor(app.monitor_set, app.remote_view_tab->monitor_id);
    return monitor != nullptr && is_open(monitor->close_state);
}

// With 40 records written, 50 matching and 200 loaded, the text reads "Exported 40 of 50 matching
// records from 200 loaded records to", then the path and a full stop; a warning follows as a
// further sentence.
std::string investigation_notice_text(const Exported& outcome) {
    std::string text = "Exported " + std::to_string(outcome.records_written) + " of " +
                       std::to_string(outcome.matching_records) + " matching records from " +
                       std::to_string(outcome.loaded_records) + " loaded records to " +
                       outcome.destination.string() + ".";
    if (outcome.warning)
        text += " " + format_investigation_error(*outcome.warning);
    return text;
}

std::string investigation_notice_text(const InvestigationFailed& outcome) {
    std::string text = format_investigation_error(outcome.error);
    if (outcome.partial_file)
        text += " Partial file preserved at " + outcome.partial_file->string() + ".";
    return text;
}

void drain_remote_view_results(AppState& app) {
    InvestigationState& state = app.investigation;
    if (const OpenRemoteView* view = kept_view(app)) {
        // Runs before the answers are taken, so that they are compared with the state as it stands
        // for the window now loaded.
        refilter_loaded_window(state, app.collaboration_reads, loaded_remote_window(view->snapshot));
    } else {
        forget_remote_view_state(app);
    }
    if (state.scope && !results_scope_current(app, state.scope))
        reset_investigation_state(state);

    Outcomes outcomes;
    take_search(app, outcomes);
    take_filter(app);
    // Follows take_filter because an ended worker holds its slot until taken; the inspection pair
    // below keeps the same order.
    start_loaded_record_filter(state);
    take_inspection(app, outcomes);
    start_record_inspection(state);
    take_export(app, outcomes);

    // Left to the end because an outcome may close the view or reset the state that the steps
    // above still read and write.
    for (InvestigationOutcome& outcome : outcomes)
        apply_outcome(app, outcome);
}

}  // namespace morvel
