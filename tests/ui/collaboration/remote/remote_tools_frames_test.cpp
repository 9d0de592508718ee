// The remote window's tools drawn in the program's frames over an open view built in memory:
// the toolbar's buttons and More menu, the loaded-record search row and the follow status
// row, the record inspector and the recording collaboration window, and their screenshots.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/authentication/account_messages.hpp"
#include "ui/collaboration/remote/loaded_records_search.hpp"
#include "ui/collaboration/remote/menu_clicks.hpp"
#include "ui/collaboration/remote/record_inspector.hpp"
#include "ui/collaboration/remote/recording_collaboration.hpp"
#include "ui/collaboration/remote/remote_page.hpp"
#include "ui/collaboration/remote/remote_recording_window.hpp"
#include "ui/collaboration/remote/remote_tool_rules.hpp"
#include "ui/collaboration/remote/remote_toolbar.hpp"
#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/accessibility.hpp"
#include "ui/widgets/limited_text_field.hpp"

namespace morvel::ui::testing {
namespace {

using namespace std::chrono_literals;
namespace cmd = collaboration_command;

// The two ids differ in their last eight characters, which is the part the window prints:
// kTeammate appears as "Member · 89abcdef". Changing its tail breaks the checks that look for that
// label.
constexpr char kOwnPrincipal[] = "aaaaaaaaaaaaaaaaaaaaaaaa11111111";
constexpr char kTeammate[] = "0123456789abcdef0123456789abcdef";

// The tool controls carry nothing out themselves. A click changes the page's view state or queues
// a command, so the tests read `view` for the first kind and take the gathered commands for the
// second. Nothing here answers those commands; a test plays the application's part by writing into
// `fixture` before it draws again.
struct ToolsPage : RemotePage {
    explicit ToolsPage(std::uint64_t records = 40) : RemotePage(records) {
        fixture.downloads.credentials = make_shared_access_token("token").value();
        // This matches the principal of the user's own lease in the tests that join, which is how
        // the window can tell "You" from a member in the participants list.
        labels.own_principal_id = kOwnPrincipal;
        // The callback holds `this`, so a page has to stay where it was built: a copy or a moved
        // page would still append its commands to the lists of the first one.
        after_frame = [this](const RemoteWindowActions& actions) {
            remote_view.insert(remote_view.end(), actions.remote_view.begin(),
                               actions.remote_view.end());
            presence.insert(presence.end(), actions.presence.begin(), actions.presence.end());
        };
    }

    // Gathered across frames, because a test often draws more frames between the click and the
    // check, and a command is handed out only in the frame that queued it.
    std::vector<RemoteViewCommand> remote_view;  // every frame's, in order
    std::vector<PresenceCommand> presence;

