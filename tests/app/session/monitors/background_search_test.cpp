/*
 * Tests the filter search over a monitor's records at three levels and then all together. The scan
 * is called directly, both over whole histories and as an extension of an earlier result, and
 * compared with expected positions or with a fresh full scan. The worker tests hand jobs to a real
 * thread and poll for what it publishes, reaching into its shared state under its lock to force
 * stops. The session tests drive the cycle of submit, poll and apply, where a submission compares
 * the query and the history with the current result and starts a scan if needed. A closing stress
 * test runs capture, pump and search at once and checks the results against the records held.
 */
#include "app/session/monitors/background_search.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "app/session/monitors/monitor_pump.hpp"
#include "app/session/monitors/monitor_set.hpp"
#include "app/session/records/record_positions.hpp"
#include "app/session/scripted_capture.hpp"
#include "app/session/search/background_search_worker.hpp"
#include "app/session/search/record_filter.hpp"
#include "app/session/session_dispatcher.hpp"

namespace morvel {
namespace {

using namespace std::chrono_literals;

// The largest value of the revision and id counters; setting a counter to it leaves no next value
// to hand out.
constexpr std::uint64_t kSearchMax = std::numeric_limits<std::uint64_t>::max();

// Waits, with a deadline instead of a pause, until `done` holds.
template <class Done>
bool eventually(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The condition is tested before the clock, so one that already holds passes even after the
    // deadline. It may run many times, and several callers poll the worker inside it, so it has to
    // tolerate repetition.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Builds a record whose message defaults to its raw line. set_raw has to run first, because the
// default is read back from the record. The level is the one given, not read from the text, and
// the 12-character timestamp adds nothing to the estimated row width.
std::shared_ptr<const LogRecord> record(std::string raw, LogLevel level, std::string message = {}) {
    auto r = std::make_shared<LogRecord>();
    r->set_raw(std::move(raw));
    r->level = level;
    r->set_message(message.empty() ? r->raw() : std::move(message));
    r->set_timestamp("12:00:00.000");
    return r;
}

// Makes a job without a base, so its scan covers the given records from position 0. The id is
// fixed at 1; tests that compare whole results have to bring the ids into line first.
SearchJob job_of(std::vector<std::shared_ptr<const LogRecord>> records, std::string query,
                 bool info = true, bool warn = true, bool error = true) {
    SearchJob job;
    job.query = SearchQuery{std::move(query), info, warn, error};
    job.records = std::move(records);
    job.id = 1;
    return job;
}

SearchResult scan(const SearchJob& job) {
    // The counter and the revision passed to the scan are both 5, so the scan counts as current
    // and runs to its end. The atomic is local, which keeps this helper independent of any worker.
    const std::atomic<std::uint64_t> revision{5};
    std::optional<SearchResult> result = scan_search_job(job, revision, 5);
    EXPECT_TRUE(result);
    return result.value_or(SearchResult{});
}

using Positions = std::vector<std::uint64_t>;

// ---- The scan ------------------------------------------------------------------------------

const std::vector<std::shared_ptr<const LogRecord>> kMixed = {
    record("E boot failed", LogLevel::Error),            // 0
    record("W low power", LogLevel::Warn),               // 1
    record("I BOOT done", LogLevel::Info, "boot done"),  // 2
    record("D debug", LogLevel::Debug),                  // 3
    record("plain line", LogLevel::Log),                 // 4
    record("V verbose", LogLevel::Verbose),              // 5
};

TEST(SearchScan, LevelTogglesAndTheQueryDecideTheThreeLists) {
    struct Case {
        const char* name;
        std::string query;
        bool info, warn, error;
        Positions matches, non_matches, level_passing;
    };
    // The toggles govern Error, Warn and Info, positions 0 to 2 of kMixed; Debug, Log and Verbose
    // pass whatever they say. With "boot" and warnings off, position 1 is in no list: 0 and 2
    // match, 3 to 5 do not, and all five are level-passing. With everything off, "e" occurs in
    // each of the three rows left, so there are no non-matches. The level-passing list is filled
    // when a query and a level both narrow.
    const Case cases[] = {
        // Every row passes: the views take them all without a list.
        {"empty query, all toggles", "", true, true, true, {}, {}, {}},
        {"empty query, warn off", "", true, false, true, {0, 2, 3, 4, 5}, {}, {}},
        {"query, all toggles", "boot", true, true, true, {0, 2}, {1, 3, 4, 5}, {}},
        {"query, warn off", "boot", true, false, true, {0, 2}, {3, 4, 5}, {0, 2, 3, 4, 5}},
        {"query, everything off", "e", false, false, false, {3, 4, 5}, {}, {3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SearchResult result = scan(job_of(kMixed, c.query, c.info, c.warn, c.error));
        EXPECT_EQ(result.matches, c.matches);
        EXPECT_EQ(result.non_matches, c.non_matches);
        EXPECT_EQ(result.level_passing, c.level_passing);
        // Rows hidden by a toggle count as scanned too, since this number says how far into the
        // history the scan has come.
        EXPECT_EQ(result.scanned, 6u);
        EXPECT_EQ(result.query_empty, c.query.empty());
    }
}

TEST(SearchScan, ALowerCaseQueryMatchesUpperCaseInTheRawLineOrTheMessage) {
    const std::vector<std::shared_ptr<const LogRecord>> records = {
        record("[APP] BOOT sequence", LogLevel::Info, "sequence"),  // only the raw line has it
        record("x", LogLevel::Info, "Rebooting"),                   // only the message has it
        record("ÉCLAIR Straße", LogLevel::Info),                    // Unicode lower case
        record("nothing", LogLevel::Info),
        // ASCII lines and the others share one lower-cased buffer through the scan.
        record("ABCDEFGH SENSOR OK", LogLevel::Info, "x"),  // 4
        record("SENS", LogLevel::Info),                     // 5: shorter than the line before
        record("\xff"
               "MOTOR",
               LogLevel::Info, "x"),  // 6: an invalid byte
        record("\u212A"
               "ELVIN",
               LogLevel::Info, "x"),  // 7: KELVIN SIGN lowers to 'k'
    };
    EXPECT_EQ(scan(job_of(records, "boot")).matches, (Positions{0, 1}));
    EXPECT_EQ(scan(job_of(records, "éclair")).matches, (Positions{2}));
    EXPECT_EQ(scan(job_of(records, "straße")).matches, (Positions{2}));
    // Position 5 guards the shared buffer. Writing "sens" over "abcdefgh sensor ok" without
    // cutting the length would leave "sensefgh sensor ok", and the short row would match by what
    // the row before it left behind.
    EXPECT_EQ(scan(job_of(records, "sensor")).matches, (Positions{4}));
    EXPECT_EQ(scan(job_of(records, "motor")).matches, (Positions{6}));
    // The Kelvin sign takes three bytes in UTF-8 and its lower case one, so a lowered line can be
    // shorter than its source.
    EXPECT_EQ(scan(job_of(records, "kelvin")).matches, (Positions{7}));
}

TEST(SearchScan, RowWidthsAreEstimatedFromTheMessageAndTheTimestamp) {
    auto boot = std::make_shared<LogRecord>();
    boot->set_message("boot");
    boot->set_raw("boot");
    boot->set_timestamp("12:00:00.000");  // 12 bytes: nothing added
    // Four characters at 7.2 each plus a fixed 205 give 28.8 + 205 = 233.8.
    EXPECT_FLOAT_EQ(search_row_width(*boot), 233.8f);

    auto utc = std::make_shared<LogRecord>(*boot);
    utc->set_timestamp("2026-12-13 14:09:44.123Z");  // 24 bytes: 12 more characters
    EXPECT_FLOAT_EQ(search_row_width(*utc), (4 + 12) * 7.2f + 205);

    auto wide = std::make_shared<LogRecord>(*boot);
    wide->set_message("€€€€€€€€€€");  // characters, not bytes
    wide->set_raw("other");
    // Each euro sign is three bytes, so counting bytes would give 30 * 7.2 + 205 = 421 where 277
    // is expected.
    EXPECT_FLOAT_EQ(search_row_width(*wide), 10 * 7.2f + 205);

    // Each list keeps the width of its widest row. "boot" matches the first two records, at 233.8
    // and 320.2, so the match width is 320.2; the third contains no "boot" and alone sets the
    // non-match width.
    const SearchResult result = scan(job_of({boot, utc, wide}, "boot"));
    EXPECT_FLOAT_EQ(result.match_width, search_row_width(*utc));
    EXPECT_FLOAT_EQ(result.non_match_width, search_row_width(*wide));
}

TEST(SearchScan, AMovedRevisionAbandonsTheScan) {
    const std::atomic<std::uint64_t> revision{6};
    // The counter has moved to 6 while the job was started for 5, so the scan gives no result at
    // all, not a partial one.
    EXPECT_FALSE(scan_search_job(job_of(kMixed, "boot"), revision, 5));
}

// ---- Extending a result --------------------------------------------------------------------

// Record i of a varied history: every level, "boot" in some lines, messages of many widths with
// ties, and one row far wider than the others (record 3).
std::shared_ptr<const LogRecord> varied_record(std::size_t i) {
    // The levels repeat every 6 records and "BOOT" every 3, so matching rows are Info or Debug.
    // The tail length (i * 7) % 11 jumps about, which keeps the widest row from simply being the
    // newest; record 3 gets 200 characters and outdoes them all.
    const LogLevel levels[] = {LogLevel::Info, LogLevel::Warn,    LogLevel::Error,
                               LogLevel::Debug, LogLevel::Verbose, LogLevel::Log};
    std::string message = (i % 3 == 0 ? "BOOT " : "line ") + std::to_string(i) + " ";
    message.append(i == 3 ? 200 : (i * 7) % 11, 'x');
    return record(message, levels[i % 6]);
}

// What a monitor's scans amount to when records arrive and runs of them leave: after a run
// left (the result rebased as the pump does) and new records arrived, the result is extended by
// a scan of the new records alone (without a scan for a query that narrows nothing), or scanned
// afresh when its widest row left. Either way it must be what a full scan of the history gives.
TEST(SearchScan, ExtendingAResultGivesWhatAFullScanGives) {
    // One round: first a run leaves, then records arrive. The run's start counts in the history as
    // it stands at that moment, and a length of 0 means that nothing leaves.
    struct Step {
        RemovedRecordRun leave;
        std::size_t arrive;
    };
    struct Case {
        const char* name;
        SearchQuery query;
        std::vector<Step> steps;
    };
    const SearchQuery boot{"boot", true, true, true};
    const SearchQuery boot_warn_off{"boot", true, false, true};
    const SearchQuery levels_only{"", false, true, false};
    const SearchQuery nothing_narrowed{"", true, true, true};
    // The third step brings nothing, so a result also has to survive being extended by an empty
    // scan.
    const std::vector<Step> arrivals = {{{}, 2}, {{}, 1}, {{}, 0}, {{}, 9}, {{}, 1}};
    const std::vector<Step> front_leaves = {{{}, 10}, {{0, 2}, 3}, {{0, 1}, 0}, {{0, 4}, 6}};
    // Record 3, the widest, stays throughout: of the first 12 records, 5 to 7 leave, then record
    // 1. Rebased positions must close these gaps while the known widths remain usable.
    const std::vector<Step> middle_leaves = {{{}, 12}, {{5, 3}, 2}, {{1, 1}, 4}};
    // The run of 3 from position 2 takes records 2, 3 and 4, and with record 3 goes the row that
    // set a width. The steps after it check that the result can be extended again once it has been
    // rescanned.
    const std::vector<Step> widest_leaves = {{{}, 8}, {{2, 3}, 2}, {{}, 3}, {{0, 1}, 0}};
    // The second step leaves the history empty with nothing arriving, and the fourth replaces all
    // its rows in one round, so no old position may survive in the result.
    const std::vector<Step> all_leave = {{{}, 6}, {{0, 6}, 0}, {{}, 5}, {{0, 5}, 2}};
    const Case cases[] = {
        {"query, records arriving", boot, arrivals},
        {"query, runs leaving from the front", boot, front_leaves},
        {"query, runs leaving from the middle", boot, middle_leaves},
        {"query, the widest row leaving", boot, widest_leaves},
        {"query, everything leaving", boot, all_leave},
        {"query with a level off", boot_warn_off, front_leaves},
        {"query with a level off, the widest row leaving", boot_warn_off, widest_leaves},
        {"levels only", levels_only, middle_leaves},
        {"levels only, the widest row leaving", levels_only, widest_leaves},
        {"nothing narrowed, records arriving", nothing_narrowed, arrivals},
        {"nothing narrowed, runs leaving", nothing_narrowed, middle_leaves},
        {"nothing narrowed, the widest row leaving", nothing_narrowed, widest_leaves},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordHandles history;
        std::size_t made = 0;
        std::shared_ptr<const SearchResult> result;
        for (std::size_t step = 0; step < c.steps.size(); ++step) {
            SCOPED_TRACE(step);
            const Step& s = c.steps[step];
            // The first step of each list removes nothing, so a result exists by the time a run
            // leaves. The rebase must follow the removal before any new record is scanned, as the
            // result's scanned count is used below as an index into the shortened history.
            if (s.leave.length > 0) {
                history.erase(history.begin() + static_cast<std::ptrdiff_t>(s.leave.start),
                              history.begin() +
                                  static_cast<std::ptrdiff_t>(s.leave.start + s.leave.length));
                rebase_search_result(result, s.leave);
            }
            for (std::size_t i = 0; i < s.arrive; ++i)
                history.push_back(varied_record(made++));

            const SearchResult full =
                scan(job_of({history.begin(), history.end()}, c.query.text, c.query.show_info,
                            c.query.show_warn, c.query.show_error));
            if (query_narrows_nothing(c.query) && (!result || result_widths_known(*result))) {
                // The id passed here is 1 to equal the one job_of gives the full scan; the results
                // are compared whole, ids included.
                result = std::make_shared<const SearchResult>(
                    unfiltered_search_result(result.get(), history, history.size(), 1));
                EXPECT_TRUE(result->query_empty);
                EXPECT_TRUE(result->matches.empty() && result->non_matches.empty());
                EXPECT_EQ(*result, full);
                continue;
            }
            SearchJob job = job_of({}, c.query.text, c.query.show_info, c.query.show_warn,
                                   c.query.show_error);
            // A result whose widest row has left cannot be a base, because its stored width may
            // belong to no row still held and a scan of the new records would not correct it.
            // Without a base, from is 0 and the whole history is read.
            if (result && result_widths_known(*result))
                job.base = result;
            // With 10 records scanned and the first 2 gone, the rebased count is 8. If 3 arrive,
            // the history holds 11 and the job gets positions 8 to 10, whose positions in the
            // result continue from the base.
            const std::size_t from = job.base ? job.base->scanned : 0;
            job.records.assign(history.begin() + static_cast<std::ptrdiff_t>(from), history.end());
            result = std::make_shared<const SearchResult>(scan(job));
            EXPECT_EQ(*result, full);
        }
    }
}

// ---- The worker ----------------------------------------------------------------------------

TEST(SearchWorker, ANewerJobSupersedesTheRunningScan) {
    Result<SearchWorker, std::string> started = spawn_background_search();
    ASSERT_TRUE(started);
    SearchWorker& worker = *started;
    // The entries all point to one record, so the job is long to scan but cheap to build, and the
    // second job is likely to arrive while the first is still running.
    std::vector<std::shared_ptr<const LogRecord>> many(200'000, record("boot", LogLevel::Info));
    SearchJob first = job_of(many, "boot");
    first.id = 1;
    SearchJob second = job_of(kMixed, "boot");
    second.id = 2;
    ASSERT_TRUE(submit_search_job(worker, std::move(first)));
    ASSERT_TRUE(submit_search_job(worker, std::move(second)));

    std::shared_ptr<const SearchResult> seen;
    ASSERT_TRUE(eventually([&] {
        SearchPoll poll = take_search_result(worker);
        EXPECT_FALSE(poll.stopped);
        // Taking a result removes it from the worker, so the first one seen is kept here for the
        // checks below.
        if (poll.result && !seen)
            seen = poll.result;
        return seen != nullptr;
    }));
    // Whether the first scan was abandoned midway or had not started, only the second
    // publishes.
    EXPECT_EQ(seen->id, 2u);
    // The ids alone could agree by accident of labelling; these positions belong to kMixed and not
    // to the long list of identical lines.
    EXPECT_EQ(seen->matches, (Positions{0, 2}));
}

// Waits for the worker's next published result and takes it.
std::shared_ptr<const SearchResult> next_result(SearchWorker& worker) {
    std::shared_ptr<const SearchResult> taken;
    EXPECT_TRUE(eventually([&] {
        SearchPoll poll = take_search_result(worker);
        EXPECT_FALSE(poll.stopped);
        taken = poll.result;
        return taken != nullptr;
    }));
    return taken;
}

// A job that extends a result appends to the position lists it shares with that result instead
// of copying them, and the result it extends still reads as it was.
TEST(SearchWorker, AnExtensionSharesThePositionListsOfItsBase) {
    Result<SearchWorker, std::string> started = spawn_background_search();
    ASSERT_TRUE(started);
    SearchWorker& worker = *started;
    std::vector<std::shared_ptr<const LogRecord>> history;
    // Every other line matches and every third is a warning. With warnings switched off and a
    // query set, all three position lists are in use, so each can be checked for sharing. The
    // one-digit suffix keeps the rows equally wide.
    for (std::size_t i = 0; i < 1000; ++i)
        history.push_back(record((i % 2 == 0 ? "boot " : "line ") + std::to_string(i % 10),
                                 i % 3 == 0 ? LogLevel::Warn : LogLevel::Info));
    SearchJob first = job_of(history, "boot", true, false, true);
    ASSERT_TRUE(submit_search_job(worker, std::move(first)));
    const std::shared_ptr<const SearchResult> base = next_result(worker);
    ASSERT_TRUE(base);
    const SearchResult before = *base;

    std::vector<std::shared_ptr<const LogRecord>> arrived = {record("boot 0", LogLevel::Info),
                                                             record("line 1", LogLevel::Info)};
    SearchJob next = job_of(arrived, "boot", true, false, true);
    // The job holds the two arrived records and leaves the first 1000 to its base. One matches and
    // the other does not, and both pass the levels, so each of the three lists has something
    // appended.
    next.base = base;
    next.id = 2;
    ASSERT_TRUE(submit_search_job(worker, std::move(next)));
    const std::shared_ptr<const SearchResult> extended = next_result(worker);
    ASSERT_TRUE(extended);

    EXPECT_TRUE(extended->matches.shares_storage_with(base->matches));
    EXPECT_TRUE(extended->non_matches.shares_storage_with(base->non_matches));
    EXPECT_TRUE(extended->level_passing.shares_storage_with(base->level_passing));
    EXPECT_EQ(*base, before);
    history.insert(history.end(), arrived.begin(), arrived.end());
    SearchResult full = scan(job_of(history, "boot", true, false, true));
    // The comparison scan carries the id 1 from job_of, while the extension was submitted as job
    // 2.
    full.id = 2;
    EXPECT_EQ(*extended, full);
}

TEST(SearchWorker, SubmissionFailsWithTheReasonTheWorkerStopped) {
    Result<SearchWorker, std::string> started = spawn_background_search();
    ASSERT_TRUE(started);
    SearchWorker& worker = *started;
    {
        // The shared state belongs to a running thread, so it is changed under its lock. At the
        // largest revision no newer one can be given out, and the next submission has to refuse.
        std::scoped_lock lock(worker.shared().lock);
        worker.shared().revision = kSearchMax;
    }
    Result<void, SearchStopReason> refused = submit_search_job(worker, job_of(kMixed, ""));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), SearchStopReason::RevisionExhausted);
    // The refusal leaves the counter at 0, not at the largest value, so a scan that was started
    // for that last revision no longer counts as current.
    EXPECT_EQ(worker.shared().revision.load(), 0u);
    // Stopped: the worker leaves its loop, and later submissions give the recorded reason.
    ASSERT_TRUE(eventually([&] { return worker.thread_ended(); }));
    EXPECT_EQ(submit_search_job(worker, job_of(kMixed, "")).error(),
              SearchStopReason::RevisionExhausted);
    EXPECT_EQ(take_search_result(worker).stopped, SearchStopReason::RevisionExhausted);
}

TEST(SearchWorker, ShutdownEndsTheThreadWithRequested) {
    Result<SearchWorker, std::string> started = spawn_background_search();
    ASSERT_TRUE(started);
    SearchWorker& worker = *started;
    shutdown_search_worker(worker.shared());
    ASSERT_TRUE(eventually([&] { return worker.thread_ended(); }));
    // The reason is read under the lock even though the thread has ended, in keeping with the
    // other uses of this state.
    std::scoped_lock lock(worker.shared().lock);
    EXPECT_EQ(worker.shared().stop_reason, SearchStopReason::Requested);
}

TEST(SearchStopReasonName, NamesAreTheEnumeratorNames) {
    EXPECT_EQ(search_stop_reason_name(SearchStopReason::Requested), "Requested");
    EXPECT_EQ(search_stop_reason_name(SearchStopReason::WorkerEndedUnexpectedly),
              "WorkerEndedUnexpectedly");
    EXPECT_EQ(search_stop_reason_name(SearchStopReason::StatePoisoned), "StatePoisoned");
    EXPECT_EQ(search_stop_reason_name(SearchStopReason::RevisionExhausted), "RevisionExhausted");
}

// ---- The monitor's side --------------------------------------------------------------------

class BackgroundSearchTest : public ::testing::Test {
  protected:
    BackgroundSearchTest() { monitor.id = 1; }

    void add_records(std::size_t count, const std::string& text = "boot line") {
        // Numbering restarts at 0 on each call, so two calls with the same text give rows that
        // differ in position but not in content. All rows are Info, which makes the info toggle
        // decide them together.
        for (std::size_t i = 0; i < count; ++i)
            monitor.retained.push_back(record(text + " " + std::to_string(i), LogLevel::Info));
    }
    // Submits and polls until the scan's result is applied.
    void search_until_applied() {
        // A submission may already settle the result without a scan, as for an empty query. The
        // first poll then finds nothing running and the wait ends at once.
        submit_background_search(monitor, spawn);
        ASSERT_TRUE(eventually([&] {
            poll_background_search(monitor, monitor.retained.size());
            return !monitor.search_running;
        }));
    }
    // Waits until the worker has published a result, without taking it.
    bool result_published() {
        return eventually([&] {
            // Requires a worker to exist. It looks at the shared result without taking it, so a
            // later poll still finds it there.
            std::scoped_lock lock(monitor.search_worker->shared().lock);
            return monitor.search_worker->shared().result != nullptr;
        });
    }

    MonitorSession monitor;
    int spawned = 0;
    // Starts real threads but counts them, so that tests can tell a reused worker from a new one
    // and an answer found without any thread from a scanned one.
    platform::SpawnThread spawn = [this](std::string name, std::function<void()> body) {
        ++spawned;
        return platform::spawn_thread(std::move(name), std::move(body));
    };
};

TEST_F(BackgroundSearchTest, AScanOfTheHistoryBecomesTheCurrentResult) {
    add_records(10);
    monitor.retained.push_back(record("other", LogLevel::Info));
    monitor.search_text = "  BOOT  ";
    search_until_applied();
    ASSERT_TRUE(monitor.current_result);
    // The typed text is trimmed and lower-cased before it becomes the query, so "  BOOT  " is
    // compared as "boot".
    EXPECT_EQ(monitor.search_query, (SearchQuery{"boot", true, true, true}));
    EXPECT_EQ(monitor.current_result->matches.size(), 10u);
    EXPECT_EQ(monitor.current_result->non_matches, (Positions{10}));
    EXPECT_EQ(monitor.current_result->scanned, 11u);
    EXPECT_EQ(monitor.current_result->id, monitor.search_id);
    EXPECT_EQ(monitor.search_scanned, 11u);
    EXPECT_EQ(spawned, 1);

    // Nothing changed: no new scan.
    const std::uint64_t id = monitor.search_id;
    // The query is the same and all 11 records are covered, so the submission must not even use up
    // an id.
    submit_background_search(monitor, spawn);
    EXPECT_FALSE(monitor.search_running);
    EXPECT_EQ(monitor.search_id, id);

    // A new record makes the result stale: a scan of that record on the same worker.
    add_records(1);
    search_until_applied();
    EXPECT_EQ(monitor.current_result->scanned, 12u);
    EXPECT_EQ(monitor.current_result->matches.size(), 11u);
    EXPECT_EQ(spawned, 1);
}

TEST_F(BackgroundSearchTest, ANewScanReadsOnlyTheRecordsThatArrived) {
    add_records(4);
    monitor.search_text = "boot";
    search_until_applied();
    ASSERT_EQ(monitor.current_result->matches, (Positions{0, 1, 2, 3}));
    // A record already scanned is not read again: one put in its place unseen stays as found.
    monitor.retained[1] = record("other", LogLevel::Info);
    add_records(2, "other boot");
    monitor.retained.push_back(record("other", LogLevel::Info));
    search_until_applied();
    EXPECT_EQ(monitor.current_result->matches, (Positions{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(monitor.current_result->non_matches, (Positions{6}));
    EXPECT_EQ(monitor.current_result->scanned, 7u);
}

// A scan of arrived records that adds nothing the view shows publishes its result without
// waking the window: the monitor still learns that the history was scanned to its end, and a
// later match wakes it again. What the view shows decides: the non-matches while the results
// pane excludes, the level-passing rows while the pane is open.
TEST_F(BackgroundSearchTest, AScanThatAddsNothingShownWakesNoFrame) {
    struct Case {
        const char* name;
        bool pane_open, excludes, warn_shown;
        bool rows_wake;  // the arrived rows that match nothing are on show
    };
    const Case cases[] = {
        {"pane closed", false, false, true, false},
        {"pane open, including", true, false, true, false},
        {"pane open, excluding", true, true, true, true},
        {"pane closed, a level off", false, false, false, false},
        {"pane open, a level off", true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MonitorSession m;
        m.id = 1;
        m.search_panel_open = c.pane_open;
        m.filter_excludes = c.excludes;
        m.show_warn = c.warn_shown;
        m.search_text = "overflow";
        // Lines of one width, so that no row widens a list.
        const auto add = [&](const std::string& text) {
            m.retained.push_back(record(text, LogLevel::Info));
        };
        const auto scan_until_applied = [&] {
            submit_background_search(m, spawn);
            EXPECT_TRUE(m.search_running);
            ASSERT_TRUE(eventually([&] {
                poll_background_search(m, m.retained.size());
                return !m.search_running;
            }));
        };
        for (int i = 0; i < 10; ++i)
            add("line " + std::to_string(i) + "xxxx");
        scan_until_applied();
        ASSERT_TRUE(m.search_worker);
        std::atomic<int> wakes{0};
        {
            // The hook goes in after the first scan has been applied, so that scan's wake is not
            // counted.
            std::scoped_lock lock(m.search_worker->shared().lock);
            m.search_worker->shared().wake_window = [&wakes] { ++wakes; };
        }

        for (int i = 10; i < 15; ++i)
            add("line " + std::to_string(i) + "xxx");
        scan_until_applied();
        EXPECT_EQ(m.current_result->scanned, 15u);
        // The result has grown to 15 non-matches even where no wake was counted: the poll picks it
        // up without having been woken.
        EXPECT_EQ(m.current_result->non_matches.size(), 15u);
        EXPECT_EQ(wakes.load(), c.rows_wake ? 1 : 0);

        add("line overflow");
        scan_until_applied();
        EXPECT_EQ(m.current_result->matches, (Positions{15}));
        // The match adds one wake in every case, on top of the one that the non-matching rows
        // caused where they are on show.
        EXPECT_EQ(wakes.load(), c.rows_wake ? 2 : 1);
        std::scoped_lock lock(m.search_worker->shared().lock);
        // The hook refers to the local counter, which is destroyed before m and its worker.
        // Clearing it under the lock keeps the worker from calling into a counter that is gone.
        m.search_worker->shared().wake_window = nullptr;
    }
}

TEST_F(BackgroundSearchTest, AQueryThatNarrowsNothingStartsNoScan) {
    add_records(50);
    monitor.retained.push_back(record(std::string(300, 'w'), LogLevel::Info));  // the widest
    add_records(5);
    monitor.search_text = "   ";
    submit_background_search(monitor, spawn);
    EXPECT_EQ(spawned, 0);
    EXPECT_FALSE(monitor.search_worker);
    EXPECT_FALSE(monitor.search_running);
    ASSERT_TRUE(monitor.current_result);
    // The blank text trims to an empty query and all levels are on, so the 56 rows are taken as
    // they are, without a position list or a thread.
    EXPECT_TRUE(monitor.current_result->query_empty);
    EXPECT_EQ(monitor.current_result->scanned, 56u);
    EXPECT_EQ(monitor.current_result->id, monitor.search_id);
    // The wide row follows the first 50 records, so it is at position 50.
    EXPECT_FLOAT_EQ(monitor.current_result->match_width, search_row_width(*monitor.retained[50]));

    // Arriving records are followed without a scan.
    add_records(3);
    submit_background_search(monitor, spawn);
    EXPECT_EQ(monitor.current_result->scanned, 59u);
    EXPECT_EQ(spawned, 0);

    // The widest row leaves the history (the result rebased as the pump does): its width no
    // longer describes a row held, so the rows held are scanned for theirs, with no list kept.
    const RemovedRecordRun widest_leaves{40, 19};
    monitor.retained.erase(monitor.retained.begin() + 40, monitor.retained.end());
    rebase_search_result(monitor.current_result, widest_leaves);
    // The session keeps its own scanned count beside the result's. Both must describe the
    // shortened history, here 59 - 19 = 40 records, before the next submission compares them.
    monitor.search_scanned = monitor.current_result->scanned;
    search_until_applied();
    EXPECT_EQ(spawned, 1);
    EXPECT_EQ(monitor.current_result->scanned, 40u);
    EXPECT_TRUE(monitor.current_result->matches.empty());
    // The suffixes 10 to 39 share the largest width among the 40 rows left, so the last row stands
    // for them all.
    EXPECT_FLOAT_EQ(monitor.current_result->match_width, search_row_width(*monitor.retained[39]));
    // Arrivals are followed without a scan again.
    add_records(2);
    submit_background_search(monitor, spawn);
    EXPECT_FALSE(monitor.search_running);
    EXPECT_EQ(monitor.current_result->scanned, 42u);

    // A level switched off narrows: that is scanned.
    monitor.show_warn = false;
    search_until_applied();
    EXPECT_EQ(spawned, 1);
    // The rows are all Info and still pass, but a query that narrows keeps its matches as a list,
    // so all 42 positions now appear.
    EXPECT_EQ(monitor.current_result->matches.size(), 42u);
}

TEST_F(BackgroundSearchTest, AResultOverMoreRecordsThanTheHistoryNowHoldsIsDiscarded) {
    add_records(500);
    monitor.search_text = "boot";
    submit_background_search(monitor, spawn);
    ASSERT_TRUE(monitor.search_running);
    // The wait matters: a poll made before the worker had published would also find no result, and
    // the test would then pass without the stale one ever being offered.
    ASSERT_TRUE(result_published());
    monitor.retained.resize(400);
    poll_background_search(monitor, monitor.retained.size());
    EXPECT_FALSE(monitor.current_result);
    // The result covers 500 records and the history holds 400, so its positions could point past
    // the end. It is dropped, but the search stays marked as running because nothing current has
    // been applied.
    EXPECT_TRUE(monitor.search_running);
    // The next submission starts over on the shrunken history.
    search_until_applied();
    ASSERT_TRUE(monitor.current_result);
    EXPECT_EQ(monitor.current_result->scanned, 400u);
}

TEST_F(BackgroundSearchTest, AChangedTextKeepsTheOldResultAChangedToggleDropsBoth) {
    add_records(5);
    monitor.search_text = "boot";
    search_until_applied();
    const std::shared_ptr<const SearchResult> first = monitor.current_result;

    monitor.search_text = "line 3";
    submit_background_search(monitor, spawn);
    // A new text moves the current result to previous_result, where it remains until the new
    // scan's result is applied; the check after the poll finds it gone.
    EXPECT_EQ(monitor.previous_result, first);
    EXPECT_FALSE(monitor.current_result);
    ASSERT_TRUE(eventually([&] {
        poll_background_search(monitor, monitor.retained.size());
        return !monitor.search_running;
    }));
    EXPECT_EQ(monitor.current_result->matches, (Positions{3}));
    EXPECT_FALSE(monitor.previous_result);

    monitor.search_text = "line";
    submit_background_search(monitor, spawn);
    EXPECT_TRUE(monitor.previous_result);
    // The toggle changes while the scan for "line" is still unapplied. Both results were made
    // under other levels, so neither may stay on show.
    monitor.show_info = false;
    submit_background_search(monitor, spawn);
    EXPECT_FALSE(monitor.previous_result);
    EXPECT_FALSE(monitor.current_result);
}

TEST_F(BackgroundSearchTest, AnEmptyHistoryWithoutAWorkerGetsAnEmptyResultAndNoThread) {
    search_until_applied();
    ASSERT_TRUE(monitor.current_result);
    // The id has to be the session's current one even though nothing was scanned; the counts and
    // widths are 0 and the query counts as empty.
    EXPECT_EQ(*monitor.current_result,
              (SearchResult{{}, {}, {}, monitor.search_id, 0, 0, 0, true}));
    EXPECT_EQ(spawned, 0);
    EXPECT_FALSE(monitor.search_worker);
}

TEST_F(BackgroundSearchTest, AStoppedWorkerLeavesANoticeUntilTheQueryChanges) {
    add_records(3);
    monitor.search_text = "boot";
    search_until_applied();
    {
        std::scoped_lock lock(monitor.search_worker->shared().lock);
        // Sets by hand the flag that the next submission reports as StatePoisoned. The record
        // added after it is needed, as an unchanged history would not lead to a submission to the
        // worker.
        monitor.search_worker->shared().poisoned = true;
    }
    add_records(1);
    submit_background_search(monitor, spawn);
    EXPECT_EQ(monitor.search_notice,
              std::optional<std::string>("Background search stopped: StatePoisoned. Change the "
                                         "query to retry; captured logs are retained."));
    EXPECT_FALSE(monitor.search_running);
    // The notice halts scans while the query stays.
    const std::uint64_t id = monitor.search_id;
    submit_background_search(monitor, spawn);
    // An unchanged id shows that the halted submission did not begin a search, although the added
    // record is still unscanned.
    EXPECT_EQ(monitor.search_id, id);

    // The poisoned worker leaves its loop; editing the query retries on a fresh worker.
    ASSERT_TRUE(eventually([&] { return monitor.search_worker->thread_ended(); }));
    monitor.search_text = "boot line";
    search_until_applied();
    EXPECT_FALSE(monitor.search_notice);
    // The first thread ran the scan before the poisoning and the second serves the edited query,
    // which covers all 4 records anew.
    EXPECT_EQ(spawned, 2);
    EXPECT_EQ(monitor.current_result->matches.size(), 4u);
}

TEST_F(BackgroundSearchTest, FailuresToStartOrSubmitLeaveTheirNotices) {
    add_records(2);
    monitor.search_text = "boot";
    spawn = [](std::string, std::function<void()>) -> Result<WorkerHandle<void>, std::string> {
        return err(std::string("Resource temporarily unavailable"));
    };
    submit_background_search(monitor, spawn);
    EXPECT_EQ(monitor.search_notice,
              std::optional<std::string>("Could not start background search: Resource "
                                         "temporarily unavailable. Captured logs are retained."));
    EXPECT_FALSE(monitor.search_running);

    spawn = platform::spawn_thread;
    // The text has to change as well as the spawn function, because the notice from the failed
    // start holds back further searches for the same query.
    monitor.search_text = "b";
    search_until_applied();
    {
        std::scoped_lock lock(monitor.search_worker->shared().lock);
        monitor.search_worker->shared().revision = kSearchMax;
    }
    add_records(1);
    submit_background_search(monitor, spawn);
    // A refusal met while handing over a job reads "Could not submit", unlike the "stopped" notice
    // for a worker that was already found unusable.
    EXPECT_EQ(monitor.search_notice,
              std::optional<std::string>("Could not submit background search: RevisionExhausted. "
                                         "Captured logs are retained."));
    EXPECT_FALSE(monitor.search_running);
}

TEST_F(BackgroundSearchTest, ExhaustedSearchIdsStopTheSearch) {
    add_records(2);
    // Each new search needs an id above the last one, and here there is none. The check comes
    // before any scan, so no thread is started.
    monitor.search_id = kSearchMax;
    submit_background_search(monitor, spawn);
    EXPECT_EQ(monitor.search_notice, std::optional<std::string>(kSearchIdsExhaustedText));
    EXPECT_FALSE(monitor.search_running);
    EXPECT_EQ(spawned, 0);
}

TEST_F(BackgroundSearchTest, FileWorkDropsTheQueryAndResults) {
    add_records(2);
    search_until_applied();
    auto [sender, receiver] = make_channel<SessionSaveReply>(1);
    // The open file work is what makes the next submission drop the search state. The sender stays
    // alive in this scope, so the channel does not close during the test.
    monitor.file_work.emplace(std::move(receiver));
    submit_background_search(monitor, spawn);
    EXPECT_FALSE(monitor.search_query);
    EXPECT_FALSE(monitor.current_result);
}

TEST_F(BackgroundSearchTest, ClosingStopsTheWorkerAndReleasesItOnceItsThreadEnded) {
    add_records(2000);
    monitor.search_text = "boot";
    search_until_applied();
    add_records(1);
    submit_background_search(monitor, spawn);  // a scan in flight
    // Closing drops the query and the result at once but does not wait for the thread, so the
    // worker object is still there afterwards with a release pending.
    begin_monitor_close(monitor, platform::MonotonicTime(1s));
    EXPECT_FALSE(monitor.search_running);
    EXPECT_TRUE(monitor.search_release_pending);
    EXPECT_FALSE(monitor.search_query);
    EXPECT_FALSE(monitor.current_result);
    ASSERT_TRUE(monitor.search_worker);
    // The release can be called repeatedly: it reports false while the thread is still ending, and
    // lets go of the worker once it has ended.
    ASSERT_TRUE(eventually([&] { return release_background_search(monitor); }));
    EXPECT_FALSE(monitor.search_worker);
    // The closing monitor's submissions only release.
    submit_background_search(monitor, spawn);
    EXPECT_FALSE(monitor.search_worker);
    EXPECT_EQ(spawned, 1);
}

TEST_F(BackgroundSearchTest, ClearingTheLogsDropsTheQueryAndResults) {
    add_records(3);
    search_until_applied();
    clear_retained_history(monitor);
    EXPECT_FALSE(monitor.search_query);
    EXPECT_FALSE(monitor.current_result);
    search_until_applied();
    // The dropped query makes this a new search, and the empty history gives it a result over 0
    // records instead of leaving it without one.
    EXPECT_EQ(monitor.current_result->scanned, 0u);
}

// ---- Capture, pump and search together ---------------------------------------------------

// A capture thread feeds lines while the pump evicts and appends and the search worker scans
// snapshots; every applied result must still describe the records at its positions.
TEST(BackgroundSearchStress, CapturePumpAndSearchThreadsTogether) {
    std::vector<MonitorSession> monitors(1);
    MonitorSession& monitor = monitors[0];
    monitor.id = 1;
    // With 60000 lines sent and 3000 preview rows allowed, the pump has to evict again and again,
    // which shifts the positions in results already applied.
    monitor.preview_row_limit = 3000;
    platform::ManualClock clock;
    testing::ScriptedCapture capture(monitor);
    constexpr std::size_t kLines = 60'000;
    constexpr std::size_t kPerBatch = 50;

    std::thread producer([&] {
        const char* words[] = {"boot ok", "WARN low", "error: BOOT", "Info line", "plain"};
        std::size_t sent = 0;
        while (sent < kLines) {
            // Holds the producer back at 100 queued batches, 5000 lines, so that lines keep
            // arriving while the main loop scans instead of piling up at the start. Being the sole
            // sender, it cannot overshoot this.
            if (capture.backlog().queued_batches >= 100) {
                std::this_thread::yield();
                continue;
            }
            std::vector<std::string> lines;
            for (std::size_t i = 0; i < kPerBatch; ++i, ++sent)
                lines.push_back(std::string(words[sent % 5]) + " " + std::to_string(sent));
            ASSERT_TRUE(capture.send(lines));
        }
    });

    const char* queries[] = {"", "boot", "LINE 1", "warn", "é"};
    std::uint64_t cursor = 0;
    std::uint64_t frames = 0;
    std::uint64_t applied = 0;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (monitor.next_record_id < kLines && std::chrono::steady_clock::now() < deadline) {
        pump_monitors(monitors, cursor, clock);
        ++frames;
        if (frames % 9 == 0) {
            monitor.search_text = queries[frames / 9 % 5];
            monitor.show_warn = frames % 2 == 0;
        }
        // Taken after the pump, so a difference below means that this submission put a new result
        // in place. Holding the pointer also keeps the old result alive, so its address cannot be
        // reused and mistaken for no change.
        const std::shared_ptr<const SearchResult> before = monitor.current_result;
        submit_background_search(monitor);
        ASSERT_FALSE(monitor.search_notice) << *monitor.search_notice;
        const std::shared_ptr<const SearchResult>& result = monitor.current_result;
        if (!result || !monitor.search_query)
            continue;
        if (result != before)
            ++applied;
        // The pump may have evicted records since the scan began. A result that was not rebased
        // would reach past the end here or fail the content checks below.
        ASSERT_LE(result->scanned, monitor.retained.size());
        const SearchQuery& query = *monitor.search_query;
        for (const std::uint64_t p : result->matches) {
            ASSERT_LT(p, result->scanned);
            const LogRecord& r = *monitor.retained[p];
            ASSERT_TRUE(
                record_passes_levels(r, query.show_info, query.show_warn, query.show_error));
            ASSERT_TRUE(record_matches_query(r, query.text)) << r.raw() << " / " << query.text;
        }
        for (const std::uint64_t p : result->non_matches) {
            ASSERT_LT(p, result->scanned);
            ASSERT_FALSE(record_matches_query(*monitor.retained[p], query.text));
        }
        // The checks above run on every frame, as evictions move positions even in an unchanged
        // result. The full rescan below is costly, so it is kept for results that have just been
        // applied.
        if (result == before)
            continue;
        // A result just applied, extended or not, is what a full scan of its records gives.
        SearchJob whole = job_of({monitor.retained.begin(),
                                  monitor.retained.begin() +
                                      static_cast<std::ptrdiff_t>(result->scanned)},
                                 query.text, query.show_info, query.show_warn, query.show_error);
        // The comparison covers just the first scanned records, because later ones may have
        // arrived since. The id is copied as it takes part in the equality.
        whole.id = result->id;
        const SearchResult full = scan(whole);
        ASSERT_EQ(*result, full);
    }
    producer.join();
    // The 1200 batches of 50 make exactly 60000 lines, so the next id equals kLines when each line
    // became one record and none was lost.
    EXPECT_EQ(monitor.next_record_id, kLines);
    // A busy machine may supersede every scan while lines still arrive; with the history
    // still, the last query's scan finishes and is applied.
    while (applied == 0 && std::chrono::steady_clock::now() < deadline) {
        const std::shared_ptr<const SearchResult> before = monitor.current_result;
        pump_monitors(monitors, cursor, clock);
        submit_background_search(monitor);
        if (monitor.current_result && monitor.current_result != before)
            ++applied;
        std::this_thread::yield();
    }
    EXPECT_GT(applied, 0u);
    EXPECT_GT(monitor.rows_outside_memory, 0u);  // the pump evicted while scans ran
}

}  // namespace
}  // namespace morvel
