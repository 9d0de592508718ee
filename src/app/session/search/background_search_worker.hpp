// The background search worker of a monitor: the thread "morvel-query", one per monitor,
// started on the monitor's first search. The GUI thread hands it jobs through a one-job slot;
// the worker scans the job's snapshot of the retained records and publishes a SearchResult
// into a one-result slot that the GUI thread polls.
//
// A newer job supersedes the running scan without waiting for it: the submitter replaces the
// job slot and advances `revision` under the lock, and the worker compares the revision it
// noted against the current one before each record, without the lock, and abandons the scan
// when it moved. Shutting down resets the revision, which abandons a running scan the same
// way, and sets `stopped`, which ends the worker's loop.
//
// Records are shared read-only through their handles: a snapshot costs one reference per
// record, never a copy.
//
// The lock is treated as poisoned when an exception left a critical section on the worker's
// side: the slots may then be half-changed, so whoever takes the lock next stops the worker
// with StatePoisoned instead of trusting them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/session/search/search_result.hpp"
#include "domain/log/log_record.hpp"
#include "domain/log/record_handles.hpp"
#include "platform/os_seam.hpp"
#include "support/result.hpp"
#include "support/worker.hpp"

namespace morvel {

inline constexpr char kSearchWorkerName[] = "morvel-query";

// Why a search worker stopped. The names are the ones shown in notices.
enum class SearchStopReason : std::uint8_t {
    Requested,
    WorkerEndedUnexpectedly,
    StatePoisoned,
    RevisionExhausted,
};

std::string_view search_stop_reason_name(SearchStopReason reason);

// A query as it is applied: the search text trimmed and lower-cased, with the level toggles.
struct SearchQuery {
    std::string text;
    bool show_info = true;
    bool show_warn = true;
    bool show_error = true;

    friend bool operator==(const SearchQuery&, const SearchQuery&) = default;
};

// One scan to run: the query, the records to scan, and the search id it runs under. Without a
// base the records are the whole history at the time the job was built; with one, they are the
// records that arrived after the base's scanned count, and the scan extends the base (a result
// of the same query whose widths are known) as if it had scanned everything. The extension
// shares the base's position lists instead of copying them, so it costs what the new records
// add.
//
// The two flags say which lists the monitor's view showed when the job was built besides the
// matches, which it always may: an extension that adds nothing to a list on show and widens
// no row changes nothing the window shows, so its result waits for the window's next frame
// instead of waking it.
struct SearchJob {
    SearchQuery query;
    std::shared_ptr<const SearchResult> base;
    std::vector<std::shared_ptr<const LogRecord>> records;
    std::uint64_t id = 0;
    bool non_matches_listed = true;
    bool level_passing_listed = true;
};

// Whether `result`, the scan of `job`, changes what the window shows: always without a base;
// with one, when it holds more matches, more non-matches or level-passing rows while those are
// listed, or a wider row than the base.
bool search_result_changes_view(const SearchJob& job, const SearchResult& result);

// A query that passes every record: the text is empty and every level is shown.
bool query_narrows_nothing(const SearchQuery& query);

// What the worker and the GUI thread share. Everything but `revision` is guarded by `lock`.
struct SearchWorkerShared {
    std::mutex lock;
    std::condition_variable wake;
    std::optional<SearchJob> job;
    std::shared_ptr<const SearchResult> result;  // published, not yet claimed
    bool stopped = false;
    std::optional<SearchStopReason> stop_reason;
    bool poisoned = false;
    std::atomic<std::uint64_t> revision{0};
    // Wakes a resting window when a published result changes what it shows.
    std::function<void()> wake_window = request_frame_wake;
};

// The monitor's handle of its worker: the thread and the shared state. Dropping it shuts the
// worker down; a thread that has not ended yet is let go and ends on its own.
class SearchWorker {
public:
    SearchWorker(WorkerHandle<void> thread, std::shared_ptr<SearchWorkerShared> shared);
    SearchWorker(SearchWorker&& other) noexcept = default;
    SearchWorker& operator=(SearchWorker&& other) noexcept;
    ~SearchWorker();

    bool thread_ended() const { return thread_.is_finished(); }
    SearchWorkerShared& shared() const { return *shared_; }

private:
    void drop();

    WorkerHandle<void> thread_;
    std::shared_ptr<SearchWorkerShared> shared_;
};

// Creates the shared state and starts "morvel-query". The error is the system's text.
Result<SearchWorker, std::string> spawn_background_search(
    const platform::SpawnThread& spawn = platform::spawn_thread);

// Puts a job into the slot, dropping a waiting older job and an unclaimed older result, and
// wakes the worker. Fails with the reason the worker stopped (or stops now).
Result<void, SearchStopReason> submit_search_job(SearchWorker& worker, SearchJob job);

// What a poll finds: the reason the worker stopped (its thread having ended counts as
// WorkerEndedUnexpectedly), else the published result, taken out of its slot, if any.
struct SearchPoll {
    std::optional<SearchStopReason> stopped;
    std::shared_ptr<const SearchResult> result;
};
SearchPoll take_search_result(SearchWorker& worker);

// Stops the worker: `stopped` set, `revision` reset, a waiting job and an unclaimed result
// dropped, the worker woken.
void shutdown_search_worker(SearchWorkerShared& shared);

// The worker's loop; returns once the worker is stopped.
void run_search_worker(SearchWorkerShared& shared);

// Scans `job`. Before each record the scan compares `revision` with `noted` and gives up,
// giving nothing, once they differ.
std::optional<SearchResult> scan_search_job(const SearchJob& job,
                                            const std::atomic<std::uint64_t>& revision,
                                            std::uint64_t noted);

// The result of a query that narrows nothing over the first `count` records of `history`,
// extending `base` (that query's result over fewer of them, its widest row still held) when
// there is one: no lists, the count of records covered and the widest row, measured over the
// records after the base's alone. A scan of such a query gives the same result.
SearchResult unfiltered_search_result(const SearchResult* base, const RecordHandles& history,
                                      std::uint64_t count, std::uint64_t id);

// The estimated width in points of a row showing `record`: (characters of the message +
// max(0, bytes of the timestamp - 12)) x 7.2 + 205.
float search_row_width(const LogRecord& record);

}  // namespace morvel