    // Gives the commands of type C in the order they were queued, then empties the whole list,
    // those of other types included. A test that expects two kinds from the same clicks can't take
    // them one after the other.
    template <class C>
    std::vector<C> taken() {
        std::vector<C> found;
        for (RemoteViewCommand& c : remote_view)
            if (auto* x = std::get_if<C>(&c))
                found.push_back(*x);
        // The matches were copied out above, so clearing the list leaves the returned values
        // whole.
        remote_view.clear();
        return found;
    }
    // Works as `taken` does, emptying everything, but the variant sits in the command's `value`
    // member rather than being the command itself.
    template <class C>
    std::vector<C> taken_presence() {
        std::vector<C> found;
        for (PresenceCommand& c : presence)
            if (auto* x = std::get_if<C>(&c.value))
                found.push_back(*x);
        presence.clear();
        return found;
    }
};

// Joined, with the teammate presenting and both listed.
void join_with_teammate_presenting(PresenceSessionState& presence) {
    // The own lease is held twice, here and in the participants below, with the same id and
    // expiry. Both entries count: the window then reads "Joined · 2 current participants".
    presence.lease = Lease{"lease-own", kOwnPrincipal, 32703};
    presence.participants = {Lease{"lease-own", kOwnPrincipal, 32703},
                             Lease{"lease-bob", kTeammate, 32710}};
    presence.presenter = Presenter{};
    // The presenter is tied to the second participant by principal and lease id together, so a
    // change to the teammate's lease above has to be made here as well.
    presence.presenter->principal_id = kTeammate;
    presence.presenter->presence_lease_id = "lease-bob";
    presence.presenter->fence_id = "fence-1";
    presence.presenter->revision = 4;
    presence.presenter->expires_unix_seconds = 32760;
    presence.can_present = true;
}

// The window's name depends on the view's serial, so it is asked for at each use. Passing it to
// find_in or click_in keeps a button of the same label in another window from being taken.
std::string ui_collab(const ToolsPage& page) {
    return recording_collaboration_window_name(page.serial());
}
std::string ui_inspector(const ToolsPage& page) {
    return record_inspector_window_name(page.serial());
}

// A plain substring search of the driver's text, not tied to one window. Short texts match inside
// longer ones, as "Page 1 of 1" would inside "Page 1 of 18", so checks should use a distinctive
// stretch of the line.
bool tools_shows(const FrameDriver& driver, std::string_view text) {
    return driver.text().find(text) != std::string::npos;
}

// The filter result the investigation would give for the view's current filter.
void apply_filter(ToolsPage& page) {
    // The filter is stored together with its result, so that the investigation's filter and the
    // fields of the view say the same when the next frame is drawn.
    page.fixture.investigation.filter =
        LoadedRecordFilter{page.view.loaded_search_text, page.view.loaded_search_levels};
    const std::string text = page.view.loaded_search_text;
    const LogLevelSet levels = page.view.loaded_search_levels;
    // A record stays when its level is in the set and its message contains the text exactly, upper
    // and lower case told apart. An empty text is found in every message, so then the levels alone
    // decide; an empty level set keeps nothing.
    page.fixture.refilter([&](const LogRecord& r) {
        return levels.contains(r.level) && r.message().find(text) != std::string::npos;
    });
}

// Goes through the toolbar in one run of frames, so later steps build on earlier ones: the
// download target set near the start is still there for "Close view" to drop at the end.
TEST(RemoteToolsFrames, ToolbarButtonsSetTheViewStateAndTheMoreMenuQueuesItsCommands) {
    ToolsPage page;
    // The page is given more records to read and a recording still open, the state in which
    // pausing and reading the next page have something to act on.
    page.fixture.view().snapshot.has_more = true;
    page.fixture.view().recording.state = "open";
    FrameDriver driver(quiet_creation(), FrameDriverOptions{900, 700});
    driver.draw_each_frame(page.draw());
    driver.frames(2);
    page.view.last_read_request_at = page.clock.monotonic_now();  // no automatic read now

    ASSERT_TRUE(driver.click(kPauseButton));
    EXPECT_FALSE(page.view.incoming_records_enabled);
    // The click has already changed the view state, but the new label and the "Incoming paused"
    // text need one more frame to be drawn.
    driver.frame();
    EXPECT_TRUE(tools_shows(driver, "· Incoming paused"));
    ASSERT_TRUE(driver.find(kResumeButton));
    EXPECT_FALSE(driver.find(kPauseButton));
    // Its accessible name follows the label.
    EXPECT_TRUE(find_accessible("Resume incoming records"));
    EXPECT_FALSE(find_accessible("Pause incoming records"));

    ASSERT_TRUE(driver.click(kDownloadButton));
    ASSERT_TRUE(page.view.download_review_target);
    // The target names the recording and the serial of the view it was opened from; the two texts
    // stay unset, as the checks below hold.
    EXPECT_EQ(page.view.download_review_target->recording_id, page.fixture.recording.id);
    EXPECT_EQ(page.view.download_review_target->view_serial, page.serial());
    EXPECT_FALSE(page.view.download_review_target->stream_text);
    EXPECT_FALSE(page.view.download_review_target->filter_text);

    ASSERT_TRUE(driver.click(kCollaborateButton));
    EXPECT_TRUE(page.view.collaboration_panel_open);
    driver.frame();
    EXPECT_TRUE(driver.find_in(ui_collab(page), kJoinCollaborationButton));
    ASSERT_TRUE(driver.click_in(ui_collab(page), kCollaborationCloseButton));
    EXPECT_FALSE(page.view.collaboration_panel_open);

    // "Search whole recording…" empties the words of a search window already open.
    page.view.whole_recording_search_query = "sensor 3";
    ASSERT_TRUE(driver.click(kMoreButton));
    ASSERT_TRUE(driver.click(kSearchWholeRecordingItem));
    // The field has to hold an empty string, not be empty itself: a set query, even without words,
    // is what keeps the search window open.
    EXPECT_EQ(page.view.whole_recording_search_query, std::string());
    driver.frame();
    EXPECT_FALSE(driver.find(kReadNextPageItem));  // the menu closed

    // Moves the clock away from the time stored as the last read near the start. Without this step
    // the check of last_read_request_at below would pass even if the click had stored nothing.
    page.clock.advance(100ms);
    ASSERT_TRUE(driver.click(kMoreButton));
    ASSERT_TRUE(driver.click(kReadNextPageItem));
    // Read commands arrive in the frame's `collaboration` actions, which the page keeps in `last`,
    // and not in the gathered remote view commands. They must be checked before further frames are
    // drawn.
    ASSERT_EQ(page.last.collaboration.size(), 1u);
    EXPECT_EQ(page.last.collaboration[0],
              CollaborationCommand(cmd::ReadNextRemotePage{page.serial()}));
    EXPECT_EQ(page.view.last_read_request_at, page.clock.monotonic_now());

    ASSERT_TRUE(driver.click(kMoreButton));
    ASSERT_TRUE(driver.click(kExportFilteredItem));
    const auto frozen = page.taken<PrepareFilteredExport>();
    ASSERT_EQ(frozen.size(), 1u);
    EXPECT_EQ(frozen[0].view_id, page.serial());

    ASSERT_TRUE(driver.click(kMoreButton));
    ASSERT_TRUE(click_in_menu(driver, kDetailsItem));
    // The provenance details need several frames to reach their final layout, so the text is
    // looked for only after the shared number of settling frames.
    driver.frames(kProvenanceSettleFrames);
    EXPECT_TRUE(tools_shows(driver, "Received upload ordinal"));

    // "Close view" drops the download review target before it asks for the close.
    ASSERT_TRUE(page.view.download_review_target);
    ASSERT_TRUE(driver.click(kMoreButton));
    ASSERT_TRUE(driver.click(kCloseViewItem));
    // The target was asserted set just before the menu opened, so finding it unset here shows that
    // the close item dropped it.
    EXPECT_FALSE(page.view.download_review_target);
    ASSERT_EQ(page.last.collaboration.size(), 1u);
    EXPECT_EQ(page.last.collaboration[0],
              CollaborationCommand(cmd::CloseRemoteView{page.serial()}));
}

// Covers a recording that is fully verified but may not be downloaded: collaboration stays on
// offer, while download and export can be clicked without effect and the menu gives the reason.
TEST(RemoteToolsFrames, WithoutDownloadPermissionTheExportItemIsDisabledAndExplained) {
    ToolsPage page;
    page.fixture.view().recording.can_download = false;
    page.fixture.view().snapshot.sealed_verified = true;
    FrameDriver driver(quiet_creation(), FrameDriverOptions{900, 700});
    driver.draw_each_frame(page.draw());
    driver.frames(2);
    EXPECT_FALSE(driver.find(kPauseButton));  // verified: nothing more can arrive
    EXPECT_TRUE(driver.find(kCollaborateButton));
    // A click returns true once the control was found and clicked, even if the control is
    // disabled. The proof that nothing happened is the state checked afterwards, here the unset
    // target.
    ASSERT_TRUE(driver.click(kDownloadButton));
    EXPECT_FALSE(page.view.download_review_target);
    ASSERT_TRUE(driver.click(kMoreButton));
    EXPECT_TRUE(tools_shows(driver, kExportPermissionLabel));
    ASSERT_TRUE(driver.click(kExportFilteredItem));
    EXPECT_TRUE(page.taken<PrepareFilteredExport>().empty());
}

// Pins the layout switch from both sides: 600 points of content still put the buttons beside the
// search field, 599 move them to a row below it.
TEST(RemoteToolsFrames, AtSixHundredPointsTheToolbarSharesTheSearchRowBelowItHasARowOfItsOwn) {
    ToolsPage page;
    FrameDriver driver(quiet_creation(), FrameDriverOptions{900, 700});
    driver.draw_each_frame(page.draw());
    // The limit applies to the content, so the window is made wider by the padding of both sides.
    // With a padding of 8, for instance, 600 points of content need a window of 616. The style can
    // be read only once the driver has been made.
    const float padding = 2 * ImGui::GetStyle().WindowPadding.x;
    for (const float content : {600.0f, 599.0f}) {
        page.size = ImVec2(content + padding, 700);
        // Positions are compared after a second frame at the new width, so that nothing is
        // measured in the frame in which the size changed.
        driver.frames(2);
        const auto field = driver.find("##loaded_search");
        const auto more = driver.find(kMoreButton);
        ASSERT_TRUE(field && more);
        // On a shared row both controls have the same top. On separate rows the button's top lies
        // below the field's bottom, which also rules out a partial overlap.
        if (content >= 600.0f)
            EXPECT_FLOAT_EQ(more->min.y, field->min.y) << content;
        else
            EXPECT_GT(more->min.y, field->max.y) << content;
        // Holds for both layouts: sharing the row must not squeeze the field below 120 points.
        EXPECT_GE(field->max.x - field->min.x, 120.0f);
    }
}

TEST(RemoteToolsFrames, TypingQueuesOneFilterChangePerFrameAndClearRestoresAllLevels) {
    ToolsPage page;
    FrameDriver driver(quiet_creation(), FrameDriverOptions{900, 700});
    driver.draw_each_frame(page.draw());
    driver.frames(2);
    ASSERT_TRUE(driver.click("##loaded_search"));
    // Drops whatever the first frames and the click may have queued, so that the count below
    // covers the typing alone.
    page.remote_view.clear();
    driver.type_text("t");
    // These four characters arrive as one change and give one command. Each command carries the
    // whole text, so the second one says "timed" and not "imed".
    driver.type_text("imed");
    auto changes = page.taken<SetLoadedRecordFilter>();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].filter.search_text, "t");
    EXPECT_EQ(changes[1].filter.search_text, "timed");
    EXPECT_EQ(changes[1].view_id, page.serial());
    // Frames without input must stay silent. A field that queued its filter in every frame would
    // restart the filtering over and over.
    driver.frames(2);
    EXPECT_TRUE(page.taken<SetLoadedRecordFilter>().empty());
    // The filter has changed but no result for it has come, since the fixture answers nothing by
    // itself. The window has to say so instead of presenting the old result as current; either
    // wording is accepted.
    EXPECT_TRUE(tools_shows(driver, "Filtering 40 loaded records…") ||
                tools_shows(driver, "Filter unavailable"));

