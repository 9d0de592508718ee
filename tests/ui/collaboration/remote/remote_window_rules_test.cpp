// The remote recording window's decisions: the subtitle and summary texts, the status lines
// and their order, the export line, validity and the view state of a serial, the lock, the
// page-read pacing on a stepped clock, the row texts, the provenance lines and the pace of the
// provenance section's opening.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/collaboration/remote/remote_provenance.hpp"
#include "ui/collaboration/remote/remote_record_list.hpp"
#include "ui/collaboration/remote/remote_recording_window.hpp"
#include "ui/collaboration/remote/remote_window_fixture.hpp"
#include "ui/collaboration/remote/remote_window_rules.hpp"

namespace morvel::ui {
namespace {

using namespace std::chrono_literals;

// A sender fixes the wording on its own: state and completion no longer change the text once one
// is present. The colour is decided separately, with a false completion giving amber in each of
// its three rows, sender or not. Otherwise a sender gives teal and no sender gives grey.
TEST(RemoteWindowRules, SubtitleTextAndColourByStateCompletionAndStream) {
    struct Case {
        std::string state;
        // Three values matter here: true, false and absent. Absent reads "Completion unknown" when
        // sealed, while an open recording shows that wording whatever value is given, because its
        // end is not settled yet.
        std::optional<bool> final_clean;
        std::optional<std::string> sender;
        std::string text;
        LineColour colour;
    };
    // The last row's sender contains a brace pair and a percent sign. Both must reach the text
    // unchanged, so a name must not be run through a formatter as a pattern.
    const std::vector<Case> cases = {
        {"sealed", true, {}, "Capture ended cleanly · Read-only", LineColour::Grey},
        {"sealed", false, {}, "Interrupted capture · Read-only", LineColour::Amber},
        {"sealed", {}, {}, "Completion unknown · Read-only", LineColour::Grey},
        {"open", {}, {}, "Open recording · Completion unknown · Read-only", LineColour::Grey},
        {"open", true, {}, "Open recording · Completion unknown · Read-only", LineColour::Grey},
        // Amber whenever the capture is reported interrupted, whatever the state.
        {"open", false, {}, "Open recording · Completion unknown · Read-only", LineColour::Amber},
        {"open", {}, "Ana", "Live stream from Ana · Read-only", LineColour::Teal},
        {"sealed", true, "Ana", "Live stream from Ana · Read-only", LineColour::Teal},
        {"open", false, "Ana", "Live stream from Ana · Read-only", LineColour::Amber},
        {"open", {}, "{name} 100%", "Live stream from {name} 100% · Read-only", LineColour::Teal},
    };
    for (const Case& c : cases) {
        const Subtitle subtitle = remote_subtitle(c.state, c.final_clean, c.sender);
        EXPECT_EQ(subtitle.text, c.text) << c.state;
        EXPECT_EQ(subtitle.colour, c.colour) << c.text;
    }
}

// The line is built from left to right: the count, "Filter unavailable" where it applies, the
// window and time wording, the omitted rows, then the paused note. Each case changes few facts, so
// a moved or missing part shows up as a whole-string mismatch.
TEST(RemoteWindowRules, SummaryLineFirstPartAndSuffixesInOrder) {
    // Taking out a single level is enough to count as filtering. With the search text still empty,
    // the line changes from "40 loaded" to "12 matches / 40 loaded".
    LogLevelSet no_debug = LogLevelSet::all();
    no_debug.remove(LogLevel::Debug);
    // Builds the facts for one case from a shared baseline and lets the case alter only what it is
    // about. The baseline has a current result, no search text and the level set a new
    // SummaryFacts starts with.
    auto facts = [](auto change) {
        SummaryFacts f;
        f.current_result = true;
        f.matches = 12;
        // The result's count (40) and the loaded count (41) differ on purpose of the check: a
        // current result must report 40, while the texts without one must report 41. Equal numbers
        // would hide a mix-up.
        f.result_loaded = 40;
        f.loaded_record_count = 41;
        change(f);
        return f;
    };
    struct Case {
        SummaryFacts facts;
        std::string line;
    };
    const std::vector<Case> cases = {
        {facts([](SummaryFacts&) {}), "40 loaded · Loaded window · Line times unknown"},
        {facts([](SummaryFacts& f) { f.search_text_empty = false; }),
         "12 matches / 40 loaded · Loaded window · Line times unknown"},
        {facts([&](SummaryFacts& f) { f.levels = no_debug; }),
         "12 matches / 40 loaded · Loaded window · Line times unknown"},
        {facts([](SummaryFacts& f) { f.current_result = false; }),
         "41 loaded · Filter unavailable · Loaded window · Line times unknown"},
        {facts([](SummaryFacts& f) {
             f.current_result = false;
             f.filter_job_active = true;
         }),
         "Filtering 41 loaded records… · Loaded window · Line times unknown"},
        // A running job does not hide a current result.
        {facts([](SummaryFacts& f) { f.filter_job_active = true; }),
         "40 loaded · Loaded window · Line times unknown"},
        {facts([](SummaryFacts& f) { f.live_stream = true; }), "40 loaded · Sender receive time"},
        {facts([](SummaryFacts& f) {
             // Evicted rows and paused input together pin the order of the two suffixes: the
             // omitted rows come first, then "Incoming paused".
             f.evicted_row_count = 7;
             f.incoming_records_enabled = false;
         }),
         "40 loaded · Loaded window · Line times unknown · 7 older rows omitted · Incoming "
         "paused"},
        // Paused incoming is not mentioned while a presenter is followed.
        {facts([](SummaryFacts& f) {
             f.incoming_records_enabled = false;
             f.following = true;
         }),
         "40 loaded · Loaded window · Line times unknown"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(remote_summary_line(c.facts), c.line);
}

// A result is current only if serial, text and levels all match what it was made for. Each false
// case departs in one of them, and the text comparison is exact: a capital letter or a trailing
// space is enough to make the result stale.
TEST(RemoteWindowRules, FilterResultCountsAsCurrentOnlyForThisSerialTextAndLevels) {
    // The 9 is the serial the result is checked against below, which is why asking with 8 fails.
    remote_window_test::RemoteWindowFixture f(5, 9);
    f.investigation.filter.search_text = "heart";
    // Must follow the assignment of the search text, since the result is judged by the text it was
    // made with.
    f.refilter();
    // A borrowed pointer: the investigation holds the result. Another refilter before the last
    // check could replace that result and leave this pointer dangling.
    const LoadedFilterResult* result = f.investigation.filter_result.get();
    LogLevelSet fewer = LogLevelSet::all();
    fewer.remove(LogLevel::Log);
    EXPECT_TRUE(filter_result_current(result, 9, "heart", LogLevelSet::all()));
    EXPECT_FALSE(filter_result_current(result, 8, "heart", LogLevelSet::all()));
    EXPECT_FALSE(filter_result_current(result, 9, "Heart", LogLevelSet::all()));
    EXPECT_FALSE(filter_result_current(result, 9, "heart ", LogLevelSet::all()));
    EXPECT_FALSE(filter_result_current(result, 9, "heart", fewer));
    EXPECT_FALSE(filter_result_current(nullptr, 9, "heart", LogLevelSet::all()));
}

// Flattens lines to strings so that one vector comparison checks both content and order. Three row
// kinds become a tag in angle brackets instead of their text. Spinner, download and small-text
// rows look alike here, so a test that cares about those kinds has to check the row itself. The
// export and provenance tests use this helper as well.
std::vector<std::string> texts(const std::vector<StatusLine>& lines) {
    std::vector<std::string> out;
    for (const StatusLine& line : lines)
        out.push_back(line.row == StatusRow::Export                  ? "<export>"
                      : line.row == StatusRow::PresenterFilterStatus ? "<presenter filter>"
                      : line.row == StatusRow::ReadPlace             ? "<read place>"
                                                                     : line.text);
    return out;
}

// The first half raises many conditions at once to fix the order of nine lines. The table then
// starts from default facts and raises a few at a time, to show which condition yields, replaces
// or suppresses a line.
TEST(RemoteWindowRules, StatusLinesComeInTheirOrderEachUnderItsCondition) {
    // Neither live_stream nor following is set in this group, because each would take lines out: a
    // live stream drops the download grant and loading lines, and following replaces the
    // presenting caption.
    StatusFacts all;
    all.page_read_failed = true;
    all.filter_failed = true;
    // Decides the second half of the filter failure line: "Previous results" with a current
    // result, "No results available" without one.
    all.current_result = true;
    // Has to be set to false explicitly. Default facts give no lines at all, so the grant counts
    // as present unless it is taken away.
    all.can_download = false;
    all.read_active = true;
    // Any loaded record turns "Loading records…" into "Loading more records…".
    all.loaded_record_count = 3;
    all.download_running = true;
    // With the two byte counts set the line reads "512 / 2048 B". A running download without them
    // reads "Preparing download…" in the table below.
    all.download_received = 512;
    all.download_total = 2048;
    all.download_cleanup_failed = true;
    all.export_status = true;
    all.presence_failed = true;
    all.presenting = true;
    const auto lines = remote_status_lines(all);
    EXPECT_EQ(texts(lines), (std::vector<std::string>{
                                "Could not load more records · Retry from More",
                                "Filter update failed · Previous results",
                                "Download not permitted",
                                "Loading more records…",
                                "Downloading · 512 / 2048 B",
                                "Download cleanup needs attention",
                                "<export>",
                                "Collaboration update failed · Open Collaborate",
                                "Presenting · Publish a location from a record menu",
                            }));
    // The helper drops colours and most row kinds, so a sample of both is checked by index. The
    // indexes follow the order asserted just above.
    EXPECT_EQ(lines[0].colour, LineColour::Red);
    EXPECT_EQ(lines[2].row, StatusRow::SmallText);
    EXPECT_EQ(lines[2].colour, LineColour::Grey);
    EXPECT_EQ(lines[3].row, StatusRow::Spinner);
    EXPECT_EQ(lines[4].row, StatusRow::Download);
    EXPECT_EQ(lines[5].colour, LineColour::Amber);
    EXPECT_EQ(lines.back().row, StatusRow::SmallText);

    struct Case {
        StatusFacts facts;
        std::vector<std::string> lines;
    };
    // Gives each case fresh facts, so nothing carries over from one row of the table to the next.
    auto with = [](auto change) {
        StatusFacts f;
        change(f);
        return f;
    };
    const std::vector<Case> cases = {
        {with([](StatusFacts&) {}), {}},
        {with([](StatusFacts& f) { f.filter_failed = true; }),
         {"Filter update failed · No results available"}},
        {with([](StatusFacts& f) {
             f.filter_job_active = true;
             f.current_result = true;
         }),
         {"Updating filter · Previous results"}},
        // A live stream says nothing of a running filter, the download grant or loading.
        {with([](StatusFacts& f) {
             f.live_stream = true;
             f.filter_job_active = true;
             f.current_result = true;
             f.can_download = false;
             f.read_active = true;
         }),
         {}},
        {with([](StatusFacts& f) { f.read_active = true; }), {"Loading records…"}},
        // Between the window's own reads the loading row keeps its place, empty.
        {with([](StatusFacts& f) { f.reads_by_itself = true; }), {"<read place>"}},
        {with([](StatusFacts& f) {
             f.reads_by_itself = true;
             f.read_active = true;
             f.loaded_record_count = 2;
         }),
         {"Loading more records…"}},
        {with([](StatusFacts& f) {
             // Without the live stream these facts would give two reserved places, as the next
             // case shows. The live stream removes both.
             f.reads_by_itself = true;
             f.live_stream = true;
             f.current_result = true;
         }),
         {}},
        // Under a result, the filter line keeps its place too: each read that adds records
        // filters them again.
        {with([](StatusFacts& f) {
             f.reads_by_itself = true;
             f.current_result = true;
         }),
         {"<read place>", "<read place>"}},
        {with([](StatusFacts& f) {
             // Two lines again, as in the case before: when the filter and the read are both
             // running, their texts take the two reserved places one for one, so the number of
             // lines stays the same.
             f.reads_by_itself = true;
             f.current_result = true;
             f.filter_job_active = true;
             f.read_active = true;
             f.loaded_record_count = 2;
         }),
         {"Updating filter · Previous results", "Loading more records…"}},
        {with([](StatusFacts& f) {
             // For another recording's download the line gives no byte counts and no "Preparing
             // download…", only that one is running.
             f.download_running = true;
             f.download_of_other_recording = true;
         }),
         {"Another download is running"}},
        {with([](StatusFacts& f) { f.download_running = true; }), {"Preparing download…"}},
        {with([](StatusFacts& f) { f.last_download = DownloadEnd::Saved; }),
         {"Verified snapshot saved"}},
        {with([](StatusFacts& f) { f.last_download = DownloadEnd::Failed; }),
         {"Download incomplete · Open download details"}},
        {with([](StatusFacts& f) { f.collaboration_ended_notice = "The presenter left."; }),
         {"The presenter left."}},
        // Following: the presenter filter status replaces the presenting caption and notice.
        {with([](StatusFacts& f) {
             f.following = true;
             f.presenting = true;
             f.collaboration_ended_notice = "The presenter left.";
         }),
         {"<presenter filter>"}},
        // A lost lease (or another failure that ended the collaboration) is said once, by the
        // notice it left.
        {with([](StatusFacts& f) {
             f.presence_failed = true;
             f.presence_failure_left_notice = true;
             f.collaboration_ended_notice =
                 "Collaboration lease ended · Join explicitly to "
                 "reconnect";
         }),
         {"Collaboration lease ended · Join explicitly to reconnect"}},
        // A failure of its own beside an older notice says both.
        {with([](StatusFacts& f) {
             f.presence_failed = true;
             f.collaboration_ended_notice = "Follow stopped · Presenter changed or ended";
         }),
         {"Collaboration update failed · Open Collaborate",
          "Follow stopped · Presenter changed or ended"}},
        // Where the notice is not shown (presenting, following), the failure line stands.
        {with([](StatusFacts& f) {
             f.presence_failed = true;
             f.presence_failure_left_notice = true;
             f.presenting = true;
             f.collaboration_ended_notice =
                 "Presentation expired · Present or follow again "
                 "explicitly";
         }),
         {"Collaboration update failed · Open Collaborate",
          "Presenting · Publish a location from a record menu"}},
        {with([](StatusFacts& f) {
             f.presence_failed = true;
             f.presence_failure_left_notice = true;
             f.following = true;
         }),
         {"Collaboration update failed · Open Collaborate", "<presenter filter>"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(texts(remote_status_lines(c.facts)), c.lines);
}

// Spinner and cancel button appear together, and only while the export is still running. Once the
// phase is Saved or Failed both are gone and just the outcome texts remain.
TEST(RemoteWindowRules, ExportLineByPhase) {
    struct Case {
        ExportFacts facts;
        bool spinner;
        std::vector<std::string> texts;
        bool cancel;
    };
    // Default facts stand for a running export whose amounts are not known yet, so the first case
    // needs no change to give "Exporting…".
    auto with = [](auto change) {
        ExportFacts f;
        change(f);
        return f;
    };
    const std::vector<Case> cases = {
        {with([](ExportFacts&) {}), true, {"Exporting…"}, true},
        {with([](ExportFacts& f) {
             // A known total switches the running text from "Exporting…" to the count, here 250 of
             // 1000. The spinner and the cancel button stay.
             f.prepared = 250;
             f.total = 1000;
         }),
         true,
         {"250 / 1000 records prepared"},
         true},
        {with([](ExportFacts& f) {
             f.phase = ExportPhase::Saved;
             f.records_written = 77;
         }),
         false,
         {"Export saved · 77 records"},
         false},
        {with([](ExportFacts& f) {
             f.phase = ExportPhase::Saved;
             f.records_written = 77;
             // A failed cleanup does not turn a saved export into a failure. It adds a second line
             // below the success text.
             f.cleanup_failed = true;
         }),
         false,
         {"Export saved · 77 records", "Export cleanup needs attention"},
         false},
        {with([](ExportFacts& f) { f.phase = ExportPhase::Failed; }),
         false,
         {"Export failed · See details"},
         false},
        {with([](ExportFacts& f) {
             // A cancelled export ends in the Failed phase too. Only the flag changes the wording
             // from "failed" to "cancelled".
             f.phase = ExportPhase::Failed;
             f.cancelled = true;
         }),
         false,
         {"Export cancelled · See details"},
         false},
    };
    for (const Case& c : cases) {
        const ExportLine line = export_status_line(c.facts);
        EXPECT_EQ(line.spinner, c.spinner);
        EXPECT_EQ(texts(line.texts), c.texts);
        EXPECT_EQ(line.cancel_button, c.cancel);
    }
}

// ---- Validity, the serial's view state and the lock --------------------------------------

RemoteViewStateFacts open_view(std::uint64_t serial) {
    // The facts of a valid, unlocked view, from which tests take away one condition at a time. The
    // serial is the caller's, because whether it equals the one stored in the state decides
    // between a reset and keeping the state.
    RemoteViewStateFacts facts;
    facts.view_open = true;
    facts.record_source = true;
    facts.can_view = true;
    facts.view_serial = serial;
    // Text and levels differ from those in busy_state ("panic" and 0x03 against "old" and 0x01),
    // so a test can tell a filter taken from the investigation from one that was left alone.
    facts.current_filter_text = "panic";
    facts.current_filter_levels = LogLevelSet{0x03};
    // Without this flag the review target is cleared even when the serial has not changed, which
    // would spoil the checks that expect it to survive.
    facts.download_target_same_source = true;
    return facts;
}

// A view state with every remote-view value of serial 4 set.
CollaborationViewState busy_state() {
    CollaborationViewState state;
    // Tests play this 4 against the serial in the facts: 4 again means the same view, 5 means a
    // new one.
    state.view_state_serial = 4;
    state.loaded_search_text = "old";
    state.loaded_search_levels = LogLevelSet{0x01};
    state.last_read_request_at = platform::MonotonicTime(5s);
    // The last member is the view serial the target was made under, matching the state's serial 4.
    state.download_review_target = DownloadReviewTarget{"r", std::nullopt, std::nullopt, 4};
    state.whole_recording_search_query = "words";
    state.inspected_record = InspectedRecord{};
    state.frozen_export_selection = std::make_shared<const LoadedFilterResult>();
    state.export_details_open = true;
    state.collaboration_panel_open = true;
    state.top_visible_record = 12;
    // Stands outside the group that belongs to a view. It shows that a reset clears that group and
    // does not replace the whole state.
    state.account_message = "kept";
    return state;
}

TEST(RemoteWindowRules, AViewThatIsGoneResetsTheViewGroupOnly) {
    // Three ways for a view to be gone: default facts, no record source, and no permission to
    // view. Any one of them must be enough.
    for (auto facts : {RemoteViewStateFacts{},
                       [] {
                           // Serial 4 equals the one in busy_state, so the reset can only come
                           // from the missing condition and not from a change of serial.
                           auto f = open_view(4);
                           f.record_source = false;
                           return f;
                       }(),
                       [] {
                           auto f = open_view(4);
                           f.can_view = false;
                           return f;
                       }()}) {
        // Built anew for each set of facts, since the call changes the state in place.
        CollaborationViewState state = busy_state();
        const PreparedViewState prepared = prepare_remote_view_state(state, facts);
        EXPECT_FALSE(prepared.valid);
        // The stored serial goes as well, so nothing is left for a later view to be matched
        // against.
        EXPECT_FALSE(state.view_state_serial);
        EXPECT_TRUE(state.loaded_search_text.empty());
        EXPECT_FALSE(state.inspected_record);
        EXPECT_FALSE(state.frozen_export_selection);
        EXPECT_FALSE(state.download_review_target);
        EXPECT_EQ(state.account_message, "kept");
    }
}

// Three calls on one state: from serial 4 to 5 everything of the old view is reset, 5 again keeps
// what was changed in between, and 5 with a target of another source clears that target alone.
TEST(RemoteWindowRules, ANewSerialResetsOnceAndTakesTheInvestigationFilter) {
    CollaborationViewState state = busy_state();
    PreparedViewState prepared = prepare_remote_view_state(state, open_view(5));
    EXPECT_TRUE(prepared.valid);
    EXPECT_TRUE(prepared.new_serial);
    EXPECT_EQ(state.view_state_serial, 5u);
    // The reset does not leave the filter empty: text and levels are filled from the facts'
    // current filter.
    EXPECT_EQ(state.loaded_search_text, "panic");
    EXPECT_EQ(state.loaded_search_levels, LogLevelSet{0x03});
    // With no last request the new view is not held back by the pacing of the old one, so its
    // first read can go at once.
    EXPECT_FALSE(state.last_read_request_at);
    EXPECT_FALSE(state.download_review_target);
    EXPECT_FALSE(state.inspected_record);
    EXPECT_FALSE(state.whole_recording_search_query);
    EXPECT_FALSE(state.top_visible_record);

    // The same serial again: what the operator changed since stays.
    state.loaded_search_text = "typed";
    // Put back after the reset above, so that the second call has something it could wrongly
    // clear.
    state.last_read_request_at = platform::MonotonicTime(9s);
    state.download_review_target = DownloadReviewTarget{"r", std::nullopt, std::nullopt, 5};
    prepared = prepare_remote_view_state(state, open_view(5));
    EXPECT_FALSE(prepared.new_serial);
    EXPECT_EQ(state.loaded_search_text, "typed");
    EXPECT_TRUE(state.last_read_request_at);
    EXPECT_TRUE(state.download_review_target);

    // A target of another source is cleared.
    auto other = open_view(5);
    // The serial is still 5, so this flag is the only reason for the call to touch the target.
    other.download_target_same_source = false;
    prepare_remote_view_state(state, other);
    EXPECT_FALSE(state.download_review_target);
}

// A lock is not a lost view. The state stays valid and keeps its filter and read time, while the
// windows and panels opened over it are closed.
TEST(RemoteWindowRules, TheLockClosesEveryToolWindowWithoutTouchingTheFilter) {
    CollaborationViewState state = busy_state();
    // Brings the stored serial in line with the facts. Left at 4, the call would see a new serial,
    // and that reset would clear most of these fields and load "panic" as the filter, so the test
    // would prove nothing about the lock.
    state.view_state_serial = 5;
    auto facts = open_view(5);
    facts.locked = true;
    EXPECT_TRUE(prepare_remote_view_state(state, facts).valid);
    EXPECT_FALSE(state.inspected_record);
    EXPECT_FALSE(state.frozen_export_selection);
    EXPECT_FALSE(state.export_details_open);
    EXPECT_FALSE(state.download_review_target);
    EXPECT_FALSE(state.collaboration_panel_open);
    EXPECT_FALSE(state.whole_recording_search_query);
    // Still "old" and not the facts' "panic", which shows that no new-serial reset took place.
    EXPECT_EQ(state.loaded_search_text, "old");
    EXPECT_EQ(state.last_read_request_at, platform::MonotonicTime(5s));
}

// The first case matches in full and each of the others departs in one member. Optional texts are
// compared as optionals, so absent equals only absent.
TEST(RemoteWindowRules, SameSourceNeedsSerialRecordingAndBothTexts) {
    // The serial comes first in a source but last in a target. Keep that in mind when adding rows
    // to the table.
    const RemoteViewSource source{7, "rec", std::nullopt, "levels=1"};
    struct Case {
        DownloadReviewTarget target;
        bool same;
    };
    const std::vector<Case> cases = {
        {{"rec", std::nullopt, "levels=1", 7}, true},
        {{"rec", std::nullopt, "levels=1", 8}, false},
        {{"other", std::nullopt, "levels=1", 7}, false},
        {{"rec", "", "levels=1", 7}, false},  // present but empty is not absent
        {{"rec", std::nullopt, std::nullopt, 7}, false},
        {{"rec", std::nullopt, "levels=2", 7}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_same_remote_view_source(c.target, source), c.same);
}

// ---- Page reads ---------------------------------------------------------------------------

TEST(RemoteWindowRules, EveryConditionOfTheAutomaticReadStopsIt) {
    // Setting the clock is enough to make the facts ready: by default nothing blocks and no
    // earlier request is recorded.
    PageReadFacts ready;
    ready.now = platform::MonotonicTime(10s);
    // An assertion that stops the test, because if the baseline were not ready, each expected
    // refusal below would pass without its blocker having done anything.
    ASSERT_TRUE(should_read_next_page(ready));
    // The lambdas capture nothing, so they convert to plain function pointers and the table can
    // hold them next to their names.
    const std::vector<std::pair<const char*, void (*)(PageReadFacts&)>> blockers = {
        {"locked", [](PageReadFacts& f) { f.locked = true; }},
        {"paused", [](PageReadFacts& f) { f.incoming_records_enabled = false; }},
        {"following", [](PageReadFacts& f) { f.following = true; }},
        {"verified", [](PageReadFacts& f) { f.final_extent_verified = true; }},
        {"queued", [](PageReadFacts& f) { f.read_queued = true; }},
        {"in flight", [](PageReadFacts& f) { f.read_in_flight = true; }},
        {"failed", [](PageReadFacts& f) { f.last_read_failed = true; }},
        {"frame holds one", [](PageReadFacts& f) { f.frame_holds_read_or_close = true; }},
        {"too recent", [](PageReadFacts& f) { f.last_read_request_at = f.now - 999ms; }},
    };
    for (const auto& [name, block] : blockers) {
        // A fresh copy for each blocker, so that one condition at a time is tested and none add
        // up.
        PageReadFacts facts = ready;
        block(facts);
        EXPECT_FALSE(should_read_next_page(facts)) << name;
        // A live stream that has not caught up is held by all but the last.
        facts.live_stream = true;
        // Only the one-second pacing is waived for a stream that is behind. The name goes through
        // a string view because comparing two character pointers would compare addresses, not
        // letters.
        EXPECT_EQ(should_read_next_page(facts), std::string_view(name) == "too recent") << name;
    }
    PageReadFacts second_old = ready;
    // The limit is inclusive: a request exactly 1 s old allows the next read, while the 999 ms of
    // the table above does not.
    second_old.last_read_request_at = ready.now - 1s;
    EXPECT_TRUE(should_read_next_page(second_old));
    second_old.live_stream = true;
    // Once caught up, a live stream is paced like a recording, so 500 ms after the last request it
    // has to wait.
    second_old.caught_up = true;
    second_old.last_read_request_at = ready.now - 500ms;
    EXPECT_FALSE(should_read_next_page(second_old));
}

// A window at rest is woken when the next read falls due, and only for the one-second pacing:
// whatever else holds the read is ended by a worker's answer or by the operator.
TEST(RemoteWindowRules, TheNextAutomaticReadWakesTheWindowWhenItFallsDue) {
    // The baseline is held by the pacing alone. The last request was 300 ms ago, which leaves 1000
    // - 300 = 700 ms to wait.
    PageReadFacts recent;
    recent.now = platform::MonotonicTime(10s);
    recent.last_read_request_at = recent.now - 300ms;
    struct Case {
        const char* name;
        void (*change)(PageReadFacts&);
        // Absent means no timed wake is needed, either because the read can go in this frame
        // already or because something other than time holds it.
        std::optional<std::chrono::nanoseconds> wake;
    };
    const std::vector<Case> cases = {
        {"read 300 ms ago", [](PageReadFacts&) {}, 700ms},
        {"read 999 ms ago", [](PageReadFacts& f) { f.last_read_request_at = f.now - 999ms; }, 1ms},
        {"caught-up stream", [](PageReadFacts& f) { f.live_stream = f.caught_up = true; }, 700ms},
        {"due now", [](PageReadFacts& f) { f.last_read_request_at = f.now - 1s; }, std::nullopt},
        {"never read", [](PageReadFacts& f) { f.last_read_request_at.reset(); }, std::nullopt},
        {"stream behind", [](PageReadFacts& f) { f.live_stream = true; }, std::nullopt},
        {"locked", [](PageReadFacts& f) { f.locked = true; }, std::nullopt},
        {"paused", [](PageReadFacts& f) { f.incoming_records_enabled = false; }, std::nullopt},
        {"following", [](PageReadFacts& f) { f.following = true; }, std::nullopt},
        {"verified", [](PageReadFacts& f) { f.final_extent_verified = true; }, std::nullopt},
        {"queued", [](PageReadFacts& f) { f.read_queued = true; }, std::nullopt},
        {"in flight", [](PageReadFacts& f) { f.read_in_flight = true; }, std::nullopt},
        {"failed", [](PageReadFacts& f) { f.last_read_failed = true; }, std::nullopt},
        {"frame holds one", [](PageReadFacts& f) { f.frame_holds_read_or_close = true; },
         std::nullopt},
    };
    for (const Case& c : cases) {
        PageReadFacts facts = recent;
        c.change(facts);
        EXPECT_EQ(next_page_read_in(facts), c.wake) << c.name;
        // At the wake the read is due.
        if (c.wake) {
            // Ties the two functions together: moving the clock on by the returned wait, for
            // instance 300 + 700 ms, must land on the inclusive limit. A wait that came out too
            // short would wake the window with nothing to do.
            facts.now += *c.wake;
            EXPECT_TRUE(should_read_next_page(facts)) << c.name;
        }
    }
}

// The window's pacing over 10 seconds at 20 frames per second: each read takes `read_frames`
// frames; the counts per whole second and the reads in flight at once.
struct Pacing {
    // Counted in fixed seconds from the start, not over a sliding window.
    int max_per_second = 0;
    int total = 0;
    int max_in_flight = 0;
};
// Plays the window's frame loop on a made-up clock: 200 frames of 50 ms make 10 seconds. Each
// frame first advances the running read, then asks the rule, and starts a new read if allowed. No
// real time passes, so the counts are exact.
Pacing run_reads(bool live_stream, bool caught_up, int read_frames) {
    // Frames 0 to 199 divided by 20 give the indexes 0 to 9. The eleventh entry is spare and stays
    // zero, which does not affect the maximum.
    std::vector<int> per_second(11, 0);
    // Empty at first, so the first frame reads without waiting.
    std::optional<platform::MonotonicTime> last;
    int in_flight_frames = 0;
    Pacing pacing;
    const platform::MonotonicTime start(100s);
    for (int frame = 0; frame < 200; ++frame) {
        const platform::MonotonicTime now = start + frame * 50ms;
        // Counting down before the rule is asked sets the rhythm. A read of 2 frames started in
        // frame 0 is still in flight in frame 1 and finished in frame 2, where the next one may
        // start.
        if (in_flight_frames > 0)
            --in_flight_frames;
        PageReadFacts facts;
        facts.live_stream = live_stream;
        facts.caught_up = caught_up;
        facts.read_in_flight = in_flight_frames > 0;
        facts.last_read_request_at = last;
        facts.now = now;
        if (should_read_next_page(facts)) {
            last = now;
            ++pacing.total;
            ++per_second[static_cast<std::size_t>(frame / 20)];
            // The countdown should be 0 whenever a read starts, which gives 1. A read begun while
            // another still had frames left would give 2 or more and so reveal the overlap.
            pacing.max_in_flight = std::max(pacing.max_in_flight, in_flight_frames + 1);
            in_flight_frames = read_frames;
        }
    }
    for (int count : per_second)
        pacing.max_per_second = std::max(pacing.max_per_second, count);
    return pacing;
}

TEST(RemoteWindowRules, ReadsArePacedPerWholeSecondExceptALiveStreamCatchingUp) {
    // Reads fall at 0 s, 1 s and so on up to 9 s, since 20 frames of 50 ms are exactly one second.
    // That makes ten reads, one in each second.
    const Pacing recording = run_reads(false, false, 2);
    EXPECT_EQ(recording.max_per_second, 1);
    EXPECT_EQ(recording.total, 10);
    EXPECT_EQ(recording.max_in_flight, 1);

    const Pacing caught_up_stream = run_reads(true, true, 2);
    EXPECT_EQ(caught_up_stream.max_per_second, 1);

    // Behind: the next read in the first frame after the previous one finished.
    const Pacing behind = run_reads(true, false, 2);
    // A read takes two frames and the next one starts as soon as it is done, so 200 frames hold
    // 100 reads.
    EXPECT_EQ(behind.total, 100);
    EXPECT_EQ(behind.max_in_flight, 1);
}

// ---- List area ----------------------------------------------------------------------------

TEST(RemoteWindowRules, AWatchedStreamsLoadingTabShowsASpinnerUntilARecordIsListed) {
    struct Case {
        const char* name;
        bool live;
        bool loading;
        // Absent and zero differ: absent means no filter result to go by yet, zero means a result
        // over no records. A loading stream says "Loading records…" for the first and "Waiting for
        // incoming logs…" for the second.
        std::optional<std::uint64_t> loaded;  // absent: no current filter result
        std::uint64_t matches;
        std::optional<ListAreaLine> line;
    };
    // The spinner needs a live stream that is loading and has no loaded records. Once records are
    // loaded but none match, the filter is what empties the list, so the line says so without a
    // spinner.
    const Case cases[] = {
        {"stream loading, nothing filtered yet", true, true, std::nullopt, 0,
         ListAreaLine{"Loading records…", true}},
        {"stream idle, nothing filtered yet", true, false, std::nullopt, 0, std::nullopt},
        {"recording loading: its status row says so", false, true, std::nullopt, 0, std::nullopt},
        {"stream loading, empty", true, true, 0u, 0,
         ListAreaLine{"Waiting for incoming logs…", true}},
        {"stream idle, empty", true, false, 0u, 0,
         ListAreaLine{"Waiting for incoming logs…", false}},
        {"stream loading, records listed", true, true, 5u, 2, std::nullopt},
        {"stream loading, none matches", true, true, 5u, 0,
         ListAreaLine{"No loaded records match", false}},
        {"recording loading, empty", false, true, 0u, 0, ListAreaLine{"No records loaded", false}},
    };
    for (const Case& c : cases) {
        // Adds the row's name to a failure, as the compared lines alone would not tell which case
        // broke.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(list_area_line(c.live, c.loading, true, c.loaded, c.matches), c.line);
    }
}

TEST(RemoteWindowRules, ListAreaMessageAndPresenterAnchor) {
    // "Waiting for incoming logs…" needs both flags. With either one false an empty list reads "No
    // records loaded", and with records loaded but no matches the text is about the filter.
    EXPECT_EQ(list_area_message(true, true, 0, 0), "Waiting for incoming logs…");
    EXPECT_EQ(list_area_message(true, false, 0, 0), "No records loaded");
    EXPECT_EQ(list_area_message(false, true, 0, 0), "No records loaded");
    EXPECT_EQ(list_area_message(false, true, 5, 0), "No loaded records match");
    EXPECT_EQ(list_area_message(false, true, 5, 2), std::nullopt);

    // The offset is the row index times the 30-point row height, here 17 * 30 = 510. The last
    // argument is the anchor already scrolled to: equal to the second argument, it stops the list
    // from being pulled back again.
    EXPECT_EQ(presenter_anchor_scroll(true, 3, 17, std::nullopt), 17 * 30.0f);
    EXPECT_EQ(presenter_anchor_scroll(true, 3, 17, 3u), std::nullopt);  // scrolled once
    // Row 0 gives an offset of 0, which is a real scroll to the top and not the same as no scroll.
    EXPECT_EQ(presenter_anchor_scroll(true, 4, 0, 3u), 0.0f);
    EXPECT_EQ(presenter_anchor_scroll(false, 4, 17, 3u), std::nullopt);  // another result

    EXPECT_TRUE(list_sticks_to_bottom(true, false));
    EXPECT_FALSE(list_sticks_to_bottom(true, true));
    EXPECT_FALSE(list_sticks_to_bottom(false, false));
}

// The list's height is whole rows of 30 points, the gap of 4 below the last left out.
TEST(RemoteWindowRules, TheListIsWholeRowsHigh) {
    // Height is rows * 30 - 4, so 13 rows take 386 and 14 take 416. At 445 a fifteenth row would
    // need 446, so 14 remain. At 70 two rows would give 56, which is under the 64-point minimum,
    // so the room is used as it is.
    const struct {
        float available;
        float height;
    } cases[] = {
        {400.0f, 386.0f},                   // 13 rows; 14 would need 416
        {416.0f, 416.0f},                   // 14 rows exactly
        {445.0f, 416.0f}, {100.0f, 86.0f},  // 3 rows
        {70.0f, 70.0f},                     // 2 rows are below 64 points: the room as it is
        {30.0f, 64.0f},                     // never below 64
    };
    // Exact comparison of floats works here because the heights are small whole numbers, which a
    // float holds without rounding.
    for (const auto& c : cases)
        EXPECT_EQ(record_list_height(c.available, 30.0f, 4.0f), c.height) << c.available;
}

// ---- Rows ---------------------------------------------------------------------------------

// Sets TZ for the test's life.
class PinnedZone {
  public:
    // Changes the environment of the whole process, so no other thread may use local time or the
    // environment while an instance lives.
    explicit PinnedZone(const char* zone) {
        // The old value is copied into a string before setenv runs, since the pointer from getenv
        // may no longer be valid after the variable is changed.
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        setenv("TZ", zone, 1);
        // Makes the C library take up the new TZ value now, without relying on a later time
        // function to do so.
        tzset();
    }
    // Puts back what was there before, so tests that run later in the same process do not inherit
    // the pinned zone. A variable that was not set is removed again, not left as an empty string.
    ~PinnedZone() {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    // Absent means TZ was not set at all, which is different from being set to an empty value.
    std::optional<std::string> old_;
};

TEST(RemoteRecordRows, NumberAndTimeTexts) {
    // Sequences count from 0 and row numbers from 1, so 41 is shown as 42. The marker for a
    // missing sequence gives no number instead of wrapping round to one.
    EXPECT_EQ(remote_row_number(0), 1u);
    EXPECT_EQ(remote_row_number(41), 42u);
    EXPECT_EQ(remote_row_number(kNoRecordSequence), std::nullopt);

    // A POSIX rule rather than a zone name, so the test does not depend on an installed zone
    // database. The sign is reversed in this notation: CET-1 is one hour ahead of UTC. The object
    // needs a name so that it lives through the checks below.
    const PinnedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // 2024-01-15 12:00:00.123 UTC (winter, +1) and 2024-07-15 12:00:00.456 UTC (summer, +2).
    const std::int64_t winter = 1705320000123000;
    const std::int64_t summer = 1721044800456000;
    struct Case {
        bool live;
        std::optional<std::int64_t> micros;
        TimestampFormat format;
        std::optional<std::string> text;
    };
    // Adding 1000 µs moves .456 to .457. Zero is a valid time but -1 is not. The upper limit comes
    // from multiplying by 1000: 9'223'372'036'854'775 µs still fits a signed 64-bit nanosecond
    // count, one more does not. The last row shows that a recording has no line time even when a
    // value is present.
    const std::vector<Case> cases = {
        {true, winter, TimestampFormat::LocalTimeMillis, "13:00:00.123"},
        {true, summer, TimestampFormat::LocalTimeMillis, "14:00:00.456"},
        {true, summer + 1000, TimestampFormat::UtcDateTime, "2024-07-15 12:00:00.457Z"},
        {true, 0, TimestampFormat::UtcDateTime, "1970-01-01 00:00:00.000Z"},
        {true, -1, TimestampFormat::UtcDateTime, std::nullopt},
        // The service's microseconds up to the last one the clock's nanoseconds hold; past
        // it (2262-04-11) the time is unknown.
        {true, 9'223'372'036'854'775, TimestampFormat::UtcDateTime, "2262-04-11 23:47:16.854Z"},
        {true, 9'223'372'036'854'776, TimestampFormat::UtcDateTime, std::nullopt},
        {true, 9'223'372'036'854'776, TimestampFormat::LocalTimeMillis, std::nullopt},
        {true, std::numeric_limits<std::int64_t>::max(), TimestampFormat::UtcDateTime,
         std::nullopt},
        {true, std::nullopt, TimestampFormat::LocalTimeMillis, std::nullopt},
        {false, winter, TimestampFormat::LocalTimeMillis, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(remote_row_time(c.live, c.micros, c.format), c.text);
}

TEST(RemoteRecordRows, ReceiveTimesFollowTheRowsAndTopRecordTheFirstVisibleRow) {
    // Kept non-const because the test overwrites one receive time and then refilters with a
    // predicate.
    remote_window_test::RemoteWindowFixture f(6, 9, 100);
    const RemoteViewSnapshot& view = f.view().snapshot;
    EXPECT_EQ(record_receive_micros(view, *view.rows[2]), 1'700'000'000'102'000);
    // A record that is not among the view's rows must give no time, not that of some neighbouring
    // row.
    const LogRecord stranger(99, kUnknownTimestamp, LogLevel::Log, std::nullopt, "x", "x");
    EXPECT_EQ(record_receive_micros(view, stranger), std::nullopt);
    // An unsigned time past the signed range reads as negative: no time.
    f.view().snapshot.row_times[0] = ~std::uint64_t{0};
    // All bits set becomes -1 as a signed number, which the time text refuses just like the -1 row
    // in the test above. The view is a reference into the fixture, so it sees the changed time.
    EXPECT_EQ(remote_row_time(true, record_receive_micros(view, *view.rows[0]),
                              TimestampFormat::UtcDateTime),
              std::nullopt);

    // Leaves only Info records in the result, so that a place in the result need not equal a place
    // in the window and the lookup through the positions is really exercised.
    f.refilter([](const LogRecord& r) { return r.level == LogLevel::Info; });
    const LoadedFilterResult& result = *f.investigation.filter_result;
    // Stops the test if there are too few matches, because the lines below read the first position
    // and ask for a range of two rows.
    ASSERT_GE(result.match_count, 2u);
    // The range counts rows of the filtered result, with the end left out. Result row 0 leads
    // through its position to a window row, and that row's id is the sequence expected.
    EXPECT_EQ(first_visible_sequence(result, 0, 2),
              result.window->rows->at((*result.positions)[0])->id);
    EXPECT_EQ(first_visible_sequence(result, 1, 1), std::nullopt);  // no row in view
    // A range that starts right after the last match yields nothing, even though its end lies
    // further on. Positions past the end must not be read.
    EXPECT_EQ(first_visible_sequence(result, result.match_count, result.match_count + 3),
              std::nullopt);
    // The same limit for a single row: the index equal to the match count is one too far and gives
    // a null pointer, which callers have to check for.
    EXPECT_EQ(remote_row_record(result, result.match_count), nullptr);

    // Enabled only when the first argument is true and the second false. Either one alone can rule
    // publishing out.
    EXPECT_TRUE(publish_location_enabled(true, false));
    EXPECT_FALSE(publish_location_enabled(true, true));
    EXPECT_FALSE(publish_location_enabled(false, false));
}

// ---- Provenance ---------------------------------------------------------------------------

TEST(RemoteProvenance, LinesInOrderWithFailuresFirst) {
    ProvenanceFacts facts;
    // Braces and a percent sign again: the title must be shown as it is and never treated as a
    // format pattern.
    facts.title = "Rig {4} 100%";
    facts.recording_id = "rec-1";
    facts.stream_id = "str-2";
    facts.epoch = 3;
    facts.received_upload_ordinal = 4;
    facts.committed_ordinal = 9;
    // First and last offset are equal here, and the range is still written out in full as
    // 100..100.
    facts.first_loaded_offset = 100;
    facts.last_loaded_offset = 100;
    facts.evicted_row_count = 0;
    const std::vector<std::string> plain = {
        "Rig {4} 100%",
        "Recording rec-1",
        "Stream str-2 · Epoch 3",
        "Received upload ordinal 4 / 9 committed",
        "Loaded raw range 100..100 · 0 older display rows evicted",
        "Only verified committed chunks enter this display. Final extent verification is "
        "pending; an empty live page does not end the source.",
        "Clean completion is producer-reported. Raw block receipt times are not original line "
        "times.",
    };
    EXPECT_EQ(texts(recording_provenance_texts(facts)), plain);

    // Failures are placed right after the title, ahead of the identifiers. The page-read error
    // stands as it is, while the filter error gets a prefix that says what failed. With neither
    // set, no gap is left in their place.
    facts.page_read_error = "The service is unavailable.";
    facts.filter_error = "The loaded-record search is too long.";
    // Swaps the sentence about pending verification for the one about the verified extent. The
    // number of lines does not change.
    facts.final_extent_verified = true;
    facts.last_loaded_offset = 4196;
    facts.evicted_row_count = 12;
    const auto lines = recording_provenance_texts(facts);
    EXPECT_EQ(texts(lines),
              (std::vector<std::string>{
                  "Rig {4} 100%",
                  "The service is unavailable.",
                  "Loaded-record filter failed: The loaded-record search is too long.",
                  "Recording rec-1",
                  "Stream str-2 · Epoch 3",
                  "Received upload ordinal 4 / 9 committed",
                  "Loaded raw range 100..4196 · 12 older display rows evicted",
                  "The full sealed extent and SHA-256 were verified. Its final "
                  "unterminated fragment is included.",
                  "Clean completion is producer-reported. Raw block receipt "
                  "times are not original line times.",
              }));
    // Only the two failure lines are red. The line after them is checked for the default colour,
    // so the red must not run on.
    EXPECT_EQ(lines[1].colour, LineColour::Red);
    EXPECT_EQ(lines[2].colour, LineColour::Red);
    EXPECT_EQ(lines[3].colour, LineColour::Default);
}

TEST(RemoteProvenance, BeforeAnyRecordTheRangeShowsTheFirstOffsetTwice) {
    remote_window_test::RemoteWindowFixture f(0);
    // With both loaded offsets absent and the cursor at 0, the range below still reads 100..100,
    // so its number comes from none of these three fields.
    f.view().snapshot.loaded_first_offset.reset();
    f.view().snapshot.loaded_next_offset.reset();
    f.view().snapshot.cursor = 0;
    // The errors go in as typed values and come out as the sentences checked below, so this test
    // covers the conversion as well as the placing of the lines.
    const ProvenanceFacts facts = remote_provenance_facts(
        f.view(), ServiceError::http_status(503),
        InvestigationError::message("The loaded investigation window exceeds its record bound."));
    const auto lines = texts(recording_provenance_texts(facts));
    EXPECT_EQ(lines[1], "The collaboration service returned HTTP 503.");
    EXPECT_EQ(lines[2],
              "Loaded-record filter failed: The loaded investigation window exceeds its "
              "record bound.");
    // Index 6, because the two failure lines push the range down from index 4, where it stands
    // without them.
    EXPECT_EQ(lines[6], "Loaded raw range 100..100 · 0 older display rows evicted");
}

// The section's progress after a frame's time, opening and closing at the pace of the whole
// animation, and the eased share of its height.
TEST(RemoteProvenance, ProgressFollowsTheElapsedTimeAndTheHeightIsEased) {
    // Most elapsed times are written as shares of the whole duration, so the expected values hold
    // if the duration is changed. The case with a fixed 5 seconds needs a duration no longer than
    // that.
    constexpr float kWhole = kProvenanceAnimationSeconds;
    struct Case {
        const char* name;
        float progress;
        bool open;
        float elapsed;
        float expected;
    };
    // Progress moves by elapsed / whole, up when opening and down when closing, and stops at 0 and
    // 1. So 0.25 + 0.5 gives 0.75, and 0.5 - 0.1 gives 0.4 after a reversal, which goes on from
    // where the move stood. A negative time must not move it backwards.
    const std::vector<Case> cases = {
        {"opening from closed, a quarter of the time", 0.0f, true, kWhole / 4.0f, 0.25f},
        {"opening, half the time more", 0.25f, true, kWhole / 2.0f, 0.75f},
        {"opening, past the end", 0.75f, true, kWhole, 1.0f},
        {"open stays open", 1.0f, true, 1.0f / 60.0f, 1.0f},
        {"closing from open, a quarter", 1.0f, false, kWhole / 4.0f, 0.75f},
        {"closing, past the start", 0.1f, false, kWhole, 0.0f},
        {"closed stays closed", 0.0f, false, 1.0f / 60.0f, 0.0f},
        {"reversed halfway", 0.5f, false, kWhole / 10.0f, 0.4f},
        {"no time", 0.3f, true, 0.0f, 0.3f},
        {"negative time counts as none", 0.3f, true, -1.0f, 0.3f},
        {"a long pause ends the move", 0.0f, true, 5.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A small tolerance is needed because dividing and adding floats does not give decimal
        // fractions exactly.
        EXPECT_NEAR(provenance_progress(c.progress, c.open, c.elapsed), c.expected, 1e-5f);
    }

    // (progress, share): eased at both ends, clamped outside 0..1.
    const std::vector<std::pair<float, float>> shares = {
        {0.0f, 0.0f}, {0.25f, 0.15625f}, {0.5f, 0.5f}, {0.75f, 0.84375f},
        {1.0f, 1.0f}, {-0.5f, 0.0f},     {1.5f, 1.0f},
    };
    // The expected shares fit 3p² - 2p³: for p = 0.25 that is 0.1875 - 0.03125 = 0.15625. Shares
    // for p and 1 - p add up to 1, as 0.15625 and 0.84375 do, so opening and closing look alike.
    for (const auto& [progress, share] : shares)
        EXPECT_NEAR(provenance_height_share(progress), share, 1e-6f) << progress;
}

}  // namespace
}  // namespace morvel::ui
