#include "app/shell/local_history_handoff.hpp"

#include <string>
#include <utility>
#include <variant>

#include "app/session/local_history_requests.hpp"

namespace morvel {

namespace {

// Whether the journal the window shows is still the one of its monitor: same identity
// (recording, stream, epoch), same path and same first record. A journal that grew since is
// the same journal, so a live capture's window stays open while it records.
bool source_still_valid(AppState& app) {
    LocalHistoryWindowState& window = app.local_history;
    const MonitorSession* monitor = find_monitor(app.monitor_set, window.history_monitor_id);
    if (monitor == nullptr || !is_open(monitor->close_state))
        return false;
    const std::optional<LocalHistorySource> current = monitor_committed_journal(*monitor);
    return current && is_same_history_journal(window, *current);
}

struct JobOutcome {
    std::uint64_t request_id = 0;
    LocalPageResult result;
};

// Takes the finished job out of the slot: its page, or the sentence that replaces it.
std::optional<JobOutcome> take_finished_job(LocalHistoryWindowState& window) {
    std::optional<LocalPageJob>& slot = window.page_worker.job;
    if (!slot || !slot->worker.is_finished())
        return std::nullopt;
    LocalPageJob job = std::move(*slot);
    slot.reset();
    std::optional<JobOutcome> outcome;
    outcome.emplace();
    outcome->request_id = job.request_id;
    if (job.cancel && job.cancel->load(std::memory_order_acquire)) {
        outcome->result = std::string(kLocalPageCancelledOutcomeText);
    } else if (std::optional<LocalPageResult> answer = job.reply.try_recv()) {
        outcome->result = std::move(*answer);
    } else {
        outcome->result = std::string(kLocalPageWorkerLostText);
    }
    static_cast<void>(job.worker.join());  // finished: does not wait
    return outcome;
}

void deliver(LocalHistoryWindowState& window, JobOutcome outcome) {
    if (!window.page_pending)
        return;  // no longer waited for: dropped
    window.page_pending = false;
    if (auto* failure = std::get_if<std::string>(&outcome.result)) {
        window.page_failure = std::move(*failure);
        return;
    }
    LocalPage& page = std::get<LocalPage>(outcome.result);
    if (!window.history_source || outcome.request_id != window.page_worker.page_request_id ||
        !is_same_history_journal(window, page.page_source)) {
        window.page_failure = kPageOfOtherSnapshotText;
        return;
    }
    LocalHistoryPage loaded;
    loaded.records = std::move(page.rows);
    loaded.page_first_sequence = page.first_row_sequence;
    loaded.next_sequence = page.next_page_sequence;
    loaded.reached_cutoff = !page.next_page_sequence && !page.reached_end;
    window.page_state = std::move(loaded);
    window.page_failure.reset();
}

}  // namespace

void hand_off_local_history_pages(AppState& app) {
    LocalHistoryWindowState& window = app.local_history;
    if (app.monitor_set.window_closing) {
        reset_local_history_state(window);
    } else if (window.history_source && !source_still_valid(app)) {
        // The window stays to say so; its journal and page go.
        show_local_history_without_source(window, kCaptureSourceChangedText);
    }
    if (std::optional<JobOutcome> outcome = take_finished_job(window))
        deliver(window, std::move(*outcome));
}

}  // namespace morvel