    // The investigation answers: the list and the summary narrow to the matches.
    apply_filter(page);
    driver.frame();
    // Five of the fixture's 40 records contain "timed", with all levels still ticked.
    EXPECT_TRUE(tools_shows(driver, "5 matches / 40 loaded"));

    // Unticking every level: one command per tick, the set ends empty.
    ASSERT_TRUE(driver.click_in("Remote page", kLevelsButton));
    // The menu is opened once and stays open between ticks, so each click finds the next tag
    // without another click on the button.
    for (const char* tag : {"ERR", "WRN", "INF", "DBG", "VRB", "LOG"})
        ASSERT_TRUE(click_in_menu(driver, tag)) << tag;
    EXPECT_EQ(page.view.loaded_search_levels, LogLevelSet{0});
    changes = page.taken<SetLoadedRecordFilter>();
    // Six tags give six commands, each with the set as it stood after its tick; the last one
    // therefore holds no level at all.
    ASSERT_EQ(changes.size(), 6u);
    EXPECT_EQ(changes.back().filter.levels, LogLevelSet{0});
    ASSERT_TRUE(driver.click("##loaded_search"));  // outside the menu: it closes

    ASSERT_TRUE(driver.click_in("Remote page", kClearFilterButton));
    changes = page.taken<SetLoadedRecordFilter>();
    // Clear resets the text and the levels in a single command. Two commands would make the
    // application filter once for a state that is already out of date.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].filter.search_text, "");
    EXPECT_EQ(changes[0].filter.levels, LogLevelSet::all());
    apply_filter(page);
    driver.frame();
    // With an empty text and all levels there is nothing left to clear, so the button goes and the
    // summary returns to its unfiltered form.
    EXPECT_FALSE(driver.find(kClearFilterButton));
    EXPECT_TRUE(tools_shows(driver, "40 loaded · Loaded window"));
}

