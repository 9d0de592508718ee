#include "app/session/monitors/monitor_pump.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>
#include <numeric>

#include "app/session/autosave/autosave_protocol.hpp"
#include "app/session/scripted_capture.hpp"

namespace morvel {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedCapture;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// ---- Frame scheduling, on a plain vector of waiting line counts -----------------------------

struct PassLog {
    std::vector<std::pair<std::size_t, std::uint64_t>> calls;  // (index, budget)
};

// Each "monitor" takes min(budget, what it has waiting).
std::uint64_t run_frame(std::vector<std::uint64_t>& waiting, std::uint64_t& cursor,
                        PassLog* log = nullptr) {
    return run_pump_passes(waiting.size(), cursor, [&](std::size_t i, std::uint64_t budget) {
        if (log)
            log->calls.emplace_back(i, budget);
        const std::uint64_t taken = std::min(budget, waiting[i]);
        waiting[i] -= taken;
        return taken;
    });
}

TEST(PumpScheduling, OneMonitorGetsTheWholeBudgetAndTheSecondPassAddsNothing) {
    std::vector<std::uint64_t> waiting{1000};
    std::uint64_t cursor = 7;
    PassLog log;
    EXPECT_EQ(run_frame(waiting, cursor, &log), 256u);
    EXPECT_EQ(waiting[0], 744u);
    EXPECT_EQ(cursor, 0u);
    // The first pass used the budget: no second pass call.
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0], (std::pair<std::size_t, std::uint64_t>{0, 256}));

    std::vector<std::uint64_t> few{10};
    log.calls.clear();
    EXPECT_EQ(run_frame(few, cursor, &log), 10u);
    // A second pass offers the rest, and the monitor has nothing more.
    ASSERT_EQ(log.calls.size(), 2u);
    EXPECT_EQ(log.calls[1].second, 246u);
}

TEST(PumpScheduling, TwoMonitorsShareFairlyAndTheRestGoesToWhoeverStillHasLines) {
    std::vector<std::uint64_t> waiting{1000, 1000};
    std::uint64_t cursor = 0;
    EXPECT_EQ(run_frame(waiting, cursor), 256u);
    EXPECT_EQ(waiting, (std::vector<std::uint64_t>{872, 872}));
    EXPECT_EQ(cursor, 1u);

    // The first monitor has little: its unused share goes to the second in the second pass.
    std::vector<std::uint64_t> uneven{20, 1000};
    cursor = 0;
    PassLog log;
    EXPECT_EQ(run_frame(uneven, cursor, &log), 256u);
    EXPECT_EQ(uneven, (std::vector<std::uint64_t>{0, 764}));
    ASSERT_EQ(log.calls.size(), 4u);
    EXPECT_EQ(log.calls[2], (std::pair<std::size_t, std::uint64_t>{0, 108}));
    EXPECT_EQ(log.calls[3], (std::pair<std::size_t, std::uint64_t>{1, 108}));

    // Served first rotates: with the cursor at 1 the second monitor takes the rest first.
    std::vector<std::uint64_t> rest{1000, 1000};
    cursor = 1;
    log.calls.clear();
    run_frame(rest, cursor, &log);
    EXPECT_EQ(log.calls[0].first, 1u);
    EXPECT_EQ(log.calls[1].first, 0u);
    EXPECT_EQ(cursor, 0u);
}

TEST(PumpScheduling, ThreeHundredMonitorsGetNoShareAndTheSecondPassStartsAtTheCursor) {
    std::vector<std::uint64_t> waiting(300, 1);
    std::uint64_t cursor = 250;
    PassLog log;
    EXPECT_EQ(run_frame(waiting, cursor, &log), 256u);
    // First pass: every monitor with budget 0.
    for (std::size_t i = 0; i < 300; ++i)
        EXPECT_EQ(log.calls[i].second, 0u);
    // Second pass from monitor 250 round to 205: 256 monitors take their one line.
    for (std::size_t i = 0; i < 300; ++i) {
        const bool served = (i >= 250) || (i < 206);
        EXPECT_EQ(waiting[i], served ? 0u : 1u) << i;
    }
    EXPECT_EQ(log.calls.size(), 300u + 256u);
    EXPECT_EQ(cursor, 251u);

    // The next frame starts one further on; the wrap goes back to 0.
    std::uint64_t last = 299;
    std::vector<std::uint64_t> more(300, 5);
    run_frame(more, last);
    EXPECT_EQ(last, 0u);
    // From 299 round: 51 monitors take all 5 lines, the 52nd the one line left.
    EXPECT_EQ(more[299], 0u);
    EXPECT_EQ(more[49], 0u);
    EXPECT_EQ(more[50], 4u);
    EXPECT_EQ(more[51], 5u);
}

