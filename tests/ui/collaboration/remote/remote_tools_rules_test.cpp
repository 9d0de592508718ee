// The decisions of the remote window's tools: the toolbar's shown and enabled rules, the
// search field's reserve and floor, the filter command rule, the follow status and location
// texts, the inspector's heading, page header and paging, the recording collaboration
// section's states and buttons, and the UTC clock text.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "ui/collaboration/remote/loaded_records_search.hpp"
#include "ui/collaboration/remote/record_inspector.hpp"
#include "ui/collaboration/remote/recording_collaboration.hpp"
#include "ui/collaboration/remote/remote_toolbar.hpp"

namespace morvel::ui {
namespace {

// ---- Toolbar ------------------------------------------------------------------------------

ToolbarFacts open_view() {
    // Starts from a view whose permissions, connection and matches are all present, so a test case
    // needs to set only what it changes. The remaining facts keep the defaults of ToolbarFacts.
    ToolbarFacts f;
    f.can_view = f.can_download = f.download_connection = true;
    f.current_result_has_matches = true;
    return f;
}

// The two texts follow the incoming flag alone, while visibility follows verification and the
// enabled state follows the follow and lock flags. A paused view that is also following therefore
// still reads "Resume", though the button cannot be pressed.
TEST(RemoteToolbarRules, PauseIsHiddenOnceVerifiedAndDisabledWhileFollowingOrLocked) {
    struct Case {
        bool verified, following, locked, incoming;
        bool shown, enabled;
        std::string label, accessible;
    };
    const std::vector<Case> cases = {
        {false, false, false, true, true, true, "Pause", "Pause incoming records"},
        {false, false, false, false, true, true, "Resume", "Resume incoming records"},
        {false, true, false, false, true, false, "Resume", "Resume incoming records"},
        {false, false, true, true, true, false, "Pause", "Pause incoming records"},
        {true, false, false, true, false, true, "Pause", "Pause incoming records"},
    };
    for (const Case& c : cases) {
        ToolbarFacts f = open_view();
        f.final_extent_verified = c.verified;
        f.following = c.following;
        f.locked = c.locked;
        f.incoming_records_enabled = c.incoming;
        const ToolbarControls t = remote_toolbar_controls(f);
        EXPECT_EQ(t.pause_shown, c.shown) << c.label;
        // The enabled state means nothing for a hidden button, so it is compared for shown rows
        // only. The `true` in the verified row is a filler and sets no rule.
        if (c.shown) {
            EXPECT_EQ(t.pause_enabled, c.enabled) << c.label << c.following << c.locked;
        }
        // Both texts are checked even when the button is hidden: the verified row still expects
        // "Pause" because incoming records are on.
        EXPECT_EQ(t.pause_label, c.label);
        EXPECT_EQ(t.pause_accessible, c.accessible);
        // The other controls stay whatever the pause button does.
        EXPECT_TRUE(t.download_shown);
    }
}

// The rows fit one pattern. The button can act when a request already exists for the view, or when
// permission and connection are both present, and the lock overrides either. A live invitation
// stream hides the button when it could not act, whereas a recording leaves it visible but
// disabled. The label depends on the request alone.
TEST(RemoteToolbarRules, DownloadOverPermissionRequestStreamConnectionAndLock) {
    struct Case {
        bool can_download, connection, request, live_invitation, locked;
        bool shown, enabled;
        std::string label;
    };
    // The last row has neither permission nor connection on a live stream, yet the button is shown
    // and enabled, because the existing request is enough by itself. The row before it gets the
    // same result from permission plus connection with no request.
    const std::vector<Case> cases = {
        {true, true, false, false, false, true, true, "Download…"},
        {true, true, true, false, false, true, true, "Download details…"},
        {true, true, true, false, true, true, false, "Download details…"},
        // Without permission: shown for a recording, enabled only for an existing request.
        {false, true, false, false, false, true, false, "Download…"},
        {false, true, true, false, false, true, true, "Download details…"},
        // Without the download connection.
        {true, false, false, false, false, true, false, "Download…"},
        // A live stream from an invitation: hidden unless reachable or requested.
        {false, true, false, true, false, false, false, "Download…"},
        {true, false, false, true, false, false, false, "Download…"},
        {true, true, false, true, false, true, true, "Download…"},
        {false, false, true, true, false, true, true, "Download details…"},
    };
    for (const Case& c : cases) {
        ToolbarFacts f = open_view();
        f.can_download = c.can_download;
        f.download_connection = c.connection;
        f.download_request_for_view = c.request;
        f.live_stream_invitation = c.live_invitation;
        f.locked = c.locked;
        const ToolbarControls t = remote_toolbar_controls(f);
        // Several rows share a label, so the permission, connection and live flags are added to
        // the failure message to help tell them apart.
        const std::string where = c.label + " permission " + std::to_string(c.can_download) +
                                  " connection " + std::to_string(c.connection) + " live " +
                                  std::to_string(c.live_invitation);
        EXPECT_EQ(t.download_shown, c.shown) << where;
        EXPECT_EQ(t.download_enabled, c.enabled) << where;
        EXPECT_EQ(t.download_label, c.label) << where;
    }
}

// Each row changes at most one fact of the open view, so a differing column can be traced to that
// fact. The permission label appears when either the download or the view permission is missing. A
// running export, an empty result or the lock disables the export without that label, since
// permission is not the reason.
TEST(RemoteToolbarRules, MoreMenuItemsOverPermissionExportStateReadsAndLock) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table must not capture anything. A
        // capturing lambda would not convert to it.
        void (*change)(ToolbarFacts&);
        bool export_enabled, permission_label, read_next, close, search, collaborate;
    };
    // A pending read and the last page turn off only the reading of the next page; the export
    // stays available in both. The lock is the one row that also turns off closing, searching and
    // collaborating.
    const std::vector<Case> cases = {
        {"open", [](ToolbarFacts&) {}, true, false, true, true, true, true},
        {"no download permission", [](ToolbarFacts& f) { f.can_download = false; }, false, true,
         true, true, true, true},
        {"no view permission", [](ToolbarFacts& f) { f.can_view = false; }, false, true, true, true,
         true, true},
        {"export running", [](ToolbarFacts& f) { f.export_running = true; }, false, false, true,
         true, true, true},
        {"stale or empty result", [](ToolbarFacts& f) { f.current_result_has_matches = false; },
         false, false, true, true, true, true},
        {"read pending", [](ToolbarFacts& f) { f.read_pending = true; }, true, false, false, true,
         true, true},
        {"last page", [](ToolbarFacts& f) { f.last_page_reached = true; }, true, false, false, true,
         true, true},
        {"locked", [](ToolbarFacts& f) { f.locked = true; }, false, false, false, false, false,
         false},
    };
    for (const Case& c : cases) {
        // Built afresh for each row, so a change made by one row cannot leak into the next.
        ToolbarFacts f = open_view();
        c.change(f);
        const ToolbarControls t = remote_toolbar_controls(f);
        EXPECT_EQ(t.export_enabled, c.export_enabled) << c.what;
        EXPECT_EQ(t.export_permission_label, c.permission_label) << c.what;
        EXPECT_EQ(t.read_next_enabled, c.read_next) << c.what;
        EXPECT_EQ(t.close_enabled, c.close) << c.what;
        EXPECT_EQ(t.search_whole_enabled, c.search) << c.what;
        EXPECT_EQ(t.collaborate_enabled, c.collaborate) << c.what;
    }
    // The amber mark is checked on one set of facts before and after the presence error is set.
    // Nothing else differs between the two calls, so the error alone must cause the change.
    ToolbarFacts f = open_view();
    EXPECT_FALSE(remote_toolbar_controls(f).collaborate_amber);
    f.presence_error = true;
    EXPECT_TRUE(remote_toolbar_controls(f).collaborate_amber);
}