// The field counts characters, not bytes: 4,096 three-byte characters fit, and the filter
// change carries all of them, for the filter itself to refuse as too long.
TEST(RemoteToolsFrames, TheSearchFieldTakesAtMost4096Characters) {
    ToolsPage page;
    FrameDriver driver(quiet_creation(), FrameDriverOptions{900, 700});
    driver.draw_each_frame(page.draw());
    driver.frames(2);
    ASSERT_TRUE(driver.click("##loaded_search"));
    const auto characters = [&] {
        return text_measure(page.view.loaded_search_text, TextLimit::Characters);
    };
    std::string text;
    // Stops one character short of the bound. Each of these characters takes three bytes in UTF-8,
    // so 4,095 of them make 12,285 bytes.
    for (int i = 0; i < 4095; ++i)
        text += "\u2026";
    driver.type_text(text);
    EXPECT_EQ(characters(), 4095u);
    EXPECT_EQ(page.view.loaded_search_text.size(), 3u * 4095u);
    // Both characters come in one input, which shows that the field cuts the input at the bound
    // and does not refuse it as a whole: the count goes to 4,096 and the size to 12,288 bytes.
    driver.type_text(
        "\u2026"
        "a");  // the first character fits, the second would pass the bound
    EXPECT_EQ(characters(), 4096u);
    EXPECT_EQ(page.view.loaded_search_text.size(), 3u * 4096u);
    driver.type_text("b");
    EXPECT_EQ(characters(), 4096u);
    const auto changes = page.taken<SetLoadedRecordFilter>();
    ASSERT_FALSE(changes.empty());
    // The command and the view have to agree to the last byte. The size check after it shows that
    // the field does not shorten the text to the filter's byte limit itself.
    EXPECT_EQ(changes.back().filter.search_text, page.view.loaded_search_text);
    EXPECT_GT(changes.back().filter.search_text.size(), kLoadedSearchMaxBytes);
}