TEST(PumpScheduling, NoMonitorsIsNothing) {
    std::vector<std::uint64_t> none;
    std::uint64_t cursor = 3;
    EXPECT_EQ(run_frame(none, cursor), 0u);
    EXPECT_EQ(cursor, 3u);
}

// ---- One monitor's pump over a scripted capture --------------------------------------------

platform::WallTime wall(std::int64_t seconds, std::int64_t millis) {
    return platform::WallTime(std::chrono::seconds(seconds) + std::chrono::milliseconds(millis));
}

class MonitorPumpTest : public ::testing::Test {
  protected:
    MonitorPumpTest() : clock(wall(1'709'622'489, 123), platform::MonotonicTime(100s)) {
        monitor.id = 1;
        monitor.timestamp_format = TimestampFormat::UtcDateTime;
        monitor.rate_window_start = clock.monotonic_now();
    }
    std::uint64_t pump(std::uint64_t budget = kPumpFrameBudget) {
        return pump_monitor_session(monitor, budget, clock);
    }
    std::vector<std::uint64_t> retained_ids() const {
        std::vector<std::uint64_t> ids;
        for (const auto& record : monitor.retained)
            ids.push_back(record->id);
        return ids;
    }
    MonitorSession monitor;
    platform::ManualClock clock;
};

TEST_F(MonitorPumpTest, LinesBecomeParsedRecordsStampedAtIntake) {
    ScriptedCapture capture(monitor);
    capture.send({"[12:00:01][ERROR][net] timeout", "\x1b[31mwarn\x1b[0m plain"});
    EXPECT_EQ(pump(), 2u);
    ASSERT_EQ(monitor.retained.size(), 2u);
    const LogRecord& first = *monitor.retained[0];
    EXPECT_EQ(first.id, 0u);
    EXPECT_EQ(first.level, LogLevel::Error);
    EXPECT_EQ(first.tag(), std::optional<std::string>("net"));
    EXPECT_EQ(first.message(), "timeout");
    EXPECT_EQ(first.raw(), "[12:00:01][ERROR][net] timeout");
    EXPECT_EQ(first.timestamp(), "2024-03-05 07:08:09.123Z");
    const LogRecord& second = *monitor.retained[1];
    EXPECT_EQ(second.level, LogLevel::Warn);
    EXPECT_EQ(second.raw(), "\x1b[31mwarn\x1b[0m plain");

    EXPECT_EQ(monitor.next_record_id, 2u);
    EXPECT_EQ(monitor.retained_count, 2u);
    EXPECT_EQ(monitor.retained_bytes, retained_record_cost(first) + retained_record_cost(second));
    EXPECT_TRUE(monitor.unsaved_history);
    EXPECT_EQ(monitor.journal_record_count, 2u);
    EXPECT_EQ(monitor.capture_drain->consumed_lines, 2u);
    // The consumed batch came off the backlog.
    EXPECT_EQ(capture.backlog(), CaptureBacklogCounts{});
}

// A clock whose wall time moves on by a millisecond at every read.
class SteppingClock final : public platform::Clock {
  public:
    platform::WallTime wall_now() const override { return wall(1'709'622'489, reads_++); }
    platform::MonotonicTime monotonic_now() const override { return platform::MonotonicTime(100s); }

  private:
    mutable std::int64_t reads_ = 0;
};

TEST_F(MonitorPumpTest, TheLinesOfOneBatchTakenInOnePumpShareTheirIntakeTime) {
    ScriptedCapture capture(monitor);
    capture.send({"a", "b", "c"});
    capture.send({"d"});
    SteppingClock stepping;
    // Two lines of the first batch, then its last line and the next batch in the next pump.
    EXPECT_EQ(pump_monitor_session(monitor, 2, stepping), 2u);
    EXPECT_EQ(pump_monitor_session(monitor, 256, stepping), 2u);
    std::vector<std::string> stamps;
    for (const auto& record : monitor.retained)
        stamps.emplace_back(record->timestamp());
    EXPECT_EQ(stamps,
              (std::vector<std::string>{"2024-03-05 07:08:09.000Z", "2024-03-05 07:08:09.000Z",
                                        "2024-03-05 07:08:09.001Z", "2024-03-05 07:08:09.002Z"}));
}

TEST_F(MonitorPumpTest, TheBudgetLimitsTheLinesTakenAndTheRestWaitsInTheBatch) {
    ScriptedCapture capture(monitor);
    capture.send_numbered(10, 10);
    EXPECT_EQ(pump(4), 4u);
    EXPECT_EQ(monitor.retained.size(), 4u);
    // The batch is still current and still counted in the backlog.
    EXPECT_EQ(capture.backlog().queued_lines, 10u);
    EXPECT_EQ(pump(0), 0u);
    EXPECT_EQ(pump(100), 6u);
    EXPECT_EQ(capture.backlog().queued_lines, 0u);
}

// A frame that runs behind the device takes what the record queues hold, shared over the
// monitors, instead of 256 lines: otherwise the queues fill at a few hundred lines per frame
// and the capture leaves lines out of the view. With little waiting the budget stays 256.
TEST_F(MonitorPumpTest, AFrameThatRunsBehindTakesWhatTheQueuesHold) {
    std::vector<MonitorSession> monitors(3);
    std::vector<std::unique_ptr<ScriptedCapture>> captures;
    for (MonitorSession& m : monitors) {
        m.preview_row_limit = kMaxPreviewRowLimit;
        captures.push_back(std::make_unique<ScriptedCapture>(m));
    }
    captures[0]->send_numbered(5000, 51);
    captures[1]->send_numbered(1200, 12);
    // The third monitor has nothing waiting.
    EXPECT_EQ(frame_line_budget(monitors), 6200u);

    std::uint64_t cursor = 0;
    EXPECT_EQ(pump_monitors(monitors, cursor, clock), 6200u);
    EXPECT_EQ(monitors[0].retained.size(), 5000u);
    EXPECT_EQ(monitors[1].retained.size(), 1200u);
    EXPECT_EQ(captures[0]->backlog(), CaptureBacklogCounts{});
    EXPECT_EQ(captures[1]->backlog(), CaptureBacklogCounts{});

    EXPECT_EQ(frame_line_budget(monitors), kPumpFrameBudget);
    captures[0]->send_numbered(300, 51);
    captures[2]->send_numbered(100, 51);
    EXPECT_EQ(frame_line_budget(monitors), 400u);
    EXPECT_EQ(pump_monitors(monitors, cursor, clock), 400u);
}

TEST_F(MonitorPumpTest, ARowLimitOfOneKeepsExactlyOneRecordWhileTheJournalIsIntact) {
    monitor.preview_row_limit = 1;
    ScriptedCapture capture(monitor);
    capture.send_numbered(5, 5);
    EXPECT_EQ(pump(), 5u);
    EXPECT_EQ(retained_ids(), (std::vector<std::uint64_t>{4}));
    EXPECT_EQ(monitor.retained[0]->raw(), "line 4");
    EXPECT_EQ(monitor.retained_count, 1u);
    EXPECT_EQ(monitor.retained_bytes, retained_record_cost(*monitor.retained[0]));
    EXPECT_EQ(monitor.rows_outside_memory, 4u);
    EXPECT_EQ(monitor.rows_not_retained, 0u);
    EXPECT_TRUE(monitor.journal_window_active);
    EXPECT_EQ(monitor.journal_proven_through, 4u);
    EXPECT_FALSE(monitor.capture_stopped);
    EXPECT_FALSE(capture.stop_requested());
}

TEST_F(MonitorPumpTest, EvictionRemovesAnEighthOfTheHistoryAtATime) {
    monitor.preview_row_limit = 16;
    ScriptedCapture capture(monitor);
    capture.send_numbered(17, 17);
    EXPECT_EQ(pump(), 17u);
    // The 17th line evicted 16 / 8 = 2 records, leaving room for one more.
    EXPECT_EQ(monitor.retained.front()->id, 2u);
    EXPECT_EQ(monitor.retained.size(), 15u);
    EXPECT_EQ(monitor.rows_outside_memory, 2u);
}

TEST_F(MonitorPumpTest, ABrokenJournalStopsTheCaptureAtTheRowLimitInsteadOfEvicting) {
    struct Case {
        const char* name;
        void (*breakit)(MonitorSession&, ScriptedCapture&);
    };
    const Case cases[] = {
        {"a gap in the record ids",
         [](MonitorSession& m, ScriptedCapture&) { m.journal_first_id += 1; }},
        {"a journal failure",
         [](MonitorSession&, ScriptedCapture& c) { c.fail_journal("disk full"); }},
        {"no journal window",
         [](MonitorSession& m, ScriptedCapture&) { m.window_journal.reset(); }},
        {"a proof short of the committed position",
         [](MonitorSession&, ScriptedCapture& c) {
             c.journal()->with_lock(
                 [](JournalStatusFields& f) { f.committed_position.bytes += 1; });
         }},
    };
    for (const Case& c : cases) {
        MonitorSession m;
        m.preview_row_limit = 3;
        ScriptedCapture capture(m);
        c.breakit(m, capture);
        capture.send_numbered(5, 5);
        EXPECT_EQ(pump_monitor_session(m, 256, clock), 3u) << c.name;
        EXPECT_EQ(m.retained.size(), 3u) << c.name;
        EXPECT_TRUE(m.capture_stopped) << c.name;
        ASSERT_TRUE(m.capture_notice) << c.name;
        EXPECT_EQ(m.capture_notice->title, "History limit reached") << c.name;
        EXPECT_EQ(m.capture_notice->text,
                  "Capture stopped because retained history reached its safety limit. Use Save "
                  "Session to preserve all retained records, then clear to process pending "
                  "received data. Save the newly drained records separately. Filtered text "
                  "export may omit records. Additional device output may be missing.")
            << c.name;
        EXPECT_TRUE(m.capture_notice->is_error);
        EXPECT_TRUE(m.source_notes.capture_interrupted) << c.name;
        EXPECT_TRUE(capture.stop_requested()) << c.name;
        // The lines not taken stay queued in the capture.
        EXPECT_EQ(m.capture_drain->consumed_lines, 3u) << c.name;
        EXPECT_EQ(capture.backlog().queued_lines, 5u) << c.name;
        // Intake stays halted.
        EXPECT_EQ(pump_monitor_session(m, 256, clock), 0u) << c.name;
    }
}

// The journal fails (at its quota, say) while lines it committed are still queued, with the
// history full: records it proved while intact make room for them, so the ended capture
// drains to its end instead of halting at the history limit and draining for good. Once no
// proven record is left, the limit stops intake as before.
TEST_F(MonitorPumpTest, AJournalFailureWithLinesQueuedStillLetsTheCaptureDrain) {
    for (const std::size_t queued : {10u, 30u}) {
        SCOPED_TRACE(queued);
        MonitorSession m;
        m.preview_row_limit = 16;
        ScriptedCapture capture(m);
        capture.send_numbered(40, 10);
        EXPECT_EQ(pump_monitor_session(m, 256, clock), 40u);
        ASSERT_TRUE(m.journal_window_active);
        EXPECT_EQ(m.journal_proven_through, 39u);

        capture.send_numbered(queued, 10);
        capture.fail_journal("Raw journal quota reached");
        CaptureOutcome outcome;
        outcome.stop_reason = CaptureStopReason::storage_failed("Raw journal quota reached");
        outcome.undelivered.push_back(capture.make_batch({"set aside 1", "set aside 2"}));
        capture.end(std::move(outcome));

        pump_monitor_session(m, 256, clock);
        if (queued == 10) {
            EXPECT_FALSE(m.capture_drain);
            EXPECT_FALSE(m.capture_stopped);
            EXPECT_EQ(m.next_record_id, 52u);
            EXPECT_EQ(m.retained.back()->raw(), "set aside 2");
            EXPECT_LE(m.retained_count, 16u);
            ASSERT_TRUE(m.capture_notice);
            EXPECT_EQ(m.capture_notice->title, "Raw storage failed");
        } else {
            // More lines than proven records: the unproven ones are kept and intake halts.
            EXPECT_TRUE(m.capture_drain);
            EXPECT_TRUE(m.capture_stopped);
            EXPECT_EQ(m.retained.front()->id, 40u);
            EXPECT_EQ(m.capture_notice->title, "History limit reached");
        }
    }
}

TEST_F(MonitorPumpTest, AGapInIdsStopsAtTheFullRowLimit) {
    monitor.preview_row_limit = kMaxPreviewRowLimit;
    ScriptedCapture capture(monitor);
    monitor.journal_first_id = 7;  // the window does not continue at next_record_id 0
    capture.send_numbered(kMaxPreviewRowLimit + 10, 1000);
    EXPECT_EQ(pump(kMaxPreviewRowLimit + 10), kMaxPreviewRowLimit);
    EXPECT_EQ(monitor.retained.size(), kMaxPreviewRowLimit);
    EXPECT_EQ(monitor.capture_notice->title, "History limit reached");
}

TEST_F(MonitorPumpTest, TheByteBudgetCountsLikeTheRowLimit) {
    monitor.retained_byte_limit = 1900;
    ScriptedCapture capture(monitor);
    monitor.journal_first_id = 1;      // broken window
    const std::string line(200, 'x');  // estimate 1112, cost 872 once retained
    capture.send({line, line});
    EXPECT_EQ(pump(), 1u);
    EXPECT_TRUE(monitor.capture_stopped);
}

TEST_F(MonitorPumpTest, ALineOverTheWholeByteBudgetIsCountedButNotRetained) {
    monitor.retained_byte_limit = 1000;
    ScriptedCapture capture(monitor);
    capture.send({std::string(200, 'x'), "small"});  // 200 × 3 + 512 > 1000
    EXPECT_EQ(pump(), 2u);
    EXPECT_EQ(retained_ids(), (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(monitor.rows_outside_memory, 1u);
    EXPECT_EQ(monitor.rows_not_retained, 1u);
    EXPECT_EQ(monitor.next_record_id, 2u);
    EXPECT_FALSE(monitor.capture_stopped);
}

TEST_F(MonitorPumpTest, RecordIdExhaustionStopsBeforeTheLineIsConsumed) {
    monitor.next_record_id = kMax;
    ScriptedCapture capture(monitor);
    capture.send({"one"});
    EXPECT_EQ(pump(), 0u);
    EXPECT_TRUE(monitor.retained.empty());
    EXPECT_TRUE(monitor.capture_stopped);
    ASSERT_TRUE(monitor.capture_notice);
    EXPECT_EQ(monitor.capture_notice->title, "Record IDs exhausted");
    EXPECT_EQ(monitor.capture_notice->text,
              "Capture stopped because record identifiers were exhausted. Pending received data "
              "remains retained; save this session before closing.");
    EXPECT_TRUE(monitor.source_notes.capture_interrupted);
    EXPECT_TRUE(capture.stop_requested());
    ASSERT_TRUE(monitor.capture_drain->current);
    EXPECT_EQ(monitor.capture_drain->current->next, 0u);
    EXPECT_EQ(monitor.capture_drain->consumed_lines, 0u);
    EXPECT_EQ(monitor.next_record_id, kMax);
}

TEST_F(MonitorPumpTest, EvictionRebasesSearchResultsAndDropsEvictedSelection) {
    // Four records from before the capture stay: eviction starts at the capture's first id.
    for (std::uint64_t id = 0; id < 4; ++id) {
        auto record = std::make_shared<LogRecord>(build_log_record(id, "old"));
        monitor.retained_count += 1;
        monitor.retained_bytes += retained_record_cost(*record);
        monitor.retained.push_back(std::move(record));
    }
    monitor.next_record_id = 4;
    monitor.preview_row_limit = 8;
    ScriptedCapture capture(monitor);
    capture.send_numbered(4, 4);
    EXPECT_EQ(pump(), 4u);
    ASSERT_EQ(retained_ids(), (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 7}));

    monitor.selection = {1, 4, 6};
    monitor.selection_anchor = 4;
    auto result = std::make_shared<SearchResult>();
    result->matches = {1, 4, 6};
    result->non_matches = {0, 5, 7};
    result->level_passing = {4};
    result->scanned = 8;
    monitor.current_result = result;
    const std::shared_ptr<const SearchResult> held = monitor.current_result;
    monitor.search_running = true;
    monitor.search_id = 9;

    capture.send({"next"});
    EXPECT_EQ(pump(), 1u);
    // One record (8 / 8) left: id 4, at position 4.
    EXPECT_EQ(retained_ids(), (std::vector<std::uint64_t>{0, 1, 2, 3, 5, 6, 7, 8}));
    EXPECT_EQ(monitor.selection, (std::unordered_set<std::uint64_t>{1, 6}));
    EXPECT_FALSE(monitor.selection_anchor);
    ASSERT_TRUE(monitor.current_result);
    EXPECT_EQ(monitor.current_result->matches, (std::vector<std::uint64_t>{1, 5}));
    EXPECT_EQ(monitor.current_result->non_matches, (std::vector<std::uint64_t>{0, 4, 6}));
    EXPECT_TRUE(monitor.current_result->level_passing.empty());
    EXPECT_EQ(monitor.current_result->scanned, 7u);
    // Another holder of the old result still sees it unchanged.
    EXPECT_EQ(held->matches, (std::vector<std::uint64_t>{1, 4, 6}));
    // The running scan is abandoned.
    EXPECT_FALSE(monitor.search_running);
    EXPECT_EQ(monitor.search_id, 10u);
    EXPECT_EQ(monitor.rows_outside_memory, 1u);
}

TEST_F(MonitorPumpTest, SearchIdExhaustionDuringEvictionLeavesANoticeAndEvictionGoesOn) {
    monitor.preview_row_limit = 1;
    ScriptedCapture capture(monitor);
    capture.send({"a"});
    pump();
    monitor.search_running = true;
    monitor.search_id = kMax;
    capture.send({"b"});
    EXPECT_EQ(pump(), 1u);
    EXPECT_EQ(retained_ids(), (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(monitor.search_notice,
              std::optional<std::string>(
                  "Search identifiers exhausted. Save your session and restart Morvel."));
}

TEST_F(MonitorPumpTest, RecordsPerSecondIsTheCountOfTheLastWholeWindow) {
    ScriptedCapture capture(monitor);
    capture.send_numbered(50, 50);
    clock.advance(500ms);
    EXPECT_EQ(pump(), 50u);
    EXPECT_EQ(monitor.records_per_second, 0.0f);  // the window is not a second old yet
    clock.advance(1400ms);                        // the window is 1.9 s long
    pump();
    EXPECT_EQ(monitor.records_per_second, 50.0f);
    EXPECT_EQ(monitor.records_this_window, 0u);
    EXPECT_EQ(monitor.rate_window_start, clock.monotonic_now());
}

TEST_F(MonitorPumpTest, AnEndedCaptureIsDroppedOnceEverythingIsTaken) {
    ScriptedCapture capture(monitor);
    capture.send({"a", "b"});
    CaptureOutcome outcome;
    outcome.stop_reason = CaptureStopReason::of(CaptureStopCode::StopRequested);
    outcome.next_batch_sequence = 2;
    // One batch the queue refused, set aside in the outcome.
    outcome.undelivered.push_back(capture.make_batch({"set aside"}));
    capture.end(std::move(outcome));

    EXPECT_EQ(pump(), 3u);
    EXPECT_EQ(monitor.retained.back()->raw(), "set aside");
    EXPECT_FALSE(monitor.capture_drain);
    EXPECT_FALSE(monitor.connected);
    EXPECT_FALSE(monitor.control_sender);
    EXPECT_FALSE(monitor.stop_state);
    EXPECT_FALSE(monitor.capture_port_name);
    EXPECT_FALSE(monitor.connection_id);
    EXPECT_EQ(monitor.capture_ended_at, std::optional(clock.monotonic_now()));
    EXPECT_FALSE(monitor.capture_notice);
    EXPECT_EQ(monitor.batch_high_water, 2u);
    // The set-aside batch never counted in the backlog.
    EXPECT_EQ(capture.backlog(), CaptureBacklogCounts{});
}

// Lines the reader left out while the monitor was behind take their place in the id
// sequence, so ids keep matching the journal's lines, and show as rows outside memory that
// were never retained.
TEST_F(MonitorPumpTest, LinesLeftOutByTheReaderGetTheirIdsAndCountAsNotRetained) {
    ScriptedCapture capture(monitor);
    capture.send({"a"});
    capture.send({"d", "e"}, 2);  // b and c did not fit the queue
    CaptureOutcome outcome;
    outcome.stop_reason = CaptureStopReason::of(CaptureStopCode::StopRequested);
    outcome.lines_omitted = 3;  // f, g and h: after the last queued batch
    outcome.undelivered.push_back(capture.make_batch({"unfinished"}));
    capture.end(std::move(outcome));

    EXPECT_EQ(pump(), 4u);  // left-out lines are not records and use no budget
    EXPECT_EQ(retained_ids(), (std::vector<std::uint64_t>{0, 3, 4, 8}));
    EXPECT_EQ(monitor.retained.back()->raw(), "unfinished");
    EXPECT_EQ(monitor.next_record_id, 9u);
    EXPECT_EQ(monitor.journal_record_count, 9u);
    EXPECT_TRUE(monitor.window_journal);
    EXPECT_EQ(monitor.rows_outside_memory, 5u);
    EXPECT_EQ(monitor.rows_not_retained, 5u);
    EXPECT_FALSE(monitor.capture_notice);
    EXPECT_FALSE(monitor.capture_drain);
}

TEST_F(MonitorPumpTest, AQueueClosedWithoutAnEndStatusMeansTheReaderDied) {
    ScriptedCapture capture(monitor);
    capture.send({"a"});
    EXPECT_EQ(pump(), 1u);
    EXPECT_TRUE(monitor.capture_drain);  // still running
    // The reader leaves its end status before it closes the queue.
    capture.close_queue_only();
    EXPECT_EQ(pump(), 0u);
    EXPECT_FALSE(monitor.capture_drain);
    ASSERT_TRUE(monitor.capture_notice);
    EXPECT_EQ(monitor.capture_notice->title, "Capture worker stopped");
}

// ---- Autosave feed ------------------------------------------------------------------------

// A worker link whose command queue the test holds, with room for `capacity` commands.
struct AutosaveQueue {
    Receiver<AutosaveCommand> commands;
    Sender<AutosaveReply> replies;
};
AutosaveQueue attach_autosave(MonitorSession& monitor, std::size_t capacity) {
    auto [command_tx, command_rx] = make_channel<AutosaveCommand>(capacity);
    auto [reply_tx, reply_rx] = make_channel<AutosaveReply>(64);
    monitor.autosave_link.emplace(
        AutosaveLink{std::move(command_tx), std::move(reply_rx), WorkerHandle<void>{}});
    monitor.autosave_enabled = true;
    monitor.autosave_active = true;
    return AutosaveQueue{std::move(command_rx), std::move(reply_tx)};
}

std::vector<AutosaveWrite> writes_in(Receiver<AutosaveCommand>& commands) {
    std::vector<AutosaveWrite> writes;
    AutosaveCommand command;
    while (commands.try_recv(command) == RecvStatus::Received) {
        if (auto* write = std::get_if<AutosaveWrite>(&command))
            writes.push_back(*write);
    }
    return writes;
}

TEST_F(MonitorPumpTest, EveryRecordFeedsAutosaveItsExportLine) {
    AutosaveQueue queue = attach_autosave(monitor, 64);
    ScriptedCapture capture(monitor);
    capture.send({"[ERROR][net] timeout", "plain"});
    EXPECT_EQ(pump(), 2u);
    const auto writes = writes_in(queue.commands);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].payload, "[2024-03-05 07:08:09.123Z] [ERR] timeout\n");
    EXPECT_EQ(writes[0].id, 0u);
    EXPECT_EQ(writes[1].payload, "[2024-03-05 07:08:09.123Z] [LOG] plain\n");
    EXPECT_EQ(writes[1].id, 1u);
}

TEST_F(MonitorPumpTest, AHexCaptureFeedsAutosaveTheHexDump) {
    AutosaveQueue queue = attach_autosave(monitor, 64);
    ScriptedCapture capture(monitor, /*hex=*/true);
    capture.send({"ab"});
    EXPECT_EQ(pump(), 1u);
    const auto writes = writes_in(queue.commands);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].payload, "HEX ab\n");
}

TEST_F(MonitorPumpTest, AFullAutosaveQueueKeepsTheCommandPendingAndIntakeWaits) {
    AutosaveQueue queue = attach_autosave(monitor, 2);
    ScriptedCapture capture(monitor);
    capture.send_numbered(5, 5);
    // Two writes fit; the third waits as the pending command and intake stops behind it.
    EXPECT_EQ(pump(), 3u);
    ASSERT_TRUE(monitor.pending_command);
    EXPECT_EQ(std::get<AutosaveWrite>(*monitor.pending_command).id, 2u);
    EXPECT_EQ(pump(), 0u);
    EXPECT_EQ(writes_in(queue.commands).size(), 2u);
    EXPECT_EQ(monitor.capture_drain->consumed_lines, 3u);
}

TEST_F(MonitorPumpTest, AStandingAutosaveNoticeStopsTheCaptureAndBlockedAutosaveHaltsIntake) {
    AutosaveQueue queue = attach_autosave(monitor, 64);
    ScriptedCapture capture(monitor);
    capture.send({"a"});
    monitor.autosave_notice = SessionNotice{"Recovery saved to x.", "Recovery export saved", false};
    monitor.autosave_blocked = true;
    EXPECT_EQ(pump(), 0u);
    EXPECT_TRUE(capture.stop_requested());
    EXPECT_FALSE(monitor.connected);
}

TEST_F(MonitorPumpTest, TheEndOfACaptureFinalizesAnActiveAutosaveLog) {
    AutosaveQueue queue = attach_autosave(monitor, 64);
    ScriptedCapture capture(monitor);
    capture.send({"a"});
    CaptureOutcome outcome;
    outcome.stop_reason = CaptureStopReason::of(CaptureStopCode::StopRequested);
    capture.end(std::move(outcome));
    EXPECT_EQ(pump(), 1u);
    EXPECT_FALSE(monitor.capture_drain);
    EXPECT_FALSE(monitor.autosave_active);
    EXPECT_TRUE(monitor.autosave_finalize_pending);
    AutosaveCommand command;
    ASSERT_EQ(queue.commands.try_recv(command), RecvStatus::Received);  // the write
    ASSERT_EQ(queue.commands.try_recv(command), RecvStatus::Received);
    EXPECT_TRUE(std::holds_alternative<AutosaveFinalize>(command));
}

TEST(RecordTimestamp, LocalAndUtcFormsWithMilliseconds) {
    const platform::WallTime time = wall(1'709'622'489, 7);
    EXPECT_EQ(format_record_timestamp(time, TimestampFormat::UtcDateTime),
              "2024-03-05 07:08:09.007Z");
    const std::time_t t = 1'709'622'489;
    std::tm parts{};
    localtime_r(&t, &parts);
    char expected[32];
    std::strftime(expected, sizeof expected, "%H:%M:%S", &parts);
    EXPECT_EQ(format_record_timestamp(time, TimestampFormat::LocalTimeMillis),
              std::string(expected) + ".007");
    // The cached second is not reused for another second or another format.
    EXPECT_EQ(format_record_timestamp(wall(1'709'622'490, 999), TimestampFormat::UtcDateTime),
              "2024-03-05 07:08:10.999Z");
    EXPECT_EQ(format_record_timestamp(wall(0, 0), TimestampFormat::UtcDateTime),
              "1970-01-01 00:00:00.000Z");
}

TEST(RecordTimestamp, TheCachedTextFollowsTheClockAcrossMillisecondsSecondsAndSteps) {
    using std::chrono::microseconds;
    const platform::WallTime base = wall(1'709'622'489, 998);
    struct Step {
        platform::WallTime time;
        TimestampFormat format;
        const char* text;
    };
    const Step steps[] = {
        {base, TimestampFormat::UtcDateTime, "2024-03-05 07:08:09.998Z"},
        {base + microseconds(999), TimestampFormat::UtcDateTime, "2024-03-05 07:08:09.998Z"},
        {base + microseconds(1000), TimestampFormat::UtcDateTime, "2024-03-05 07:08:09.999Z"},
        {base + microseconds(2000), TimestampFormat::UtcDateTime, "2024-03-05 07:08:10.000Z"},
        // The clock steps back: within the second, then into the second before.
        {base + microseconds(1500), TimestampFormat::UtcDateTime, "2024-03-05 07:08:09.999Z"},
        {base - microseconds(1), TimestampFormat::UtcDateTime, "2024-03-05 07:08:09.997Z"},
        {wall(1'709'622'400, 998), TimestampFormat::UtcDateTime, "2024-03-05 07:06:40.998Z"},
        // Before 1970 the millisecond is still counted forward from the whole second.
        {platform::WallTime(-microseconds(1)), TimestampFormat::UtcDateTime,
         "1969-12-31 23:59:59.999Z"},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(record_timestamp_text(step.time, step.format), step.text);
        EXPECT_EQ(format_record_timestamp(step.time, step.format), step.text);
    }
    // The same millisecond in the other format is formatted anew.
    const std::time_t t = 1'709'622'489;
    std::tm parts{};
    localtime_r(&t, &parts);
    char local[32];
    std::strftime(local, sizeof local, "%H:%M:%S", &parts);
    EXPECT_EQ(record_timestamp_text(base, TimestampFormat::UtcDateTime),
              "2024-03-05 07:08:09.998Z");
    EXPECT_EQ(record_timestamp_text(base, TimestampFormat::LocalTimeMillis),
              std::string(local) + ".998");
    EXPECT_EQ(record_timestamp_text(base, TimestampFormat::UtcDateTime),
              "2024-03-05 07:08:09.998Z");
}

TEST(RecordCost, OverheadPlusTextSizesAndTheAdmissionEstimate) {
    LogRecord record = build_log_record(1, "[A][tag] message");
    record.set_timestamp("12:00:00.000");
    EXPECT_EQ(retained_record_cost(record), 448u + 16 + 7 + 12 + 3);
    EXPECT_EQ(admission_estimate(80), 752u);
    EXPECT_EQ(admission_estimate(kMax), kMax);
}

}  // namespace
}  // namespace morvel
