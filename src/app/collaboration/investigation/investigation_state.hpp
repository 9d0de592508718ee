// InvestigationState: what the investigation of the open remote view holds between frames:
// the current scope, loaded-window snapshot, filter and its result, the inspection page, and
// the worker slots of the loaded-record filter and of record inspection. GUI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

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

}  // namespace morvel
