/*
 * Checks the loaded-record filter first as a plain function over hand-made rows and then as part
 * of the investigation state. There a window snapshot and a filter make up a job: one worker runs
 * at a time, the latest job waits in the pending slot, and start_loaded_record_filter starts it
 * once the worker slot has been emptied. Setting a filter cancels the running worker if the filter
 * changed, while new records only queue another job. The fixture holds workers at a gate, so each
 * test can look at the slots before any answer exists.
 */
#include "app/collaboration/investigation/loaded_record_filter.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "investigation_fixture.hpp"

namespace morvel {
namespace {

using investigation_test::HeldSpawn;
using investigation_test::InvestigationFixture;
using investigation_test::kViewId;
using investigation_test::make_record;
using InvestigationKind = InvestigationError::Kind;

// Gives the matched positions, or the single position 99999 when the answer is an error. No window
// here has that many rows, so a refusal can't pass for a match or for an empty result.
std::vector<std::uint64_t> positions_of(const LoadedFilterAnswer& answer) {
    const auto* result = std::get_if<SharedFilterResult>(&answer);
    if (!result)
        return {99999};
    EXPECT_EQ((*result)->match_count, (*result)->positions->size());
    return *(*result)->positions;
}

// Runs the filter on the calling thread, with a clear cancel flag and a window without a scope, so
// the cases depend on rows, text and levels alone.
LoadedFilterAnswer run_filter(const std::vector<SharedLogRecord>& rows, std::string text,
                              std::uint8_t levels) {
    auto window = std::make_shared<LoadedWindowSnapshot>();
    window->rows = std::make_shared<const std::vector<SharedLogRecord>>(rows);
    window->row_count = rows.size();
    CancelFlag cancel{false};
    return filter_loaded_records({{std::move(text), LogLevelSet{levels}}, window}, cancel);
}

TEST(LoadedRecordFilterWorker, MatchesTrimmedLowerCasedTextInRawLineOrMessageOfAdmittedLevels) {
    // Positions:       0                       1                      2
    const std::vector<SharedLogRecord> rows = {
        make_record(0, LogLevel::Error, "E (12) boot: Error code 5"),
        make_record(1, LogLevel::Info, "I (13) wifi: connected"),
        // The raw line keeps colour codes that split the word; the message has it whole.
        make_record(2, LogLevel::Warn, "W \x1b[33mERR\x1b[0mOR late", "ERROR late"),
        make_record(3, LogLevel::Log, "ΟΔΟΣ καλή"),
        make_record(4, LogLevel::Debug, "İSTANBUL Привет мир"),
        // The tag and the timestamp are not searched.
        std::make_shared<const LogRecord>(5, "zulu", LogLevel::Info, "zulu", "plain", "plain"),
    };
    struct Case {
        const char* name;
        std::string text;
        std::uint8_t levels;
        std::vector<std::uint64_t> expected;
    };
    // The level masks can be read off the results. 0x05 admits positions 0, 1 and 5, so bit 0 is
    // Error and bit 2 is Info. 0x02 | 0x04 drops the Error record at position 0 and leaves the
    // Warn record at position 2. Bits 6 and 7 lie above the six levels. White space at the ends is
    // trimmed beyond ASCII, including U+00A0 and U+3000.
    const std::vector<Case> cases = {
        {"word with spaces around, any case", "  error\u3000", 63, {0, 2}},
        {"only white space matches every admitted record", " \t\u00A0 ", 0x05, {0, 1, 5}},
        {"no level admits nothing", "", 0, {}},
        {"bits 6 and 7 admit nothing", "", 0xC0, {}},
        {"a level excluded", "error", 0x02 | 0x04, {2}},
        // Full lower-casing: final sigma, and İ becoming two characters; a lower case
        // taken character by character would miss both.
        {"final sigma", "ΟΔΟΣ", 63, {3}},
        {"one character lower-cased into two", "İstanbul", 63, {4}},
        {"cyrillic", "ПРИВЕТ", 63, {4}},
        {"tag and timestamp", "zulu", 63, {}},
        {"no wildcards", "e*r", 63, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(positions_of(run_filter(rows, c.text, c.levels)), c.expected) << c.name;
    }
}

TEST(LoadedRecordFilterWorker, RefusesALongTextAndAnswersCancelled) {
    const std::vector<SharedLogRecord> rows = {make_record(0, LogLevel::Info, "a")};
    // 4,096 bytes is the longest text accepted. The answer is an empty list and not 99999, so the
    // search ran and simply found nothing.
    EXPECT_EQ(positions_of(run_filter(rows, std::string(4096, 'a'), 63)),
              std::vector<std::uint64_t>{});
    const LoadedFilterAnswer too_long = run_filter(rows, std::string(4097, 'a'), 63);
    ASSERT_TRUE(std::holds_alternative<InvestigationError>(too_long));
    EXPECT_EQ(format_investigation_error(std::get<InvestigationError>(too_long)),
              "The loaded-record search is too long.");

    auto window = std::make_shared<LoadedWindowSnapshot>();
    window->rows = std::make_shared<const std::vector<SharedLogRecord>>(rows);
    // The flag is raised before the call, and the filter must answer Cancelled instead of an empty
    // or partial result that could be taken for a real one.
    CancelFlag raised{true};
    const LoadedFilterAnswer cancelled =
        filter_loaded_records({{"a", LogLevelSet::all()}, window}, raised);
    EXPECT_EQ(std::get<InvestigationError>(cancelled),
              InvestigationError::of(InvestigationKind::Cancelled));
}

class LoadedRecordFilterTest : public ::testing::Test, protected InvestigationFixture {
  protected:
    // Loads two records and sets the held spawn but does not refilter, so a test can still replace
    // the spawn function before the first worker starts.
    LoadedRecordFilterTest() {
        load({"ERROR boot failed", "INFO ready"});
        state.spawn = held.spawn();
    }

    Result<void, InvestigationError> set_filter(std::string text, std::uint8_t levels = 63,
                                                std::uint64_t view = kViewId) {
        return set_loaded_record_filter(state, read, window(), view,
                                        {std::move(text), LogLevelSet{levels}});
    }
};

TEST_F(LoadedRecordFilterTest, RefusalsLeaveTheFilterAsItWas) {
    refilter_loaded_window(state, read, window());
    ASSERT_TRUE(set_filter("boot").ok());
    // The ASSERT leaves only this lambda, so later refusals are still tried. The last check shows
    // that a refused text did not replace \"boot\".
    const auto expect_refused = [&](Result<void, InvestigationError> r, const char* text) {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(format_investigation_error(r.error()), text);
        EXPECT_EQ(state.filter.search_text, "boot");
    };
    expect_refused(set_filter(std::string(4097, 'x')), "The loaded-record search is too long.");
    expect_refused(set_filter("x", 63, kViewId + 1),
                   "The investigation selection expired with its account or remote view.");
    // The view stays unviewable for the rest of the test. The signed-out call below therefore
    // meets two reasons for refusal, and the sign-in error is the one reported.
    read.open_remote_view->recording.can_view = false;
    expect_refused(set_filter("x"),
                   "The investigation selection expired with its account or remote view.");
    read.sign_in_credential.reset();
    const auto signed_out = set_filter("x");
    ASSERT_FALSE(signed_out.ok());
    EXPECT_EQ(signed_out.error(),
              InvestigationError::service(ServiceError::of(ServiceError::Kind::SignInRequired)));
}

TEST_F(LoadedRecordFilterTest, NewJobsOnlyForAChangedWindowOrFilter) {
    refilter_loaded_window(state, read, window());
    // The first refilter takes a snapshot and starts a worker at once, even with the default
    // filter.
    ASSERT_EQ(held.started, 1);
    const SharedLoadedWindow first = state.window;
    ASSERT_EQ(first->row_count, 2u);
    EXPECT_EQ(first->rows->front(), rows().front());  // shared, not copied

    // A quiet frame takes no snapshot and queues nothing.
    refilter_loaded_window(state, read, window());
    // The pointers are compared: the same snapshot object is kept, which an equal new one would
    // not satisfy.
    EXPECT_EQ(state.window, first);
    EXPECT_FALSE(state.pending_filter_job);

    // The same filter again starts nothing.
    ASSERT_TRUE(set_filter("").ok());
    EXPECT_FALSE(state.pending_filter_job);

    // A new record: a new snapshot, queued behind the running worker, which is not cancelled.
    load({"INFO more"});
    refilter_loaded_window(state, read, window());
    EXPECT_NE(state.window, first);
    ASSERT_TRUE(state.pending_filter_job);
    // The running job still has the wanted filter and only its window is older, so it may finish
    // while the newer job waits.
    EXPECT_FALSE(is_cancelled(*state.filter_worker->cancel));

    // A changed filter cancels the running worker; its job waits until the slot is taken back.
    ASSERT_TRUE(set_filter(" BOOT ", 0x01).ok());
    EXPECT_TRUE(is_cancelled(*state.filter_worker->cancel));
    // A result for the old filter must not stay on show under the new one.
    EXPECT_FALSE(state.filter_result);
    // The count stays at 1 although a job waits, because a cancelled worker keeps its slot until
    // it is taken back.
    EXPECT_EQ(held.started, 1);
    held.release();
    // A cancelled worker still sends an answer, so taking it back works the same way as for a
    // finished one.
    const auto old_answer = investigation_test::take_answer(state.filter_worker);
    ASSERT_TRUE(old_answer);
    start_loaded_record_filter(state);
    ASSERT_EQ(held.started, 2);
    // The text is stored as typed, with its spaces and capitals. Trimming and lower-casing belong
    // to the worker.
    EXPECT_EQ(state.filter_worker->filter.search_text, " BOOT ");
    const auto answer = investigation_test::take_answer(state.filter_worker);
    ASSERT_TRUE(answer);
    // Level mask 0x01 admits errors only, and the trimmed, lower-cased \"boot\" is found in
    // \"ERROR boot failed\" at position 0.
    EXPECT_EQ(positions_of(*answer), std::vector<std::uint64_t>{0});
    // The result carries the snapshot it was made from, and its positions are valid as indexes
    // into that snapshot only.
    EXPECT_EQ(std::get<SharedFilterResult>(*answer)->window, state.window);
}

TEST_F(LoadedRecordFilterTest, AWindowOverTheBoundKeepsThePreviousSnapshot) {
    refilter_loaded_window(state, read, window());
    const SharedLoadedWindow previous = state.window;
    // The record cache itself stops at 10,000 rows; a larger window is made by hand.
    RemoteRows large = rows();
    // Filled up to 10,001 rows, one more than the bound.
    while (large.size() < 10'001)
        large.push_back(make_record(large.size(), LogLevel::Log, "x"));
    LoadedRemoteWindow over = window();
    // The window refers to `large` by pointer, so the rows added or removed below are seen through
    // `over`, and `large` has to outlive it.
    over.rows = &large;
    ++over.received_upload_ordinal;

    refilter_loaded_window(state, read, over);
    ASSERT_TRUE(state.filter_error);
    EXPECT_EQ(format_investigation_error(*state.filter_error),
              "The loaded investigation window exceeds its record bound.");
    EXPECT_EQ(state.window, previous);

    // A changed filter clears the error and filters the previous snapshot again; the next
    // frame stores the error again.
    ASSERT_TRUE(
        set_loaded_record_filter(state, read, over, kViewId, {"x", LogLevelSet::all()}).ok());
    // The job waits because the worker from the first refilter is still held and fills the slot.
    ASSERT_TRUE(state.pending_filter_job);
    EXPECT_EQ(state.pending_filter_job->window, previous);
    EXPECT_FALSE(state.filter_error);
    refilter_loaded_window(state, read, over);
    EXPECT_TRUE(state.filter_error);
    EXPECT_EQ(state.window, previous);

    // Removing one row leaves exactly 10,000, which is still accepted. The eviction count moves
    // along with the row that was removed from the front.
    large.pop_front();
    ++over.evicted_rows;
    refilter_loaded_window(state, read, over);
    EXPECT_FALSE(state.filter_error);
    EXPECT_EQ(state.window->row_count, 10'000u);
}

TEST_F(LoadedRecordFilterTest, ASignInChangeResetsTheFilter) {
    refilter_loaded_window(state, read, window());
    ASSERT_TRUE(set_filter("boot", 0x01).ok());
    // Holding the old scope keeps its object alive, so the new scope can't get the same address
    // and the comparison of pointers below is reliable.
    const SharedInvestigationScope before = state.scope;
    const SharedCancelFlag running = state.filter_worker->cancel;

    // The same token text, signed in again: a new identity object.
    read.sign_in_credential = make_shared_access_token("token-a").value();
    refilter_loaded_window(state, read, window());
    EXPECT_TRUE(is_cancelled(*running));
    ASSERT_TRUE(state.scope);
    EXPECT_NE(state.scope, before);
    EXPECT_EQ(state.filter, LoadedRecordFilter{});
    EXPECT_EQ(state.filter.levels.bits, 63);
    // The snapshot has to be taken again under the new scope. A window that kept the old one would
    // make its results look expired.
    EXPECT_EQ(state.window->scope, state.scope);

    // Signed out: the reset leaves no scope and no window.
    read.sign_in_credential.reset();
    refilter_loaded_window(state, read, window());
    EXPECT_FALSE(state.scope);
    EXPECT_FALSE(state.window);
}

TEST_F(LoadedRecordFilterTest, AWorkerThatCannotStartLeavesWorkerStopped) {
    // The spawn function is replaced before the first refilter, so the very first worker start
    // fails.
    state.spawn = investigation_test::failing_spawn();
    refilter_loaded_window(state, read, window());
    EXPECT_FALSE(state.filter_worker);
    // The job is dropped with the failed start and not left waiting, so the error stays until
    // something is asked for again.
    EXPECT_FALSE(state.pending_filter_job);
    ASSERT_TRUE(state.filter_error);
    EXPECT_EQ(format_investigation_error(*state.filter_error),
              "The investigation worker stopped. Retry the action.");
}

}  // namespace
}  // namespace morvel