TEST(RemoteToolsFrames, WhileFollowingTheFilterControlsAreDisabledAndTheFollowRowLeaves) {
    ToolsPage page;
    // The expiry lies far beyond those of the other leases in these tests, so the membership does
    // not run out while the frames are drawn.
    page.fixture.presence.lease = Lease{"lease", kOwnPrincipal, 2'000'000'000};
    page.fixture.presence.presenter = Presenter{};
    page.fixture.presence.presenter->principal_id = kTeammate;
    // Setting the optional is enough to be following; the default content will do. The location
    // status is given separately and supplies the "Waiting for presenter location" part of the
    // row.
    page.fixture.presence.follow = FollowState{};
    page.fixture.presence.location_status = LocateOutcome{LocateOutcome::NoLocation{}};
    FrameDriver driver(quiet_creation(), FrameDriverOptions{900, 700});
    driver.draw_each_frame(page.draw());
    driver.frames(2);
    EXPECT_TRUE(tools_shows(
        driver, "Following presenter · Waiting for presenter location · Incoming paused"));

    // The controls can still be found and clicked here, so these clicks succeed as far as the
    // driver is concerned. What counts is that the text, the setting and the queued commands stay
    // untouched.
    ASSERT_TRUE(driver.click("##loaded_search"));
    driver.type_text("words");
    EXPECT_TRUE(page.view.loaded_search_text.empty());
    ASSERT_TRUE(driver.click(kPauseButton));
    // Following shows "Incoming paused" without changing the user's own setting. The field stays
    // true, so leaving does not depend on remembering what it was before.
    EXPECT_TRUE(page.view.incoming_records_enabled);
    ASSERT_TRUE(driver.click(kLevelsButton));
    // The levels button did not open its menu, so there is no tag to click and the helper returns
    // false.
    EXPECT_FALSE(click_in_menu(driver, "ERR"));
    EXPECT_TRUE(page.taken<SetLoadedRecordFilter>().empty());

    ASSERT_TRUE(driver.click(kLeaveFollowButton));
    // The row only asks to leave. The fixture's follow state stays set, because carrying the
    // command out is the application's work.
    EXPECT_EQ(page.taken_presence<PresenceCommand::LeaveFollow>().size(), 1u);
}

// The window's filter change carried out by the application's own receiver, which holds no
// open view here: the refusal shows its sentence in the window's refusal line.
TEST(RemoteToolsFrames, ARefusedFilterChangeShowsInTheWindowsRefusalLine) {
    ToolsPage page(5);
    FrameDriver driver(quiet_creation(), FrameDriverOptions{900, 700});
    driver.draw_each_frame(page.draw_for_application());
    driver.frames(2);
    // This is the view state of the driver's application, which receives the commands in this
    // test, and not the page's own `view` used by the others.
    CollaborationViewState& view = driver.app().collaboration_view;
    ASSERT_TRUE(driver.click("##loaded_search"));
    driver.type_text("pump");
    ASSERT_TRUE(view.account_message);
    // Copied now, because the frames that follow may clear or replace the message while its text
    // is still needed for the comparison.
    const std::string refused = *view.account_message;
    // The application forgets the view state of a view it does not hold every frame; the
    // field lets go of its text so that it does not type it again.
    driver.press_key(ImGuiKey_Enter);
    driver.frames(2);
    EXPECT_TRUE(tools_shows(driver, refused));
    ASSERT_TRUE(view.refusal_line);
    EXPECT_EQ(view.refusal_line->window, CollaborationWindow::RemoteRecording);
}

// A page of the record at the 64 KiB bound: message pages first, then raw pages.
SharedInspectionPage large_page(const SharedLogRecord& record, std::uint64_t index, bool raw) {
    auto page = std::make_shared<InspectionPage>();
    // Whole lines are added until the text has at least 8,000 bytes, so it ends with the line that
    // reaches that size. The doubled backslashes put the escapes into the page as visible text,
    // not as control characters.
    for (int line = 0; page->page_text.size() < 8000; ++line)
        page->page_text += "rx frame " + std::to_string(line) +
                           " payload=0x3f2a\\u{0}\\t7e 11 a4 00 00 00 ff 12 9c 42 00 01 fe 80\n";
    page->time_text = "unknown";
    page->record = record;
    // Page indexes count from 0 and the window prints them from 1: index 0 reads "Page 1 of 18"
    // and index 17 "Page 18 of 18". With the first raw page at 9, indexes 0 to 8 are message pages
    // and 9 to 17 raw ones.
    page->page_index = index;
    page->page_count = 18;
    page->first_raw_page = 9;
    // Taken from the caller and not worked out from the index, so a call has to pass true for an
    // index of 9 or more and false below it.
    page->is_raw_page = raw;
    page->large_record = true;
    page->level = LogLevel::Warn;
    return page;
}

// Draws the page, then opens the inspector on the record of row `row` (from 0), without a
// page of it yet; gives that record.
SharedLogRecord open_inspector(ToolsPage& page, FrameDriver& driver, std::size_t row) {
    // The remote window is drawn before the record is set, so the inspector opens over a window
    // that already exists, as it does after a click on a row.
    driver.draw_each_frame(page.draw());
    driver.frames(2);
    const auto& result = page.fixture.investigation.filter_result;
    const SharedLogRecord record = (*result->window->rows)[row];
    // The filter result goes in with the record, because the page requests of the inspector name
    // the scope of that result's window.
    page.view.inspected_record = InspectedRecord{result, record};
    return record;
}

// The inspector on the fourth record with the first page of a large record; gives that record.
SharedLogRecord inspect_fourth_record(ToolsPage& page, FrameDriver& driver) {
    // Rows count from 0, so row 3 is the record the inspector calls "Loaded record 4".
    const SharedLogRecord record = open_inspector(page, driver, 3);
    page.fixture.investigation.inspection_page = large_page(record, 0, false);
    return record;
}

TEST(RemoteToolsFrames, TheInspectorPagesCopiesAndClosesAndIgnoresAnotherRecordsPage) {
    ToolsPage page(5);
    FrameDriver driver(quiet_creation(), FrameDriverOptions{1000, 800});
    page.size = ImVec2(1000, 800);
    const SharedLogRecord record = inspect_fourth_record(page, driver);
    const auto& result = page.fixture.investigation.filter_result;
    driver.frames(2);
    EXPECT_TRUE(tools_shows(driver, "Loaded record 4 · Line time unknown"));
    EXPECT_TRUE(tools_shows(driver, "Message · Page 1 of 18 · WRN · Time: unknown"));
    EXPECT_TRUE(tools_shows(driver, kLargeRecordNote));
    EXPECT_TRUE(tools_shows(driver, "rx frame 0 payload"));
    // The separator between the pager and "Copy record" keeps 6 points of spacing on each side
    // (its line takes no height of its own).
    {
        const std::optional<FoundItem> next = driver.find_in(ui_inspector(page), kNextPageButton);
        const std::optional<FoundItem> copy =
            driver.find_in(ui_inspector(page), kInspectorCopyButton);
        ASSERT_TRUE(next && copy);
        EXPECT_FLOAT_EQ(copy->min.y - next->max.y, 12.0f);
    }

    ASSERT_TRUE(driver.click_in(ui_inspector(page), kPreviousPageButton));
    EXPECT_TRUE(page.taken<ShowInspectionPage>().empty());
    // The command only asks for index 1. The fixture keeps showing index 0, so the later clicks
    // also start from the first page.
    ASSERT_TRUE(driver.click_in(ui_inspector(page), kNextPageButton));
    auto pages = page.taken<ShowInspectionPage>();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].page, 1u);
    EXPECT_EQ(pages[0].record, record);
    EXPECT_EQ(pages[0].scope, result->window->scope);
    ASSERT_TRUE(driver.click_in(ui_inspector(page), kRawRecordViewButton));
    pages = page.taken<ShowInspectionPage>();
    ASSERT_EQ(pages.size(), 1u);
    // The raw view opens at the page's first_raw_page, whatever message page is shown.
    EXPECT_EQ(pages[0].page, 9u);

    // While a page is being prepared the controls wait.
    page.fixture.investigation.pending_inspection =
        RecordInspectionRequest::page_of(result->window->scope, record, 9);
    driver.frame();
    EXPECT_TRUE(tools_shows(driver, kPreparingRecordText));
    // Both buttons are still there to click, but neither may queue a request while one is pending,
    // or a second page would be asked for before the first had come.
    ASSERT_TRUE(driver.click_in(ui_inspector(page), kNextPageButton));
    ASSERT_TRUE(driver.click_in(ui_inspector(page), kMessageViewButton));
    EXPECT_TRUE(page.taken<ShowInspectionPage>().empty());
    page.fixture.investigation.pending_inspection.reset();

    // The last page: "Next page" does nothing.
    page.fixture.investigation.inspection_page = large_page(record, 17, true);
    driver.frame();
    EXPECT_TRUE(tools_shows(driver, "Raw record · Page 18 of 18"));
    ASSERT_TRUE(driver.click_in(ui_inspector(page), kNextPageButton));
    EXPECT_TRUE(page.taken<ShowInspectionPage>().empty());

    // A page of another record is not shown.
    page.fixture.investigation.inspection_page = large_page((*result->window->rows)[1], 0, false);
    driver.frame();
    EXPECT_TRUE(tools_shows(driver, "Loaded record 4 · Line time unknown"));
    EXPECT_FALSE(tools_shows(driver, "Page 1 of 18"));
    // The pager goes together with the text, since its buttons would otherwise count from the
    // other record's page.
    EXPECT_FALSE(driver.find_in(ui_inspector(page), kNextPageButton));

    driver.frames(2);  // the window shrinks to its shorter body
    // Copying works from the inspected record itself, so it needs no page to be shown.
    ASSERT_TRUE(driver.click_in(ui_inspector(page), kInspectorCopyButton));
    const auto copies = page.taken<CopyRecord>();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].record, record);
    ASSERT_TRUE(driver.click_in(ui_inspector(page), kInspectorCloseButton));
    EXPECT_FALSE(page.view.inspected_record);
}

