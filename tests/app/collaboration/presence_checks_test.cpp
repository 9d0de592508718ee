// The presence checks that need no service: presenter filters both ways and their bounds, the
// expiry window against a set wall clock, the anchor rules, and the location lookup over a
// filtered snapshot.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/collaboration/presence/presence_operations.hpp"
#include "app/collaboration/presence/presence_protocol.hpp"
#include "app/collaboration/presence/presence_worker.hpp"
#include "app/collaboration/presence/presenter_filter.hpp"
#include "platform/clock.hpp"

namespace morvel {
namespace {

using L = LogLevel;
using PresenceKind = PresenceError::Kind;

// The count is in pieces, not bytes: repeat("\xE2\x82\xAC", 512) gives 512 characters in 1536
// bytes.
std::string repeat(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// Runs check_presenter_filter over a table of filters. The limit is 512 characters, not bytes: 512
// four-byte characters take 2048 bytes and still pass, while 513 ASCII letters take 513 bytes and
// fail. Levels may come in any order, but a level given twice is refused.
TEST(PresenterFilter, BoundsAreCharactersControlsAndDistinctLevels) {
    struct Case {
        const char* name;
        Filters filters;
        bool passes;
    };
    // The no-break space case is written as two adjacent literals because b is a hex digit. Joined
    // into one literal, it would be read as part of the \xA0 escape.
    const std::vector<Case> cases = {
        {"512 three-byte characters", {repeat("\xE2\x82\xAC", 512), {}}, true},
        {"512 four-byte characters", {repeat("\xF0\x9F\x98\x80", 512), {}}, true},
        {"513 ASCII characters", {repeat("a", 513), {}}, false},
        {"tab", {"a\tb", {}}, false},
        {"line feed", {"a\n", {}}, false},
        {"DEL", {"\x7F", {}}, false},
        {"C1 U+0085", {"x\xC2\x85", {}}, false},
        {"no-break space U+00A0",
         {"a\xC2\xA0"
          "b",
          {}},
         true},
        {"not UTF-8", {"\xC3", {}}, false},
        {"a level twice", {"", {L::Error, L::Warn, L::Error}}, false},
        {"all six in any order",
         {"", {L::Log, L::Info, L::Error, L::Verbose, L::Warn, L::Debug}},
         true},
        {"no level", {"", {}}, true},
    };
    for (const Case& c : cases) {
        auto checked = check_presenter_filter(c.filters);
        EXPECT_EQ(checked.ok(), c.passes) << c.name;
        // Whatever rule a filter breaks, the refusal is the same: one shared text and tag 21. The
        // name streamed after each check is what tells a failing row from the others.
        if (!checked.ok()) {
            EXPECT_EQ(format_presence_error(checked.error()), kPresenterFilterBoundText) << c.name;
            EXPECT_EQ(checked.error().tag(), 21) << c.name;
        }
    }
}

TEST(PresenterFilter, KeyAndWireFormTurnIntoEachOther) {
    const PresenterFilterKey key = presenter_filter_key({"boot", {L::Log, L::Error, L::Log}});
    EXPECT_EQ(key.search_text, "boot");
    // A repeated level collapses into its single bit. Error is 0x01 and Log is 0x20, so Log,
    // Error, Log becomes 0x21.
    EXPECT_EQ(key.levels.bits, 0x21);
    auto filters = build_presenter_filters(key);
    ASSERT_TRUE(filters.ok());
    // The way back lists each level once with Error before Log, although the key was made from a
    // list that began with Log. The comparison is on the ordered list, so a change of that order
    // fails here.
    EXPECT_EQ(filters.value(), (Filters{"boot", {L::Error, L::Log}}));

    // An empty level set has to stay empty in both directions. It must not widen to all six levels
    // on the way out or back.
    auto empty = build_presenter_filters({"", LogLevelSet{}});
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value().levels.empty());
    EXPECT_TRUE(presenter_filter_key(empty.value()).levels.empty());

    // Building the wire form applies the same 512-character bound, so a key made without
    // check_presenter_filter cannot get past it.
    auto too_long = build_presenter_filters({repeat("a", 513), LogLevelSet::all()});
    ASSERT_FALSE(too_long.ok());
    EXPECT_EQ(format_presence_error(too_long.error()), kPresenterFilterBoundText);
}

constexpr std::uint64_t kNow = 1'700'000'000;

// The clock starts at the given time since the Unix epoch. The argument is signed, so a test can
// also set a time before 1970.
platform::ManualClock clock_at(std::chrono::nanoseconds since_epoch) {
    return platform::ManualClock(platform::WallTime(since_epoch));
}

TEST(CollaborationExpiry, AcceptsOnlyUpTo31SecondsAheadOfTheWallClock) {
    // Half a second past kNow: the current Unix time is still kNow.
    auto clock = clock_at(std::chrono::seconds(kNow) + std::chrono::milliseconds(500));
    const std::string duration = kPresenceLeaseDurationText;
    struct Case {
        std::uint64_t expires;
        std::optional<PresenceError> error;
    };
    // The accepted expiries run from kNow + 1 to kNow + 31, both included. An expiry equal to the
    // current second has already ended, and one that is too far ahead gets the duration text
    // instead of LeaseEnded.
    const std::vector<Case> cases = {
        {kNow + 1, std::nullopt},
        {kNow + 31, std::nullopt},
        {kNow + 32, PresenceError::message(duration)},
        {kNow, PresenceError::of(PresenceKind::LeaseEnded)},
        {kNow - 1, PresenceError::of(PresenceKind::LeaseEnded)},
        {0, PresenceError::of(PresenceKind::LeaseEnded)},
    };
    for (const Case& c : cases) {
        auto checked = check_collaboration_expiry(c.expires, clock);
        // This has to be an ASSERT: the line that reads checked.error() below may run only once
        // the result is known to be a failure.
        ASSERT_EQ(checked.ok(), !c.error) << c.expires;
        if (c.error) {
            EXPECT_EQ(checked.error(), *c.error) << c.expires;
        }
    }
}

TEST(CollaborationExpiry, AClockBefore1970RefusesEveryExpiry) {
    // kNow is unsigned, so -kNow * 1'000'000'000LL wraps modulo 2^64. Converted to the signed
    // nanosecond count it becomes -1.7e18, a time as far before the epoch as kNow is after it. The
    // other value, -1, is the last nanosecond before the epoch.
    for (auto before :
         {std::chrono::nanoseconds(-1), std::chrono::nanoseconds(-kNow * 1'000'000'000LL)}) {
        auto clock = clock_at(before);
        // No expiry helps when the clock is before the epoch, not even 0 or one far ahead. The
        // error names the clock and not the lease.
        for (std::uint64_t expires : {std::uint64_t{0}, std::uint64_t{1}, kNow + 10}) {
            auto checked = check_collaboration_expiry(expires, clock);
            ASSERT_FALSE(checked.ok());
            EXPECT_EQ(checked.error(), PresenceError::message(kPresenceClockBeforeEpochText));
        }
    }
    // The epoch itself is a time the clock can validate against.
    auto at_epoch = clock_at(std::chrono::nanoseconds(0));
    // At the epoch the current Unix second is 0, so an expiry of 5 lies inside the 31-second
    // window.
    EXPECT_TRUE(check_collaboration_expiry(5, at_epoch).ok());
}

RecordingAccess viewed_recording() {
    RecordingAccess access;
    access.recording.id = std::string(32, 'a');
    access.recording.stream_id = std::string(32, 'b');
    access.recording.epoch = 7;
    access.recording.first_offset = 100;
    access.recording.next_offset = 140;  // 40 records at most
    access.can_present = true;
    return access;
}

// Its expiry, kNow + 20, is inside the window and its filters are the defaults, which pass. With a
// clock at kNow, only the anchor can then make the reply fail.
Presenter presenter_with(std::optional<Anchor> anchor) {
    Presenter presenter;
    presenter.expires_unix_seconds = kNow + 20;
    presenter.anchor = std::move(anchor);
    return presenter;
}

TEST(PresenceReply, AnchorMustNameThisSourceAndParser) {
    const RecordingAccess access = viewed_recording();
    // Record 40 is the highest the byte range 100 to 140 allows, so the unchanged anchor already
    // tests the upper edge, and 41 is the first one refused.
    const Anchor good{access.recording.id, access.recording.stream_id, 7, "morvel-line-v1", 40};
    auto clock = clock_at(std::chrono::seconds(kNow));
    struct Case {
        const char* name;
        std::function<void(Anchor&)> change;
        bool passes;
    };
    const std::vector<Case> cases = {
        {"as sent", [](Anchor&) {}, true},
        {"first record", [](Anchor& a) { a.record_sequence = 1; }, true},
        {"parser suffix", [](Anchor& a) { a.parser_version = "morvel-line-v2"; }, false},
        {"parser case", [](Anchor& a) { a.parser_version = "Morvel-line-v1"; }, false},
        {"parser extra", [](Anchor& a) { a.parser_version = "morvel-line-v1 "; }, false},
        {"another recording", [](Anchor& a) { a.recording_id = std::string(32, 'c'); }, false},
        {"another stream", [](Anchor& a) { a.stream_id = std::string(32, 'c'); }, false},
        {"another epoch", [](Anchor& a) { a.epoch = 8; }, false},
        {"record 0", [](Anchor& a) { a.record_sequence = 0; }, false},
        {"one past the byte extent", [](Anchor& a) { a.record_sequence = 41; }, false},
    };
    for (const Case& c : cases) {
        // Each case changes a fresh copy of the good anchor, so one row's change cannot leak into
        // the next.
        Anchor anchor = good;
        c.change(anchor);
        auto checked = check_presence_reply(presenter_with(anchor), access, clock);
        EXPECT_EQ(checked.ok(), c.passes) << c.name;
        if (!checked.ok()) {
            EXPECT_EQ(checked.error(), PresenceError::message(kPresenceAnchorMismatchText))
                << c.name;
        }
    }
    // The anchor is optional, and a presenter without one passes.
    EXPECT_TRUE(check_presence_reply(presenter_with(std::nullopt), access, clock).ok());

    // A byte range that runs backwards leaves room for no record.
    RecordingAccess backwards = access;
    // With first_offset at 100 the range now has a negative length, so even record 1, the lowest
    // valid one, has to be refused.
    backwards.recording.next_offset = 50;
    Anchor first = good;
    first.record_sequence = 1;
    EXPECT_FALSE(check_presence_reply(presenter_with(first), backwards, clock).ok());

    // Expiry comes first, then the filters, then the anchor.
    Presenter stale = presenter_with(Anchor{});
    stale.expires_unix_seconds = kNow;
    EXPECT_EQ(check_presence_reply(stale, access, clock).error(),
              PresenceError::of(PresenceKind::LeaseEnded));
    Presenter noisy = presenter_with(Anchor{});
    noisy.filters.query = "\t";
    EXPECT_EQ(check_presence_reply(noisy, access, clock).error(),
              PresenceError::message(kPresenterFilterBoundText));
}

TEST(PresencePath, EachPieceIsOneSegment) {
    // The path is a list of segments and not a joined string, so the slash in "f/1" stays inside
    // its own segment and does not start a new one.
    EXPECT_EQ(build_presence_path("r1", {"presenter", "f/1", "renew"}),
              (ServicePath{"v1", "recordings", "r1", "presenter", "f/1", "renew"}));
    EXPECT_EQ(build_presence_path("r1"), (ServicePath{"v1", "recordings", "r1"}));
}

// A filtered snapshot of loaded rows with the given row ids; `positions` index into them.
SharedFilterResult snapshot_of(std::vector<std::uint64_t> ids, std::vector<std::uint64_t> positions,
                               PresenterFilterKey filter) {
    // Positions are not checked against the rows here. That lets a test pass an index past the
    // end, such as 9 with five rows.
    auto rows = std::make_shared<std::vector<SharedLogRecord>>();
    for (std::uint64_t id : ids) {
        rows->push_back(std::make_shared<const LogRecord>(build_log_record(id, "line")));
    }
    auto window = std::make_shared<LoadedWindowSnapshot>();
    window->rows = rows;
    window->row_count = ids.size();
    auto result = std::make_shared<LoadedFilterResult>();
    result->search_text = filter.search_text;
    result->levels = filter.levels;
    result->window = window;
    result->positions = std::make_shared<const std::vector<std::uint64_t>>(std::move(positions));
    return result;
}

TEST(PresenceLocate, AnswersInItsOrderOverTheFilteredRows) {
    const PresenterFilterKey filter{"boot", LogLevelSet{0x05}};
    // Rows of records 10 to 14 (0-based); shown: 14, 12, 12 again, an index past the rows.
    const SharedFilterResult snapshot = snapshot_of({10, 11, 12, 13, 14}, {4, 2, 2, 9}, filter);
    const PresenceViewLink link;
    // Runs the lookup directly on the calling thread with a fresh cancel flag that is not set. The
    // snapshot is shared, so results can be compared with it by pointer.
    const auto locate = [&](std::optional<std::uint64_t> sequence, PresenterFilterKey key) {
        return run_presence_operation(
            link, {PresenceOperation::Locate{sequence, std::move(key), snapshot}},
            make_cancel_flag());
    };
    // Returns the index of the outcome's alternative, or 99 when the answer is a bare error. 99
    // lies outside the enum below, so an error cannot pass for an outcome.
    const auto outcome = [](const PresenceAnswer& answer) -> std::size_t {
        const auto* reply = std::get_if<PresenceReply>(&answer);
        if (reply == nullptr) {
            return 99;
        }
        return std::get<PresenceReply::Located>(reply->value).outcome.value.index();
    };
    // These names stand for variant indices 0 to 4, so their order has to follow the alternatives
    // of the outcome's variant.
    enum { FiltersDiffer, NoLocation, NotLoaded, FilteredOut, Found };

    // Filters differ in letter case, or in the levels (bits beyond six do not count).
    EXPECT_EQ(outcome(locate(0, {"Boot", filter.levels})), FiltersDiffer);
    EXPECT_EQ(outcome(locate(13, {"boot", LogLevelSet{0x04}})), FiltersDiffer);
    // 0x45 is 0x05 plus bit 0x40, which lies beyond the six levels. The filters count as equal,
    // and the lookup goes on to the record.
    EXPECT_EQ(outcome(locate(12, {"boot", LogLevelSet{0x45}})), FilteredOut);
    EXPECT_EQ(outcome(locate(std::nullopt, filter)), NoLocation);
    EXPECT_EQ(std::get<PresenceError>(locate(0, filter)),
              PresenceError::message(kPresenceRecordSequenceUnsupportedText));
    EXPECT_EQ(outcome(locate(10, filter)), NotLoaded);    // record 9
    EXPECT_EQ(outcome(locate(12, filter)), FilteredOut);  // record 11: loaded, not shown
    EXPECT_EQ(outcome(locate(16, filter)), NotLoaded);    // record 15

    // Sequences count from 1 and row ids from 0, so 13 means row id 12, at row index 2. That index
    // stands at places 1 and 2 of the positions {4, 2, 2, 9}, and the first of them, 1, is
    // reported.
    const PresenceAnswer found = locate(13, filter);  // record 12, shown twice
    ASSERT_EQ(outcome(found), Found);
    const auto& hit = std::get<LocateOutcome::Found>(
        std::get<PresenceReply::Located>(std::get<PresenceReply>(found).value).outcome.value);
    EXPECT_EQ(hit.record_sequence, 13u);
    EXPECT_EQ(hit.position, 1u);
    EXPECT_EQ(hit.snapshot, snapshot);

    auto cancel = make_cancel_flag();
    // The same lookup has just succeeded, so only the flag set beforehand can turn its answer into
    // Cancelled.
    request_cancel(*cancel);
    EXPECT_EQ(std::get<PresenceError>(run_presence_operation(
                  link, {PresenceOperation::Locate{13, filter, snapshot}}, cancel)),
              PresenceError::service(ServiceError::of(ServiceError::Kind::Cancelled)));
}

TEST(PresenceWorker, StartsOneNamedThreadThatAnswersOnce) {
    // One row with id 0, shown at position 0, is enough for a lookup of sequence 1 to get a reply.
    // The worker can thus be tested with a default link and no service.
    const SharedFilterResult snapshot = snapshot_of({0}, {0}, {"", LogLevelSet::all()});
    const auto lookup = [&] {
        return PresenceOperation{PresenceOperation::Locate{1, {"", LogLevelSet::all()}, snapshot}};
    };
    auto link = std::make_shared<const PresenceViewLink>();

    auto worker = start_presence_worker(link, lookup());
    ASSERT_TRUE(worker.ok());
    EXPECT_EQ(worker.value().thread.name(), "morvel-presence");
    EXPECT_TRUE(same_presence_view_link(worker.value().link, link));
    // Links are the same only when they are the same object. A copy with equal contents does not
    // match.
    EXPECT_FALSE(same_presence_view_link(worker.value().link,
                                         std::make_shared<const PresenceViewLink>(*link)));
    PresenceAnswer answer;
    ASSERT_EQ(worker.value().reply.recv(answer), RecvStatus::Received);
    EXPECT_TRUE(std::holds_alternative<PresenceReply>(answer));
    // After its one answer the worker's sending end is gone, so a second receive reports
    // Disconnected and does not wait.
    EXPECT_EQ(worker.value().reply.recv(answer), RecvStatus::Disconnected);

    // No link, or no thread: refused, and nothing runs.
    EXPECT_EQ(start_presence_worker(nullptr, lookup()).error(),
              PresenceError::message(kPresenceViewExpiredText));
    platform::OsSeam no_threads;
    // Stands in for thread creation and fails. The caller gets WorkerStopped and not the text "no
    // threads".
    no_threads.spawn = [](std::string,
                          std::function<void()>) -> Result<WorkerHandle<void>, std::string> {
        return err(std::string("no threads"));
    };
    EXPECT_EQ(start_presence_worker(link, lookup(), no_threads).error(),
              PresenceError::service(ServiceError::of(ServiceError::Kind::WorkerStopped)));
}

}  // namespace
}  // namespace morvel
