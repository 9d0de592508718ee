// InvestigationState: what the investigation of the open remote view holds between frames:
// the current scope, loaded-window snapshot, filter and its result, the inspection page, the
// held search page, the export run, and the worker slots of the loaded-record filter, record
// inspection, history search and filtered text export. GUI thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "app/collaboration/investigation/filtered_text_export.hpp"
#include "app/collaboration/investigation/history_search.hpp"
#include "app/collaboration/investigation/investigation_scope.hpp"
#include "app/collaboration/investigation/loaded_window.hpp"
#include "app/collaboration/investigation/record_inspection.hpp"
#include "app/collaboration/investigation_error.hpp"
#include "platform/os_seam.hpp"
#include "support/cancel_flag.hpp"
#include "support/channel.hpp"
#include "support/worker.hpp"

namespace morvel {

// A running worker of one request and one answer. The slot stays occupied from the start
// until the frame takes it back after the thread has ended.
template <class Answer>
struct InvestigationWorker {
    Receiver<Answer> answer;
    SharedInvestigationScope scope;  // the scope the request was made in
    SharedCancelFlag cancel;
    WorkerHandle<void> thread;
};

struct LoadedFilterWorker : InvestigationWorker<LoadedFilterAnswer> {
    LoadedRecordFilter filter;  // the text and levels of the job it runs
};

struct ExportWorker : InvestigationWorker<FilteredTextExportAnswer> {
    SharedLoadedWindow window;  // the snapshot the frozen selection was taken from
};

// What an export was started with, for its outcome.
struct ExportRun {
    std::string search_text;
    LogLevelSet levels;
    std::string recording_title;
    std::uint64_t matching_records = 0;
    std::uint64_t loaded_records = 0;
    std::filesystem::path destination;
};

struct ExportStatusExported {
    std::optional<InvestigationError> warning;
    std::uint64_t records_written = 0;
};
struct ExportStatusFailed {
    std::optional<std::filesystem::path> partial_file;
    InvestigationError error;
};
// None while the export runs.
using ExportStatus = std::optional<std::variant<ExportStatusExported, ExportStatusFailed>>;

struct InvestigationState {
    InvestigationState() = default;
    InvestigationState(const InvestigationState&) = delete;
    InvestigationState& operator=(const InvestigationState&) = delete;
    // Running workers are asked to stop; they end on their own.
    ~InvestigationState();

    SharedInvestigationScope scope;
    SharedLoadedWindow window;

    LoadedRecordFilter filter;
    std::optional<LoadedRecordFilterJob> pending_filter_job;
    std::optional<LoadedFilterWorker> filter_worker;
    SharedFilterResult filter_result;
    std::optional<InvestigationError> filter_error;

    std::optional<RecordInspectionRequest> pending_inspection;
    std::optional<InvestigationWorker<InspectionAnswer>> inspection_worker;
    SharedInspectionPage inspection_page;
    std::optional<InvestigationError> inspection_error;

    std::optional<InvestigationWorker<HistorySearchAnswer>> search_worker;
    SharedHistoryPage search_page;
    std::string search_words;  // trimmed, of the held page's search
    std::optional<InvestigationError> search_error;

    std::optional<ExportWorker> export_worker;
    ExportProgress export_progress;
    std::optional<ExportRun> export_run;
    ExportStatus export_status;

    // How the workers' threads start; a test gives its own.
    platform::SpawnThread spawn = platform::spawn_thread;
};

// Forgets everything the investigation produced and asks running workers to stop (their
// slots stay occupied until taken back; their answers then no longer match the scope). The
// filter returns to no text and all six levels.
void reset_investigation_state(InvestigationState& state);

// Starts `work(cancel)` (the flag or its shared handle) on a thread named `name` and gives the occupied slot, whose answer
// channel receives what `work` returns; none when the thread could not start.
template <class Answer, class Work>
std::optional<InvestigationWorker<Answer>> start_investigation_worker(
    const platform::SpawnThread& spawn, const char* name, SharedInvestigationScope scope,
    Work work) {
    auto cancel = make_cancel_flag();
    auto [sender, receiver] = make_channel<Answer>(1);
    auto thread = spawn(name, [work = std::move(work), cancel, sender = std::move(sender)]() mutable {
        if constexpr (std::is_invocable_v<Work&, const SharedCancelFlag&>)
            sender.try_send(work(cancel));  // service work hands the flag on to its calls
        else
            sender.try_send(work(*cancel));
        sender.reset();
    });
    if (!thread)
        return std::nullopt;
    return InvestigationWorker<Answer>{std::move(receiver), std::move(scope), std::move(cancel),
                                       std::move(*thread)};
}

// Starts the search worker for `request` unless one occupies the slot; false when it could not
// start (the slot is occupied or the thread did not start).
bool start_history_search(InvestigationState& state, HistorySearchRequest request);

}  // namespace morvel