// The inspector's scrolled body of the remote window `page`.
const ImGuiWindow* inspector_body(const ToolsPage& page) {
    // Gives the body as it was last drawn, or null if the inspector has not been drawn or has no
    // such child. Callers draw at least one frame first and check the result.
    const ImGuiWindow* inspector = ImGui::FindWindowByName(ui_inspector(page).c_str());
    if (inspector == nullptr)
        return nullptr;
    // ImGui builds a child's full name from the parent's name, the child's own and an id, so the
    // body is recognised by a part of its name and not by an exact match.
    for (const ImGuiWindow* child : inspector->DC.ChildWindows)
        if (std::string_view(child->Name).find("record_inspector_body") != std::string_view::npos)
            return child;
    return nullptr;
}

// A remote window whose summary line sits low on the screen: the inspector of a long record
// still gives its text the room it wants (the rectangle below the line would leave it 80
// points), and stays on the screen.
TEST(RemoteToolsFrames, TheInspectorOfALongRecordHasRoomBelowALowSummaryLine) {
    ToolsPage page(5);
    FrameDriver driver(quiet_creation(), FrameDriverOptions{1000, 900});
    // The window starts at 480 and is 420 high, so it ends exactly at the 900 points of the
    // screen. There is no room below it into which the inspector could grow.
    page.pos = ImVec2(0, 480);
    page.size = ImVec2(1000, 420);
    inspect_fourth_record(page, driver);
    driver.frames(3);
    const ImGuiWindow* inspector = ImGui::FindWindowByName(ui_inspector(page).c_str());
    ASSERT_NE(inspector, nullptr);
    const ImGuiWindow* body = inspector_body(page);
    ASSERT_NE(body, nullptr);
    // The two checks pull against each other: the body must get its wanted height, and the
    // inspector's bottom edge must still not pass the screen's, so the inspector has to move up.
    EXPECT_GE(body->Size.y, kInspectorWantedBody);
    EXPECT_LE(inspector->Pos.y + inspector->Size.y, 900.0f);
    const std::optional<FoundItem> close =
        driver.find_in(ui_inspector(page), kInspectorCloseButton);
    ASSERT_TRUE(close);
    EXPECT_TRUE(close->visible);
}