// ---- Loaded-record search -----------------------------------------------------------------

TEST(LoadedSearchRules, FieldWidthIsTheAvailableWidthLessTheReserveNeverBelow120) {
    struct Case {
        float available;
        bool wide, clear;
        float width;
    };
    // The reserve depends on both flags: 550 wide with the clear button, 500 wide without it, 135
    // narrow with it and 80 narrow without. So 900 - 550 gives 350 and 599 - 135 gives 464. At 600
    // the wide reserve would leave 50, which the floor raises to 120. The floor also covers sums
    // below zero, such as 10 - 80. The last row is wide with no width at all, so the flag is taken
    // as given and not worked out from the width.
    const std::vector<Case> cases = {
        {900, true, true, 350},   {900, true, false, 400}, {599, false, true, 464},
        {599, false, false, 519}, {600, true, true, 120},  {240, false, true, 120},
        {10, false, false, 120},  {0, true, false, 120},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(loaded_search_field_width(c.available, c.wide, c.clear), c.width)
            << c.available << " wide " << c.wide << " clear " << c.clear;
}

TEST(LoadedSearchRules, OneCommandForAChangedFilterNoneOtherwiseAndClearShownOffTheDefault) {
    // These two sets lie on either side of a partial choice: one has no level, the other has every
    // level but Info. They show that an empty set is a real filter value and is not treated as "no
    // filter".
    LogLevelSet none{0};
    LogLevelSet no_info = LogLevelSet::all();
    no_info.remove(LogLevel::Info);
    struct Case {
        std::string text_before;
        LogLevelSet before;
        std::string text;
        LogLevelSet levels;
        bool command;
    };
    // A command is expected when the text or the levels differ from what was there before.
    // Comparing with the default instead would go wrong in the last row, where a filter is active
    // but unchanged and no command may be sent. It would also miss the "Clear" row, whose new
    // values are the default.
    const std::vector<Case> cases = {
        {"", LogLevelSet::all(), "", LogLevelSet::all(), false},
        {"tim", LogLevelSet::all(), "time", LogLevelSet::all(), true},
        {"", LogLevelSet::all(), "", no_info, true},
        {"", no_info, "", none, true},
        // "Clear" from an unticked set and a text: one command for both changes.
        {"timeout", none, "", LogLevelSet::all(), true},
        {"timeout", no_info, "timeout", no_info, false},
    };
    for (const Case& c : cases) {
        const auto command = loaded_filter_change(7, c.text_before, c.before, c.text, c.levels);
        // A mismatch here ends the whole test, so the rows after it are not run. The branch below
        // then reads the command only in rows that have one.
        ASSERT_EQ(command.has_value(), c.command) << c.text_before << " -> " << c.text;
        if (command) {
            // The view id passes through unchanged. The command carries the complete new filter
            // and not just the part that changed: going from "tim" to "time" still sends the full
            // level set.
            EXPECT_EQ(command->view_id, 7u);
            EXPECT_EQ(command->filter.search_text, c.text);
            EXPECT_EQ(command->filter.levels, c.levels);
        }
    }
    // The default is an empty text together with all levels. Leaving it in either part is enough
    // to show the clear button, and an empty level set counts as leaving it.
    EXPECT_FALSE(clear_filter_shown("", LogLevelSet::all()));
    EXPECT_TRUE(clear_filter_shown("x", LogLevelSet::all()));
    EXPECT_TRUE(clear_filter_shown("", none));
    EXPECT_TRUE(clear_filter_shown("", no_info));
}

// One location feeds two texts that differ in detail. The status names the record only when it is
// loaded, while the line also names it when it is outside the loaded records or filtered out.
TEST(LoadedSearchRules, FollowStatusAndCollaborationLocationTextsByKind) {
    struct Case {
        PresenterLocation location;
        std::string status;
        std::string line;
    };
    using K = PresenterLocationKind;
    // Preparing and NotPublished have no record to name, so their 0 must not appear in either
    // text. The last row uses the largest unsigned 64-bit number: it has to be printed unsigned
    // and as it stands, because adding one would wrap to 0 and a signed conversion would print -1.
    const std::vector<Case> cases = {
        {{K::Preparing, 0},
         "Following presenter · Preparing presenter filter · Incoming paused",
         "Preparing the presenter's supported filter and location…"},
        {{K::NotPublished, 0},
         "Following presenter · Waiting for presenter location · Incoming paused",
         "The presenter has not published a record location"},
        {{K::OutsideLoaded, 812},
         "Following presenter · Location outside loaded records · Incoming paused",
         "Presenter location is outside loaded records · Record 812"},
        {{K::ExcludedByFilters, 9},
         "Following presenter · Location excluded by presenter filters · Incoming paused",
         "Presenter location is excluded by presenter filters · Record 9"},
        {{K::Loaded, 18446744073709551615ull},
         "Following presenter · Loaded record 18446744073709551615 · Incoming paused",
         "Presenter location: Loaded record 18446744073709551615"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(follow_status_text(c.location), c.status);
        EXPECT_EQ(presenter_location_line(c.location), c.line);
    }
}

TEST(LoadedSearchRules, PresenterLocationFromTheSessionsLastLocateOutcome) {
    PresenceSessionState presence;
    // With no presenter and no locate outcome set yet, the result is Preparing, not NotPublished.
    // Nothing has been learned about the presenter at this point, so the text must not claim that
    // no location was published.
    EXPECT_EQ(presenter_location(presence).kind, PresenterLocationKind::Preparing);
    presence.presenter = Presenter{};
    presence.presenter->anchor = Anchor{};
    // The anchor's record differs from the 17 in the Found row, so the checks can tell which
    // source a number came from.
    presence.presenter->anchor->record_sequence = 41;
    struct Case {
        LocateOutcome outcome;
        PresenterLocationKind kind;
        std::uint64_t record;
    };
    // When the record is not loaded or is filtered out, the number comes from the presenter's
    // anchor, 41. When it is found, the outcome supplies its own number, 17. The first two rows
    // expect 0 although the anchor still holds 41, so a known anchor must not show through in
    // those states.
    const std::vector<Case> cases = {
        {{LocateOutcome::FiltersDiffer{}}, PresenterLocationKind::Preparing, 0},
        {{LocateOutcome::NoLocation{}}, PresenterLocationKind::NotPublished, 0},
        {{LocateOutcome::NotLoaded{}}, PresenterLocationKind::OutsideLoaded, 41},
        {{LocateOutcome::FilteredOut{}}, PresenterLocationKind::ExcludedByFilters, 41},
        {{LocateOutcome::Found{17, 3, nullptr}}, PresenterLocationKind::Loaded, 17},
    };
    for (const Case& c : cases) {
        // Only the outcome is replaced from row to row; the presenter and its anchor stay in
        // place.
        presence.location_status = c.outcome;
        const PresenterLocation location = presenter_location(presence);
        EXPECT_EQ(location.kind, c.kind);
        EXPECT_EQ(location.location_record, c.record);
    }
}

// ---- Record inspector ---------------------------------------------------------------------

TEST(RecordInspectorRules, HeadingNumbersFromOneAndLeavesARecordWithoutSequenceUnnumbered) {
    // The argument counts from zero and the heading from one, so 811 reads as 812. Callers must
    // pass the raw sequence and must not add one themselves.
    EXPECT_EQ(inspector_heading(0), "Loaded record 1 · Line time unknown");
    EXPECT_EQ(inspector_heading(811), "Loaded record 812 · Line time unknown");
    // This is the highest sequence that can still be numbered: adding one gives exactly the
    // largest 64-bit value. The next value up is the mark for a missing sequence, so it has to be
    // tested for before the addition.
    EXPECT_EQ(inspector_heading(std::numeric_limits<std::uint64_t>::max() - 1),
              "Loaded record 18446744073709551615 · Line time unknown");
    // No sequence: no number, and no overflow into 0.
    EXPECT_EQ(inspector_heading(std::numeric_limits<std::uint64_t>::max()),
              "Loaded record · Line time unknown");
}

TEST(RecordInspectorRules, PageHeaderAndPagingAtTheEndsAndWhileBusy) {
    InspectionPage page;
    // The index counts from zero and the header from one, so 2 is shown as page 3. The level
    // appears as a three-letter code, and the time text is placed after "Time:" as given.
    page.page_index = 2;
    page.page_count = 9;
    page.first_raw_page = 2;
    page.is_raw_page = true;
    page.level = LogLevel::Warn;
    page.time_text = "unknown";
    EXPECT_EQ(inspector_page_header_text(page), "Raw record · Page 3 of 9 · WRN · Time: unknown");
    // The leading word changes with the raw flag, and first_raw_page is left at 2 for this second
    // header.
    page.is_raw_page = false;
    page.page_index = 0;
    page.level = LogLevel::Log;
    EXPECT_EQ(inspector_page_header_text(page), "Message · Page 1 of 9 · LOG · Time: unknown");

    struct Case {
        std::uint64_t index, count;
        bool busy;
        bool view, previous, next;
    };
    // Previous needs an index above zero and next needs a page after the current one, while the
    // view switch depends only on not being busy. The {0, 0} row guards the unsigned arithmetic:
    // `count - 1` on a count of zero would wrap to a huge number and wrongly enable next.
    const std::vector<Case> cases = {
        {0, 1, false, true, false, false}, {0, 3, false, true, false, true},
        {1, 3, false, true, true, true},   {2, 3, false, true, true, false},
        {1, 3, true, false, false, false}, {0, 0, false, true, false, false},
    };
    for (const Case& c : cases) {
        const InspectorControls controls = inspector_controls(c.index, c.count, c.busy);
        EXPECT_EQ(controls.view_switch_enabled, c.view) << c.index << "/" << c.count;
        EXPECT_EQ(controls.previous_enabled, c.previous) << c.index << "/" << c.count;
        EXPECT_EQ(controls.next_enabled, c.next) << c.index << "/" << c.count;
    }
    // The body gets the height less 180, held between 80 and 520. So 500 gives 320, 100 would go
    // negative and is raised to 80, and 2000 would give 1820 and is cut to 520.
    EXPECT_FLOAT_EQ(inspector_body_max_height(100), 80);
    EXPECT_FLOAT_EQ(inspector_body_max_height(500), 320);
    EXPECT_FLOAT_EQ(inspector_body_max_height(2000), 520);
}

// The choice compares the body height each rectangle would allow, not the raw rectangle heights.
// The lower rectangle does not have to match the whole area: 422 against 520 is still kept, while
// 312 against 520 is not.
TEST(RecordInspectorRules, ARectangleBelowALowSummaryLineGivesWayToTheWholeFreeArea) {
    struct Case {
        float below_top, free_top, bottom;
        bool below;  // the rectangle below the summary line is kept
    };
    // The figures in the row notes are body heights. In the first row 792 - 190 is 602, and less
    // 180 that is 422. In the last row 400 - 200 leaves 20 after the same deduction, which the
    // minimum raises to 80.
    for (const Case& c : {
             Case{190, 72, 792, true},    // a tall screen: 422 points below the line
             Case{300, 72, 792, false},   // 312 below, against 520
             Case{408, 72, 712, false},   // a low line on a short screen: 124 against 460
             Case{300, 250, 712, false},  // 232 against 282
             Case{100, 100, 500, true},   // the whole area gives no more
             Case{200, 100, 400, false},  // 80 against 120
         }) {
        // Both rectangles share their sides and bottom edge, so the top edge alone tells which one
        // was chosen.
        const ScreenRect below{0, c.below_top, 900, c.bottom};
        const ScreenRect whole{0, c.free_top, 900, c.bottom};
        const ScreenRect chosen = inspector_dialog_rect(below, whole);
        EXPECT_FLOAT_EQ(chosen.min_y, c.below ? c.below_top : c.free_top)
            << c.below_top << " " << c.free_top << " " << c.bottom;
    }
}

TEST(RecordInspectorRules, APageOfAnotherRecordIsNotShown) {
    auto record = std::make_shared<const LogRecord>(3, kUnknownTimestamp, LogLevel::Info,
                                                    std::nullopt, "a", "a");
    // Equal to the first record in every value, but a separate object. A comparison by sequence or
    // by content would accept the wrong page here, so the match has to be on the identity of the
    // record.
    auto other = std::make_shared<const LogRecord>(3, kUnknownTimestamp, LogLevel::Info,
                                                   std::nullopt, "a", "a");
    auto page = std::make_shared<InspectionPage>();
    page->record = record;
    const InspectedRecord target{nullptr, record};
    // A matching page comes back as the same shared object. A page for another record and an
    // absent page both give null, so the caller has one case to handle when there is nothing to
    // show.
    EXPECT_EQ(inspection_page_for(target, page), page);
    EXPECT_EQ(inspection_page_for(InspectedRecord{nullptr, other}, page), nullptr);
    EXPECT_EQ(inspection_page_for(target, nullptr), nullptr);
}

// ---- Recording collaboration ----------------------------------------------------------------

TEST(RecordingCollaborationRules, UtcClockTextAndItsBounds) {
    struct Case {
        std::uint64_t seconds;
        std::string text;
    };
    // Whole days are dropped and only the time within the day is kept: 32703 is 9 hours, 5 minutes
    // and 3 seconds, and 1765000000 leaves 20800 seconds, or 05:46:40. The upper bound is an exact
    // multiple of 86400, so the last accepted second reads 23:59:59. The two negative numbers
    // become huge when made unsigned and fall beyond that same bound.
    const std::vector<Case> cases = {
        {0, "00:00:00 UTC"},
        {32703, "09:05:03 UTC"},
        {86399, "23:59:59 UTC"},
        {1'765'000'000, "05:46:40 UTC"},
        {185'480'451'503'999ull, "23:59:59 UTC"},
        {185'480'451'504'000ull, "Unknown"},
        {static_cast<std::uint64_t>(-1), "Unknown"},  // -1 as a signed number
        {static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::min()), "Unknown"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_utc_clock(c.seconds), c.text) << c.seconds;
}

// Each case compares the full set of buttons and the closing note, so a change to one rule that
// disturbs another button shows up as well.
TEST(RecordingCollaborationRules, SectionStatesAndButtons) {
    struct Case {
        const char* what;
        CollaborationFacts facts;
        CollaborationButtons want;
        std::optional<std::string> note;
    };
    // The last two parameters default to the usual situation, permission to present and no failed
    // attempt, so only the rows about those facts spell them out.
    auto facts = [](bool joined, bool presenting, bool presenter, bool following, bool quiet,
                    bool can_present = true, bool failed = false) {
        CollaborationFacts f;
        f.joined = joined;
        f.presenting = presenting;
        f.presenter = presenter;
        f.following = following;
        f.quiet = quiet;
        f.can_present = can_present;
        f.failed_presentation = failed;
        return f;
    };
    // The flags are positional and all of one type, so a swapped pair would still compile. Keep
    // the order in step with the assignments below when adding a button.
    auto buttons = [](bool join, bool start_shown, bool start, bool permission, bool follow_shown,
                      bool follow, bool leave_follow, bool updating,
                      const char* start_label = kStartPresentingButton) {
        CollaborationButtons b;
        b.join_enabled = join;
        b.start_shown = start_shown;
        b.start_enabled = start;
        b.permission_label = permission;
        b.follow_shown = follow_shown;
        b.follow_enabled = follow;
        b.leave_follow_shown = leave_follow;
        b.updating = updating;
        b.start_label = start_label;
        return b;
    };
    const std::string joined_note = "Closing keeps you joined";
    const std::string presenting_note = "Closing keeps you joined and presenting";
    // Joining, starting and following all need a quiet session, and a session that is not quiet
    // shows as updating. A busy session disables a button but does not hide it. Starting stays
    // possible while someone else presents, but not while following. When presenting oneself, the
    // follow button remains visible but disabled. The note is absent until the user has joined,
    // because closing then has nothing to keep.
    const std::vector<Case> cases = {
        {"not joined", facts(false, false, false, false, true),
         buttons(true, false, false, false, false, false, false, false), std::nullopt},
        {"not joined, busy", facts(false, false, false, false, false),
         buttons(false, false, false, false, false, false, false, true), std::nullopt},
        {"joined", facts(true, false, false, false, true),
         buttons(false, true, true, false, false, false, false, false), joined_note},
        {"joined without permission", facts(true, false, false, false, true, false),
         buttons(false, true, false, true, false, false, false, false), joined_note},
        {"joined after a failed attempt", facts(true, false, false, false, true, true, true),
         buttons(false, true, true, false, false, false, false, false, kRetryPresentingButton),
         joined_note},
        {"joined, someone presents", facts(true, false, true, false, true),
         buttons(false, true, true, false, true, true, false, false), joined_note},
        {"joined, someone presents, busy", facts(true, false, true, false, false),
         buttons(false, true, false, false, true, false, false, true), joined_note},
        {"presenting", facts(true, true, true, false, true),
         buttons(false, false, false, false, true, false, false, false), presenting_note},
        {"following", facts(true, false, true, true, true),
         buttons(false, true, false, false, false, false, true, false), joined_note},
    };
    for (const Case& c : cases) {
        const CollaborationButtons b = collaboration_buttons(c.facts);
        EXPECT_EQ(b.join_enabled, c.want.join_enabled) << c.what;
        EXPECT_EQ(b.start_shown, c.want.start_shown) << c.what;
        EXPECT_EQ(b.start_enabled, c.want.start_enabled) << c.what;
        // The labels are C strings, so their characters are compared; a plain equality check would
        // compare addresses.
        EXPECT_STREQ(b.start_label, c.want.start_label) << c.what;
        EXPECT_EQ(b.permission_label, c.want.permission_label) << c.what;
        EXPECT_EQ(b.follow_shown, c.want.follow_shown) << c.what;
        EXPECT_EQ(b.follow_enabled, c.want.follow_enabled) << c.what;
        EXPECT_EQ(b.leave_follow_shown, c.want.leave_follow_shown) << c.what;
        EXPECT_EQ(b.updating, c.want.updating) << c.what;
        EXPECT_EQ(collaboration_close_note(c.facts), c.note) << c.what;
    }
    // The middle result is 102 less than 400 - 100. The same sum would give 598 for the first call
    // and a negative height for the last, so the results are held at 520 and 20.
    EXPECT_FLOAT_EQ(collaboration_scroll_height(800, 100), 520);
    EXPECT_FLOAT_EQ(collaboration_scroll_height(400, 100), 198);
    EXPECT_FLOAT_EQ(collaboration_scroll_height(150, 100), 20);
}

TEST(RecordingCollaborationRules, FactsFromTheSessionAndThePersonalViewReadNow) {
    PresenceSessionState presence;
    // A default session is neither joined nor busy; these two checks fix the starting point for
    // the changes below.
    EXPECT_FALSE(collaboration_facts(presence).joined);
    EXPECT_TRUE(collaboration_facts(presence).quiet);
    // Holding a lease is what makes the session count as joined, as no other field is set to say
    // so.
    presence.lease = Lease{"l", "p", 10};
    // A refused attempt keeps no acquisition to retry with; the button still offers a retry.
    presence.presentation_failed = true;
    // A pending leave makes the session busy but does not undo the join: until it completes, the
    // lease is still held and the facts still say joined.
    presence.leave_pending = true;
    CollaborationFacts f = collaboration_facts(presence);
    EXPECT_TRUE(f.joined);
    EXPECT_TRUE(f.failed_presentation);
    EXPECT_FALSE(f.quiet);
    // Cleared first, so that the pending stop alone has to account for the session not being
    // quiet.
    presence.leave_pending = false;
    presence.stop_presenting_pending = true;
    EXPECT_FALSE(collaboration_facts(presence).quiet);
    // The failure flag is still set at this point. A current presentation outranks it, so an old
    // failure does not offer a retry to someone who is already presenting.
    presence.presentation = Presenter{};
    EXPECT_FALSE(collaboration_facts(presence).failed_presentation);

    CollaborationViewState state;
    // The personal location has no separate selection to draw on here: the record at the top of
    // the visible area becomes its selection. The search text, levels and incoming flag carry over
    // with their values unchanged.
    state.top_visible_record = 120;
    state.loaded_search_text = "timeout";
    state.loaded_search_levels = LogLevelSet{0x03};
    state.incoming_records_enabled = false;
    const PersonalLocation place = personal_view(state);
    EXPECT_EQ(place.selection, 120u);
    EXPECT_EQ(place.search_text, "timeout");
    EXPECT_EQ(place.levels, LogLevelSet{0x03});
    EXPECT_FALSE(place.incoming_records_enabled);
}

}  // namespace
}  // namespace morvel::ui
