/*
 * Scans records for a query on a worker thread. submit_search_job puts a job into a one-place slot
 * and raises the revision; the worker takes the job, scans it without the lock and publishes the
 * result only if the revision is still the one it noted, so newer work makes older work give up.
 * take_search_result collects what was published. The lock guards the slots and the stop state,
 * while the revision is atomic because the scan reads it unlocked. A stopped worker takes no
 * further job.
 */
#include "app/session/search/background_search_worker.hpp"

#include <exception>
#include <limits>
#include <utility>

#include "app/session/search/record_filter.hpp"
#include "support/utf8.hpp"
#include "support/worker.hpp"

namespace morvel {

namespace {

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

// Marks the shared state poisoned when an exception leaves the critical section it guards.
class PoisonOnUnwind {
public:
    // Counts are compared, so a guard built while another exception is already unwinding does not
    // poison the state for that one.
    explicit PoisonOnUnwind(SearchWorkerShared& shared)
        : shared_(shared), exceptions_(std::uncaught_exceptions()) {}
    PoisonOnUnwind(const PoisonOnUnwind&) = delete;
    PoisonOnUnwind& operator=(const PoisonOnUnwind&) = delete;
    ~PoisonOnUnwind() {
        if (std::uncaught_exceptions() > exceptions_)
            shared_.poisoned = true;
    }

private:
    SearchWorkerShared& shared_;
    int exceptions_;
};

// Under the lock: stops the worker for `reason` unless it already stopped.
void mark_stopped(SearchWorkerShared& shared, SearchStopReason reason) {
    // The first stop wins, so a later cause cannot replace its reason.
    if (!shared.stopped) {
        shared.stopped = true;
        shared.stop_reason = reason;
    }
}

// Under the lock: a poisoned state stops the worker, resets the revision and wakes the
// worker so that it leaves its loop.
void check_poisoned(SearchWorkerShared& shared) {
    if (!shared.poisoned || shared.stopped)
        return;
    mark_stopped(shared, SearchStopReason::StatePoisoned);
    // A submitted job has a revision of at least 1, so zero makes a running scan give up at its
    // next record.
    shared.revision.store(0, std::memory_order_release);
    shared.wake.notify_all();
}

// The newest of the widest rows is remembered, so that the width outlives the eviction of
// older rows as wide as it.
void keep_widest(float& stored, std::optional<std::uint64_t>& at, float width,
                 std::uint64_t position) {
    if (width >= stored) {  // a NaN never compares
        stored = width;
        at = position;
    }
}

}  // namespace

std::string_view search_stop_reason_name(SearchStopReason reason) {
    switch (reason) {
        case SearchStopReason::Requested:
            return "Requested";
        case SearchStopReason::WorkerEndedUnexpectedly:
            return "WorkerEndedUnexpectedly";
        case SearchStopReason::StatePoisoned:
            return "StatePoisoned";
        case SearchStopReason::RevisionExhausted:
            return "RevisionExhausted";
    }
    return "Requested";
}

SearchWorker::SearchWorker(WorkerHandle<void> thread, std::shared_ptr<SearchWorkerShared> shared)
    : thread_(std::move(thread)), shared_(std::move(shared)) {}

SearchWorker& SearchWorker::operator=(SearchWorker&& other) noexcept {
    if (this != &other) {
        // The worker held so far is stopped before its members are overwritten; without the
        // self-assignment test it would stop itself.
        drop();
        thread_ = std::move(other.thread_);
        shared_ = std::move(other.shared_);
    }
    return *this;
}

SearchWorker::~SearchWorker() {
    drop();
}

void SearchWorker::drop() {
    if (shared_)
        shutdown_search_worker(*shared_);
    // The thread owns its own share of the state, so a scan still running keeps valid memory.
    shared_.reset();
    // An ended thread is joined at once; one still running is let go.
    if (thread_.valid() && thread_.is_finished())
        static_cast<void>(thread_.join());
    thread_.release();
}

float search_row_width(const LogRecord& record) {
    // Only timestamp characters past the twelfth add width, and the test keeps the unsigned
    // subtraction from wrapping. A 24-character timestamp with a 100-character message gives (100
    // + 12) × 7.2 + 205 = 1011.4.
    const std::uint64_t timestamp_extra =
        record.timestamp().size() > 12 ? record.timestamp().size() - 12 : 0;
    const auto characters = static_cast<float>(utf8_char_count(record.message())) +
                            static_cast<float>(timestamp_extra);
    return characters * 7.2f + 205.0f;
}

std::optional<SearchResult> scan_search_job(const SearchJob& job,
                                            const std::atomic<std::uint64_t>& revision,
                                            std::uint64_t noted) {
    // A copy of the base shares its lists; the scan appends to them in place.
    SearchResult result = job.base ? *job.base : SearchResult{};
    result.id = job.id;
    const SearchQuery& query = job.query;
    result.query_empty = query.text.empty();
    // Needed only when text and levels both narrow: without text this list would equal the
    // matches, and with the three toggles on every record passes.
    const bool keep_level_passing =
        !query.text.empty() && !(query.show_info && query.show_warn && query.show_error);
    // Every row passes a query that narrows nothing: its views need no list, only the width.
    const bool keep_matches = !query_narrows_nothing(query);
    std::string scratch;  // the lower-cased text of one record at a time
    // job.records must begin at the base's scanned position: a base that scanned 500 and 20
    // further records cover positions 500 to 519 and end with scanned 520.
    std::uint64_t position = job.base ? job.base->scanned : 0;
    for (const std::shared_ptr<const LogRecord>& handle : job.records) {
        // Tested before each record, so outdated work ends within one record and yields no partial
        // result.
        if (revision.load(std::memory_order_acquire) != noted)
            return std::nullopt;
        const LogRecord& record = *handle;
        // A record hidden by its level enters no list and widens nothing, yet position still moves
        // past it to stay in step with the history.
        if (record_passes_levels(record, query.show_info, query.show_warn, query.show_error)) {
            if (keep_level_passing)
                result.level_passing.push_back(position);
            if (record_matches_query(record, query.text, scratch)) {
                if (keep_matches)
                    result.matches.push_back(position);
                keep_widest(result.match_width, result.match_width_at, search_row_width(record),
                            position);
            } else {
                result.non_matches.push_back(position);
                keep_widest(result.non_match_width, result.non_match_width_at,
                            search_row_width(record), position);
            }
        }
        ++position;
    }
    result.scanned = position;
    return result;
}

bool search_result_changes_view(const SearchJob& job, const SearchResult& result) {
    if (!job.base)
        return true;
    // The scan only appends to lists copied from the base, so equal sizes mean equal lists.
    const SearchResult& base = *job.base;
    return result.matches.size() != base.matches.size() ||
           (job.non_matches_listed && result.non_matches.size() != base.non_matches.size()) ||
           (job.level_passing_listed && result.level_passing.size() != base.level_passing.size()) ||
           result.match_width != base.match_width || result.non_match_width != base.non_match_width;
}

bool query_narrows_nothing(const SearchQuery& query) {
    return query.text.empty() && query.show_info && query.show_warn && query.show_error;
}

SearchResult unfiltered_search_result(const SearchResult* base, const RecordHandles& history,
                                      std::uint64_t count, std::uint64_t id) {
    SearchResult result;
    result.id = id;
    result.query_empty = true;
    // Starting at the base's scanned position, a repeated call measures only the records added
    // since. The lists stay empty, as every record matches.
    std::uint64_t position = 0;
    if (base != nullptr) {
        result.match_width = base->match_width;
        result.match_width_at = base->match_width_at;
        position = base->scanned;
    }
    for (; position < count && position < history.size(); ++position)
        keep_widest(result.match_width, result.match_width_at,
                    search_row_width(*history[position]), position);
    result.scanned = position;
    return result;
}

void run_search_worker(SearchWorkerShared& shared) {
    for (;;) {
        SearchJob job;
        std::uint64_t noted = 0;
        {
            std::unique_lock lock(shared.lock);
            // Declared after the lock and so destroyed before it, which means poisoned is written
            // while the lock is still held.
            PoisonOnUnwind guard(shared);
            shared.wake.wait(lock, [&] { return shared.job || shared.stopped || shared.poisoned; });
            check_poisoned(shared);
            // Past this test a job is present: the wait ended for a job, a stop or poison, and
            // poison has just become a stop. Leaving the block releases the lock, so it can be
            // taken again after the loop.
            if (shared.stopped)
                break;  // a waiting job stays for the release
            job = std::move(*shared.job);
            shared.job.reset();
            // Read under the lock that gave the job; read later, it could belong to a newer submit
            // and let an outdated scan pass as current.
            noted = shared.revision.load(std::memory_order_acquire);
        }
        std::optional<SearchResult> scanned = scan_search_job(job, shared.revision, noted);
        std::shared_ptr<const SearchResult> result;
        bool changes_view = false;
        if (scanned) {
            // Comparing and allocating come before the lock, so callers that submit or poll do not
            // wait for them.
            changes_view = search_result_changes_view(job, *scanned);
            result = std::make_shared<const SearchResult>(std::move(*scanned));
        }
        std::unique_lock lock(shared.lock);
        PoisonOnUnwind guard(shared);
        check_poisoned(shared);
        // Tested again, as a submit or a stop may have come after the scan's last look at the
        // revision.
        if (result && !shared.stopped && shared.revision.load(std::memory_order_acquire) == noted) {
            shared.result = std::move(result);
            // A resting window takes a result that changes what it shows at once; any other
            // waits for its next frame.
            if (changes_view && shared.wake_window)
                shared.wake_window();
        }
    }
    std::scoped_lock lock(shared.lock);
    if (!shared.stop_reason)
        shared.stop_reason = SearchStopReason::Requested;
}

Result<SearchWorker, std::string> spawn_background_search(const platform::SpawnThread& spawn) {
    auto shared = std::make_shared<SearchWorkerShared>();
    // The lambda's copy of shared keeps the state alive while the thread runs, even once the
    // SearchWorker is gone.
    auto thread = spawn(kSearchWorkerName, [shared] { run_search_worker(*shared); });
    if (!thread)
        return err(std::move(thread.error()));
    return SearchWorker(std::move(*thread), std::move(shared));
}

Result<void, SearchStopReason> submit_search_job(SearchWorker& worker, SearchJob job) {
    SearchWorkerShared& shared = worker.shared();
    std::optional<SearchJob> dropped_job;
    std::shared_ptr<const SearchResult> dropped_result;
    {
        std::scoped_lock lock(shared.lock);
        check_poisoned(shared);
        if (shared.stopped)
            return err(shared.stop_reason.value_or(SearchStopReason::Requested));
        // Without this test a job would stay in the slot with no thread to take it.
        if (worker.thread_ended())
            return err(SearchStopReason::WorkerEndedUnexpectedly);
        // One more increment would wrap to 0, the value a stop resets the revision to.
        if (shared.revision.load(std::memory_order_acquire) == kMaxU64) {
            mark_stopped(shared, SearchStopReason::RevisionExhausted);
            shared.revision.store(0, std::memory_order_release);
            shared.wake.notify_all();  // the worker leaves its loop
            return err(SearchStopReason::RevisionExhausted);
        }
        // Older work goes out of the slots; its records are released outside the lock.
        dropped_job = std::exchange(shared.job, std::move(job));
        // A result of the previous job goes too, or the next poll would hand it out after the new
        // job was submitted.
        dropped_result = std::exchange(shared.result, nullptr);
        shared.revision.fetch_add(1, std::memory_order_acq_rel);
    }
    shared.wake.notify_one();
    return {};
}

SearchPoll take_search_result(SearchWorker& worker) {
    SearchWorkerShared& shared = worker.shared();
    SearchPoll poll;
    std::scoped_lock lock(shared.lock);
    check_poisoned(shared);
    // The stop is tested before the thread's end, because a stopped worker's thread ends as well
    // and its real reason would be lost.
    if (shared.stopped) {
        poll.stopped = shared.stop_reason.value_or(SearchStopReason::Requested);
    } else if (worker.thread_ended()) {
        mark_stopped(shared, SearchStopReason::WorkerEndedUnexpectedly);
        poll.stopped = SearchStopReason::WorkerEndedUnexpectedly;
    } else {
        // Each published result is handed out once; later polls get null until the next one.
        poll.result = std::exchange(shared.result, nullptr);
    }
    return poll;
}

void shutdown_search_worker(SearchWorkerShared& shared) {
    // Declared outside the locked block, so the records they hold are released after the lock.
    std::optional<SearchJob> dropped_job;
    std::shared_ptr<const SearchResult> dropped_result;
    {
        std::scoped_lock lock(shared.lock);
        // No reason is set here; the worker fills in Requested when it leaves its loop, and
        // readers assume it until then.
        shared.stopped = true;
        shared.revision.store(0, std::memory_order_release);
        dropped_job = std::exchange(shared.job, std::nullopt);
        dropped_result = std::exchange(shared.result, nullptr);
    }
    shared.wake.notify_one();
}

}  // namespace morvel