// A one-line record opened while its page is prepared: once the page has come the body shows
// all of it, its line whole and nothing to scroll, however short the frames before were.
TEST(RemoteToolsFrames, TheInspectorBodyHoldsAShortRecordWhole) {
    ToolsPage page(10);
    FrameDriver driver(quiet_creation(), FrameDriverOptions{1000, 800});
    page.size = ImVec2(1000, 800);
    const SharedLogRecord record = open_inspector(page, driver, 7);
    const auto& result = page.fixture.investigation.filter_result;
    // A request is pending and there is no page yet, which leaves the inspector with a short body.
    // That is the size the finished page must not stay caught in.
    page.fixture.investigation.pending_inspection =
        RecordInspectionRequest::page_of(result->window->scope, record, 0);
    driver.frames(3);
    EXPECT_TRUE(tools_shows(driver, kPreparingRecordText));

    page.fixture.investigation.pending_inspection.reset();
    auto short_page = std::make_shared<InspectionPage>();
    short_page->page_text = "bench supply 12.49 V";
    short_page->time_text = "unknown";
    short_page->record = record;
    // Two pages in all: index 0 holds the message, and the raw record starts at index 1.
    short_page->page_count = 2;
    short_page->first_raw_page = 1;
    short_page->level = LogLevel::Info;
    page.fixture.investigation.inspection_page = short_page;
    // Frames are checked one by one rather than after a pause, so a body that is too short for a
    // single frame is caught as well. The trace names the frame that failed.
    for (int frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        driver.frame();
        const ImGuiWindow* body = inspector_body(page);
        ASSERT_NE(body, nullptr);
        if (frame == 0)
            continue;  // the page's first frame lays it out
        EXPECT_TRUE(tools_shows(driver, "Message · Page 1 of 2 · INF · Time: unknown"));
        EXPECT_TRUE(tools_shows(driver, "bench supply 12.49 V"));
        // The content has to fit between the upper and the lower padding. The scroll range of zero
        // then confirms that ImGui sees nothing to scroll either.
        EXPECT_LE(body->ContentSize.y, body->Size.y - body->WindowPadding.y * 2.0f);
        EXPECT_EQ(body->ScrollMax.y, 0.0f);
    }
    driver.screenshot("collab_record_inspector_short");
}

TEST(RemoteToolsFrames, CollaborationFollowCarriesThePersonalViewReadAtTheClick) {
    ToolsPage page(400);
    PresenceSessionState& presence = page.fixture.presence;
    join_with_teammate_presenting(presence);
    FrameDriver driver(quiet_creation(), FrameDriverOptions{1000, 800});
    page.size = ImVec2(1000, 800);
    driver.draw_each_frame(page.draw());
    driver.frames(2);
    page.view.collaboration_panel_open = true;  // after the view state of the serial is made
    driver.frames(3);
    EXPECT_TRUE(tools_shows(driver, "Joined · 2 current participants"));
    EXPECT_TRUE(tools_shows(driver, "Member · 89abcdef"));
    EXPECT_TRUE(tools_shows(driver, "Closing keeps you joined"));
    // Drawing the list has to have set this. If it were empty, the comparison of the selection
    // below could pass with two empty values.
    ASSERT_TRUE(page.view.top_visible_record);

    // Both fields change after the last frame and before the click, so a location prepared in an
    // earlier frame would carry the old values and fail the checks.
    page.view.loaded_search_text = "sensor";
    page.view.incoming_records_enabled = false;
    ASSERT_TRUE(driver.click_in(ui_collab(page), kFollowPresenterButton));
    auto follows = page.taken_presence<PresenceCommand::FollowPresenter>();
    ASSERT_EQ(follows.size(), 1u);
    EXPECT_EQ(follows[0].location.selection, page.view.top_visible_record);
    EXPECT_EQ(follows[0].location.search_text, "sensor");
    EXPECT_FALSE(follows[0].location.incoming_records_enabled);

    // A refused command shows at the top of the section, in red.
    page.view.account_message.reset();
    // The refusal is put in by hand, since nothing here carries commands out. The order matters:
    // the message is set first, then the refusal frame begun, then the frame drawn that shows it.
    set_account_message(page.view, AccountMessageSource::Other,
                        "There is no current presenter to follow.");
    begin_refusal_frame(page.view);
    driver.frame();
    EXPECT_TRUE(tools_shows(driver, "There is no current presenter to follow."));

    // Presenting and following exclude each other; "Start presenting" is off while following.
    presence.follow = FollowState{};
    presence.location_status = LocateOutcome{LocateOutcome::Found{120, 3, nullptr}};
    driver.frames(2);
    EXPECT_TRUE(tools_shows(driver, "Presenter location: Loaded record 120"));
    // The button is found but disabled, so the click must leave the queue empty. "Leave" in the
    // same window still works.
    ASSERT_TRUE(driver.click_in(ui_collab(page), kStartPresentingButton));
    EXPECT_TRUE(page.taken_presence<PresenceCommand::StartPresenting>().empty());
    ASSERT_TRUE(driver.click_in(ui_collab(page), kLeaveFollowRestoreButton));
    EXPECT_EQ(page.taken_presence<PresenceCommand::LeaveFollow>().size(), 1u);
}

// After a failed presence operation "Collaborate…" reads in amber: its label is drawn once,
// in amber, with no label of the theme's colour under it.
TEST(RemoteToolsFrames, CollaborateIsLabelledInAmberOnceAfterAPresenceFailure) {
    // The run without a failure is the control: it shows that the theme's colours are found by
    // this count, so their absence after a failure means something.
    for (const bool failed : {false, true}) {
        SCOPED_TRACE(failed);
        ToolsPage page;
        if (failed)
            page.fixture.presence.last_error = PresenceError::message("Join collaboration first.");
        FrameDriver driver(quiet_creation(), FrameDriverOptions{900, 700});
        driver.draw_each_frame(page.draw());
        driver.frames(2);
        // The rectangle comes from the frames already drawn; the page does not change before the
        // next one, so it still fits the vertices counted there.
        const auto button = driver.find(kCollaborateButton);
        ASSERT_TRUE(button);
        int amber = 0;
        int themed = 0;
        // The callback draws the page itself and reads the draw list right after it, while the
        // list holds the vertices of this frame.
        driver.frame([&](AppState& app) {
            page.draw()(app);
            const ImDrawList* list = ImGui::FindWindowByName("Remote page")->DrawList;
            for (const ImDrawVert& v : list->VtxBuffer) {
                if (v.pos.x < button->min.x || v.pos.x > button->max.x || v.pos.y < button->min.y ||
                    v.pos.y > button->max.y)
                    continue;
                // Vertices within the button are counted by colour, each comparison adding 0 or 1.
                // Their number depends on the label's glyphs, so below only zero or more than zero
                // matters.
                amber += v.col == palette::kAmber;
                themed += v.col == palette::kSecondaryText || v.col == palette::kLightText;
            }
        });
        // Exactly one colour may occur: amber alone after a failure, the theme's alone without
        // one. A label drawn over another would give both.
        EXPECT_EQ(amber > 0, failed);
        EXPECT_EQ(themed > 0, !failed);
    }
}

