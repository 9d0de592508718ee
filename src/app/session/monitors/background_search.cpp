#include "app/session/monitors/background_search.hpp"

#include <limits>
#include <string>
#include <utility>

#include "app/session/search/background_search_worker.hpp"
#include "app/session/search/record_filter.hpp"
#include "support/text_helpers.hpp"

namespace morvel {

namespace {

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

// The next search id; false (with the notice) when the ids are exhausted.
bool advance_search_id(MonitorSession& monitor) {
    if (monitor.search_id == kMaxU64) {
        monitor.search_notice = kSearchIdsExhaustedText;
        monitor.search_running = false;
        return false;
    }
    ++monitor.search_id;
    return true;
}

SearchQuery query_of_inputs(const MonitorSession& monitor) {
    return SearchQuery{search_query_of(monitor.search_text), monitor.show_info, monitor.show_warn,
                       monitor.show_error};
}

bool same_toggles(const SearchQuery& a, const SearchQuery& b) {
    return a.show_info == b.show_info && a.show_warn == b.show_warn &&
           a.show_error == b.show_error;
}

// The current result when a scan may extend it up to `count` records: it covers no more of
// them and its widths still describe rows that the history holds.
std::shared_ptr<const SearchResult> extendable_result(const MonitorSession& monitor,
                                                      std::uint64_t count) {
    const std::shared_ptr<const SearchResult>& result = monitor.current_result;
    if (!result || result->scanned > count || !result_widths_known(*result))
        return nullptr;
    return result;
}

// Brings the result up to the first `count` records. A query that narrows nothing is followed
// here, without a scan, as long as its result's widest row is still held; once that row left,
// its widest row must be found among all the rows held, and that scan runs on the worker like
// any other query's. A scan starts on the worker (started first when there is none), over only
// the records that arrived since the current result when it can be extended.
void start_scan(MonitorSession& monitor, std::uint64_t count, const platform::SpawnThread& spawn) {
    if (query_narrows_nothing(*monitor.search_query)) {
        const SearchResult* base = monitor.current_result && monitor.current_result->scanned <= count
                                       ? monitor.current_result.get()
                                       : nullptr;
        if (base == nullptr || result_widths_known(*base)) {
            monitor.current_result = std::make_shared<const SearchResult>(
                unfiltered_search_result(base, monitor.retained, count, monitor.search_id));
            monitor.previous_result.reset();
            monitor.search_scanned = count;
            return;
        }
    }
    if (count == 0 && !monitor.search_worker) {
        auto empty = std::make_shared<SearchResult>();
        empty->id = monitor.search_id;
        empty->query_empty = monitor.search_query->text.empty();
        monitor.current_result = std::move(empty);
        return;
    }
    if (!monitor.search_worker) {
        Result<SearchWorker, std::string> started = spawn_background_search(spawn);
        if (!started) {
            monitor.search_notice =
                as_sentence("Could not start background search: " + started.error()) +
                " Captured logs are retained.";
            return;
        }
        monitor.search_worker.emplace(std::move(*started));
    }
    if (!advance_search_id(monitor))
        return;
    SearchJob job;
    job.query = *monitor.search_query;
    job.base = extendable_result(monitor, count);
    const std::uint64_t from = job.base ? job.base->scanned : 0;
    job.records.assign(monitor.retained.begin() + static_cast<std::ptrdiff_t>(from),
                       monitor.retained.begin() + static_cast<std::ptrdiff_t>(count));
    job.id = monitor.search_id;
    // Besides the matches, the results pane lists the non-matches while it excludes, and the
    // record table lists the level-passing rows while the pane is open.
    job.non_matches_listed = monitor.search_panel_open && monitor.filter_excludes;
    job.level_passing_listed = monitor.search_panel_open;
    Result<void, SearchStopReason> submitted = submit_search_job(*monitor.search_worker,
                                                                 std::move(job));
    if (!submitted) {
        monitor.search_notice = "Could not submit background search: " +
                                std::string(search_stop_reason_name(submitted.error())) +
                                ". Captured logs are retained.";
        return;
    }
    monitor.search_running = true;
    monitor.search_scanned = count;
}

}  // namespace

void drop_search_results(MonitorSession& monitor) {
    monitor.search_query.reset();
    monitor.current_result.reset();
    monitor.previous_result.reset();
}

bool release_background_search(MonitorSession& monitor) {
    if (monitor.search_worker && !monitor.search_worker->thread_ended())
        return false;
    if (monitor.search_release_pending) {
        monitor.search_worker.reset();
        drop_search_results(monitor);
        monitor.search_scanned = 0;
        monitor.search_running = false;
    }
    return true;
}

void stop_background_search(MonitorSession& monitor) {
    monitor.search_running = false;
    monitor.search_release_pending = true;
    drop_search_results(monitor);
    if (monitor.search_worker)
        shutdown_search_worker(monitor.search_worker->shared());
}

void poll_background_search(MonitorSession& monitor, std::uint64_t history_length) {
    if (monitor.search_release_pending) {
        release_background_search(monitor);
        return;
    }
    if (!monitor.search_worker)
        return;
    SearchPoll poll = take_search_result(*monitor.search_worker);
    if (poll.stopped) {
        monitor.search_running = false;
        monitor.search_notice = "Background search stopped: " +
                                std::string(search_stop_reason_name(*poll.stopped)) +
                                ". Change the query to retry; captured logs are retained.";
        return;
    }
    if (!poll.result)
        return;
    const bool fits = poll.result->id == monitor.search_id &&
                      history_length >= poll.result->scanned && monitor.search_query &&
                      !monitor.search_notice;
    if (!fits)
        return;
    monitor.current_result = std::move(poll.result);
    monitor.previous_result.reset();
    monitor.search_running = false;
}

void submit_background_search(MonitorSession& monitor, const platform::SpawnThread& spawn) {
    if (!is_open(monitor.close_state)) {
        release_background_search(monitor);
        return;
    }
    if (monitor.file_work) {
        drop_search_results(monitor);
        return;
    }
    const SearchQuery query = query_of_inputs(monitor);
    const std::uint64_t count = monitor.retained.size();
    if (monitor.search_release_pending) {
        if (!release_background_search(monitor))
            return;
        monitor.search_release_pending = false;
        monitor.search_notice.reset();
    }

    bool restart = true;
    const bool same_history = count >= monitor.search_scanned;
    if (monitor.search_query && same_toggles(*monitor.search_query, query) && same_history) {
        if (monitor.search_query->text == query.text) {
            restart = false;
        } else if (monitor.current_result) {
            // The old result stays visible while the changed text is scanned.
            monitor.previous_result = std::move(monitor.current_result);
            monitor.current_result.reset();
        }
    } else {
        monitor.current_result.reset();
        monitor.previous_result.reset();
    }
    if (restart) {
        monitor.search_running = false;
        monitor.search_notice.reset();
        monitor.search_scanned = 0;
        monitor.search_query = query;
        if (!advance_search_id(monitor))
            return;
        if (monitor.search_worker && monitor.search_worker->thread_ended())
            monitor.search_worker.reset();
    }

    if (!monitor.search_notice)
        poll_background_search(monitor, count);
    if (monitor.search_notice || monitor.search_running)
        return;
    // A result whose widest row left the history is scanned afresh: the width follows the rows
    // held. Until that scan's result arrives the old one stays in use.
    const std::shared_ptr<const SearchResult>& current = monitor.current_result;
    if (current && current->scanned == count && result_widths_known(*current))
        return;
    start_scan(monitor, count, spawn);
}

}  // namespace morvel