// The download review keeps its size; its "Close" stands at the bottom edge, the room the
// review does not take left above it.
TEST(RemoteToolsFrames, TheDownloadReviewsCloseStandsAtTheWindowsBottom) {
    ToolsPage page;
    FrameDriver driver(quiet_creation(), FrameDriverOptions{900, 700});
    driver.draw_each_frame(page.draw());
    driver.frames(2);
    ASSERT_TRUE(driver.click(kDownloadButton));
    driver.frames(3);
    // The part from "###" on is what ImGui takes as the window's identity, and the serial in it
    // keeps the reviews of different views apart.
    const std::string name = std::string(kDownloadReviewTitle) + "###remote_download_review" +
                             std::to_string(page.serial());
    const auto close = driver.find_in(name, kCloseButton);
    ASSERT_TRUE(close);
    float bottom = 0;
    driver.frame([&](AppState& app) {
        page.draw()(app);
        const ImGuiWindow* window = ImGui::FindWindowByName(name.c_str());
        // Inside the callback a failed assertion leaves only the callback. `bottom` then stays 0,
        // and the comparison after it fails too.
        ASSERT_NE(window, nullptr);
        // The inner bottom edge: the window's top plus its height, less the lower padding. The
        // button may miss it by 2 points at most.
        bottom = window->Pos.y + window->Size.y - window->WindowPadding.y;
    });
    EXPECT_NEAR(close->max.y, bottom, 2.0f);
    driver.screenshot("collab_download_review");
}

// Each block builds its own page and driver and lets them go before the next begins, so no state
// is carried from one picture to another.
TEST(RemoteToolsFrames, Screenshots) {
    {
        ToolsPage page(60);
        page.fixture.view().snapshot.has_more = true;
        page.fixture.view().recording.state = "open";
        page.fixture.view().recording.can_download = false;
        page.view.loaded_search_text = "sensor";
        page.view.loaded_search_levels.remove(LogLevel::Debug);
        // Applied before the first frame, so the picture shows a finished filter, with "sensor" as
        // its text and debug records left out, and not one still being worked on.
        apply_filter(page);
        page.fixture.presence.last_error =
            PresenceError::message("The collaboration view expired.");
        FrameDriver driver(quiet_creation(), FrameDriverOptions{900, 700});
        driver.draw_each_frame(page.draw());
        driver.frames(2);
        page.view.last_read_request_at = page.clock.monotonic_now();
        ASSERT_TRUE(driver.click(kMoreButton));
        driver.frame();
        driver.screenshot("collab_remote_toolbar_more_menu");
        EXPECT_TRUE(tools_shows(driver, kExportPermissionLabel));
        ASSERT_TRUE(click_in_menu(driver, kDetailsItem));
        driver.frames(kProvenanceSettleFrames);
        driver.screenshot("collab_remote_provenance");
        EXPECT_TRUE(tools_shows(driver, "Received upload ordinal"));
    }
    {
        ToolsPage page(30);
        FrameDriver driver(quiet_creation(), FrameDriverOptions{1000, 800});
        page.size = ImVec2(1000, 800);
        const SharedLogRecord record = open_inspector(page, driver, 12);
        // Index 2 is the third page and lies below the first raw page at 9, so it is passed as a
        // message page.
        page.fixture.investigation.inspection_page = large_page(record, 2, false);
        driver.frames(3);
        driver.screenshot("collab_record_inspector");
        EXPECT_TRUE(tools_shows(driver, "Message · Page 3 of 18 · WRN · Time: unknown"));
    }
    {
        ToolsPage page(400);
        PresenceSessionState& presence = page.fixture.presence;
        join_with_teammate_presenting(presence);
        presence.follow = FollowState{};
        presence.location_status = LocateOutcome{LocateOutcome::Found{120, 3, nullptr}};
        FrameDriver driver(quiet_creation(), FrameDriverOptions{1000, 800});
        page.size = ImVec2(1000, 800);
        driver.draw_each_frame(page.draw());
        driver.frames(2);
        page.view.collaboration_panel_open = true;
        driver.frames(3);
        ASSERT_TRUE(driver.click_in(ui_collab(page), "Current participants"));
        driver.frames(2);
        driver.screenshot("collab_recording_collaboration_following");
        EXPECT_TRUE(
            tools_shows(driver, "Following presenter · Loaded record 120 · Incoming paused"));
        // The expiry is the own lease's 32,703 seconds written as a time of day: 9 hours are
        // 32,400, and the remaining 303 seconds are 5 minutes and 3 seconds.
        EXPECT_TRUE(tools_shows(driver, "You · Expires 09:05:03 UTC"));
    }
}

}  // namespace
}  // namespace morvel::ui::testing
