// The remote recording window drawn in the program's frames from a test-owned view state and
// an open view built in memory: page reads paced on a stepped clock, the one line of a view
// that is gone, the provenance section's animated height, the list that sticks to its bottom
// until the operator scrolls up, the row menu and double-click, the lock, and the screenshots.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ui/collaboration/remote/loaded_records_search.hpp"
#include "ui/collaboration/remote/recording_collaboration.hpp"
#include "ui/collaboration/remote/remote_page.hpp"
#include "ui/collaboration/remote/remote_record_list.hpp"
#include "ui/collaboration/remote/remote_recording_window.hpp"
#include "ui/collaboration/remote/remote_window_fixture.hpp"
#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"

namespace morvel::ui::testing {
namespace {

using namespace std::chrono_literals;
namespace cmd = collaboration_command;

bool holds_read(const RemoteWindowActions& actions) {
    for (const CollaborationCommand& c : actions.collaboration)
        if (std::holds_alternative<cmd::ReadNextRemotePage>(c))
            return true;
    return false;
}

TEST(RemoteWindowFrames, AtTwentyFramesPerSecondARecordingReadsAtMostOncePerWholeSecond) {
    RemotePage page;
    page.fixture.view().snapshot.has_more = true;  // more committed pages to read
    FrameDriver driver(quiet_creation(), FrameDriverOptions{900, 700});
    driver.draw_each_frame(page.draw());
    driver.frame();

    std::map<long, int> per_second;
    int in_flight_frames = 0;
    int reads = 0;
    for (int frame = 0; frame < 200; ++frame) {
        page.clock.advance(50ms);
        // A queued read is in flight for three frames, then its page arrives.
        if (in_flight_frames > 0 && --in_flight_frames == 0)
            page.fixture.reads.pending_read.reset();
        driver.frame();
        if (!holds_read(page.last))
            continue;
        ASSERT_FALSE(page.fixture.reads.pending_read) << "a second read while one is in flight";
        ++reads;
        ++per_second[static_cast<long>((page.clock.monotonic_now().time_since_epoch() - 1000s) /
                                       1s)];
        page.fixture.reads.pending_read.emplace();
        page.fixture.reads.pending_read->remote_view = page.serial();
        in_flight_frames = 3;
    }
    page.fixture.reads.pending_read.reset();
    for (const auto& [second, count] : per_second)
        EXPECT_LE(count, 1) << "second " << second;
    EXPECT_GE(reads, 9);
    EXPECT_LE(reads, 11);
}

TEST(RemoteWindowFrames, AViewThatIsGoneShowsOneLineAndAsksForTheCloseEveryFrame) {
    RemotePage page;
    FrameDriver driver(quiet_creation(), FrameDriverOptions{900, 700});
    driver.draw_each_frame(page.draw());
    driver.frames(2);
    EXPECT_TRUE(page.view.remote_window_open);
    EXPECT_EQ(page.view.view_state_serial, page.serial());
    const std::uint64_t serial = page.serial();

    // A revoked grant: the view may no longer be viewed.
    page.fixture.view().recording.can_view = false;
    for (int frame = 0; frame < 3; ++frame) {
        driver.frame();
        ASSERT_EQ(page.last.collaboration.size(), 1u);
        EXPECT_EQ(page.last.collaboration[0], CollaborationCommand(cmd::CloseRemoteView{serial}));
        EXPECT_TRUE(page.last.remote_view.empty());
        EXPECT_NE(driver.text().find(kRemoteViewClosedText), std::string::npos);
        EXPECT_EQ(driver.text().find("Read-only"), std::string::npos);
    }
    EXPECT_FALSE(page.view.view_state_serial);
    EXPECT_FALSE(page.view.remote_window_open);

    // The view itself gone: the same line, the close still asked for by its serial.
    page.fixture.reads.open_remote_view.reset();
    page.fixture.reads.addressed_remote_view = serial;
    driver.frame();
    ASSERT_EQ(page.last.collaboration.size(), 1u);
    EXPECT_EQ(page.last.collaboration[0], CollaborationCommand(cmd::CloseRemoteView{serial}));
}

TEST(RemoteWindowFrames, ANewOpeningOfTheRecordingStartsWithItsOwnWidgetMemory) {
    RemotePage page;
    FrameDriver driver(quiet_creation(), FrameDriverOptions{900, 700});
    driver.draw_each_frame(page.draw());
    page.open_provenance = true;
    driver.frames(kProvenanceSettleFrames);
    EXPECT_NE(driver.text().find("Received upload ordinal"), std::string::npos);
    page.view.loaded_search_text = "typed";

    // The same recording opened again under a new serial: reset once, provenance closed.
    page.fixture.view().view_id = 10;
    page.fixture.refilter();
    driver.frames(2);
    EXPECT_EQ(page.view.view_state_serial, 10u);
    EXPECT_TRUE(page.view.loaded_search_text.empty());
    EXPECT_TRUE(page.view.incoming_records_enabled);
    EXPECT_EQ(driver.text().find("Received upload ordinal"), std::string::npos);
}

// The provenance section's scroll area as the last frame left it; null when it was not drawn.
const ImGuiWindow* provenance_area() {
    for (const ImGuiWindow* window : GImGui->Windows)
        if (window->Active &&
            std::string_view(window->Name).find("remote_provenance_body") != std::string::npos)
            return window;
    return nullptr;
}

// The top of the list area: the scroll area that holds the rows.
float list_top(const FrameDriver& driver) {
    const std::optional<FoundItem> row = driver.find("##row");
    const ImGuiWindow* area = row ? ImGui::FindWindowByName(row->window.c_str()) : nullptr;
    return area ? area->Pos.y : 0.0f;
}

// The provenance section opens over a few frames of the toolkit's frame time: its panel shown
// clipped to a growing height with the list moving down below it, and the window asking for
// its next frame, until it rests fully open; it closes the same way back up.
TEST(RemoteWindowFrames, TheProvenanceSectionOpensAndClosesWithAnAnimatedHeight) {
    RemotePage page;
    FrameDriver driver(quiet_creation(), FrameDriverOptions{900, 700});
    driver.draw_each_frame(page.draw_with_timers());
    driver.frames(3);
    const float closed_top = list_top(driver);
    ASSERT_GT(closed_top, 0.0f);
    EXPECT_FALSE(page.last.repaint_after);
    EXPECT_EQ(provenance_area(), nullptr);

    // Moves the section until it rests; gives the frames in which it moved. The panel is cut
    // where the list's separator and its 6 points of spacing begin.
    int cut = 0;  // frames in which the panel's scroll area was cut
    const auto move = [&](bool opening) {
        float top = list_top(driver);
        int moving = 0;
        for (; moving < 60; ++moving) {
            driver.frame();
            if (!page.last.repaint_after)
                break;
            EXPECT_EQ(*page.last.repaint_after, kProvenanceRepaintInterval);
            EXPECT_EQ(driver.requests().repaint_after, kProvenanceRepaintInterval);
            const ImGuiWindow* area = provenance_area();
            if (area == nullptr) {
                ADD_FAILURE() << "no provenance panel while the section moves";
                break;
            }
            const float now = list_top(driver);
            const float bottom = area->Pos.y + area->Size.y;
            EXPECT_NEAR(area->OuterRectClipped.Max.y, std::min(bottom, now - 6.0f), 1.0f);
            cut += area->OuterRectClipped.Max.y < bottom - 1.0f;
            EXPECT_TRUE(opening ? now > top : now < top) << moving;
            EXPECT_GT(now, closed_top);
            top = now;
        }
        return moving;
    };

    page.open_provenance = true;
    const int opening = move(true);
    // A little under a fifth of a second at 1/60 s a frame, most of it cut.
    EXPECT_GE(opening, 8);
    EXPECT_LT(opening, kProvenanceSettleFrames);
    EXPECT_GT(cut, opening / 2);
    const ImGuiWindow* area = provenance_area();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->OuterRectClipped.Max.y, area->Pos.y + area->Size.y);
    const float open_top = list_top(driver);
    EXPECT_GT(open_top, area->Pos.y + area->Size.y);
    EXPECT_NE(driver.text().find("Received upload ordinal"), std::string::npos);
    driver.frame();
    EXPECT_FALSE(page.last.repaint_after);
    EXPECT_EQ(list_top(driver), open_top);

    page.close_provenance = true;
    const int closing = move(false);
    EXPECT_EQ(closing, opening);
    EXPECT_EQ(list_top(driver), closed_top);
    EXPECT_EQ(provenance_area(), nullptr);

    // Halfway open, as the operator sees it.
    page.open_provenance = true;
    driver.frames(4);
    driver.screenshot("collab_remote_provenance_opening");
}

TEST(RemoteWindowFrames, TheListSticksToItsBottomUntilTheOperatorScrollsUp) {
    RemotePage page(400);
    FrameDriver driver(quiet_creation(), FrameDriverOptions{900, 700});
    driver.draw_each_frame(page.draw());
    driver.frames(3);
    ASSERT_TRUE(page.view.top_visible_record);
    const std::uint64_t stuck_top = *page.view.top_visible_record;
    EXPECT_GT(stuck_top, 370u);
    // The top record is the first row in view: stuck to the bottom, the rows in view are the
    // last ones, and the row drawn above them (clipped away) is not it.
    const auto row = driver.find("##row");
    ASSERT_TRUE(row);
    // A row is in view when part of it is inside the list: its item reaches half the item
    // spacing into each neighbour, which does not count (the row above the list would).
    const ImGuiWindow* list = ImGui::FindWindowByName(row->window.c_str());
    ASSERT_NE(list, nullptr);
    const float reach = ImGui::GetStyle().ItemSpacing.y * 0.5f;
    std::uint64_t rows_in_view = 0;
    for (const FoundItem& item : driver.items())
        if (item.window == row->window && item.max.y - item.min.y > 20.0f &&
            item.max.y - reach > list->InnerClipRect.Min.y &&
            item.min.y + reach < list->InnerClipRect.Max.y)
            ++rows_in_view;
    EXPECT_EQ(stuck_top, 400u - rows_in_view);
    EXPECT_NE(driver.text().find("400 loaded"), std::string::npos);

    // New records arrive: the list follows them.
    page.fixture.load(450);
    driver.frames(2);
    ASSERT_TRUE(page.view.top_visible_record);
    EXPECT_EQ(*page.view.top_visible_record, stuck_top + 50);

    // Scrolling up stops it; newer records no longer move the rows in view.
    driver.move_mouse(ImVec2(450, 500));
    driver.wheel(10.0f);
    driver.frames(2);
    ASSERT_TRUE(page.view.top_visible_record);
    const std::uint64_t scrolled_top = *page.view.top_visible_record;
    EXPECT_LT(scrolled_top, stuck_top + 50);
    page.fixture.load(500);
    driver.frames(2);
    EXPECT_EQ(page.view.top_visible_record, scrolled_top);
}

// A recording that grows while the list follows its bottom: a page read adds records between
// the two presses of a double-click and between a right-click and the next frame, its
// filter run still under way ("Updating filter · Previous results" shown), and again after
// "Pause". The double-click opens the inspector on a record of the list and the right-click
// the row's menu.
TEST(RemoteWindowFrames, AGrowingRecordingAtItsBottomTakesDoubleClicksAndRowMenus) {
    RemotePage page(400);
    page.fixture.recording.state = "open";
    page.fixture.view().recording.state = "open";
    page.fixture.view().snapshot.has_more = true;
    FrameDriver driver(quiet_creation(), FrameDriverOptions{900, 700});
    driver.draw_each_frame(page.draw());
    driver.frames(3);
    std::uint64_t records = 400;
    InvestigationState& investigation = page.fixture.investigation;
    // A page read adds five records; the filter's run over them is under way until
    // filter_done: the window shows the previous result.
    SharedFilterResult running;
    const auto page_arrives = [&] {
        const SharedFilterResult previous = investigation.filter_result;
        records += 5;
        page.fixture.load(records);
        running = investigation.filter_result;
        investigation.filter_result = previous;
        investigation.pending_filter_job =
            LoadedRecordFilterJob{investigation.filter, investigation.window};
    };
    const auto filter_done = [&] {
        investigation.filter_result = running;
        investigation.pending_filter_job.reset();
    };
    const auto middle_row = [&]() -> std::optional<FoundItem> {
        const std::optional<FoundItem> any = driver.find("##row");
        if (!any)
            return std::nullopt;
        std::optional<FoundItem> pick;
        for (const FoundItem& item : driver.items())
            if (item.window == any->window && item.max.y - item.min.y > 20.0f &&
                item.min.y > 350.0f && item.max.y < 600.0f)
                pick = item;
        return pick;
    };
    const auto double_click_while_growing = [&] {
        const std::optional<FoundItem> row = middle_row();
        ASSERT_TRUE(row);
        page.view.inspected_record.reset();
        driver.move_mouse(row->centre());
        driver.frame();
        driver.mouse_button(true);
        driver.frame();
        driver.mouse_button(false);
        driver.frame();
        page_arrives();
        driver.frame();
        EXPECT_NE(driver.text().find("Updating filter · Previous results"), std::string::npos);
        driver.mouse_button(true);
        driver.frame();
        driver.mouse_button(false);
        driver.frame();
        filter_done();
        driver.frames(2);
        EXPECT_TRUE(page.view.inspected_record);
        EXPECT_TRUE(
            driver.find_in(record_inspector_window_name(page.serial()), kInspectorCloseButton));
    };
    const auto right_click_while_growing = [&] {
        const std::optional<FoundItem> row = middle_row();
        ASSERT_TRUE(row);
        driver.move_mouse(row->centre());
        driver.frame();
        driver.mouse_button(true, 1);
        driver.frame();
        driver.mouse_button(false, 1);
        driver.frame();
        page_arrives();
        driver.frame();
        filter_done();
        driver.frames(2);
        EXPECT_TRUE(driver.find(kInspectRecordItem));
        driver.press_key(ImGuiKey_Escape);
        driver.frames(2);
    };
    double_click_while_growing();
    page.view.inspected_record.reset();
    driver.frames(2);
    right_click_while_growing();
    // Paused at the bottom: a read asked for before still arrives.
    page.view.incoming_records_enabled = false;
    driver.frames(2);
    double_click_while_growing();
    page.view.inspected_record.reset();
    driver.frames(2);
    right_click_while_growing();
}

// Stuck to its bottom, the list shows its first row whole under the lines above it, whatever
// the window's height.
TEST(RemoteWindowFrames, AtItsBottomTheListShowsItsFirstRowWhole) {
    RemotePage page(400);
    FrameDriver driver(quiet_creation(), FrameDriverOptions{900, 700});
    driver.draw_each_frame(page.draw());
    for (const float height : {700.0f, 689.0f, 677.0f, 651.0f}) {
        page.size = ImVec2(900, height);
        driver.frames(3);
        const auto any = driver.find("##row");
        ASSERT_TRUE(any);
        const ImGuiWindow* list = ImGui::FindWindowByName(any->window.c_str());
        ASSERT_NE(list, nullptr);
        const float list_top = list->InnerClipRect.Min.y;
        float first_top = FLT_MAX;
        for (const FoundItem& item : driver.items())
            if (item.window == any->window && item.max.y - item.min.y > 20.0f &&
                item.max.y > list_top)
                first_top = std::min(first_top, item.min.y);
        EXPECT_GE(first_top, list_top) << "window " << height << " points high";
    }
}

// The "Recording collaboration" window stands below the status lines, so that the red and amber
// lines about collaboration, and the follow row, stay in sight.
TEST(RemoteWindowFrames, TheCollaborationWindowStandsBelowTheStatusLines) {
    RemotePage page(40);
    page.fixture.presence.last_error = PresenceError::message("Presence lease ended");
    page.fixture.presence.notice = "Presentation expired";
    FrameDriver driver(quiet_creation(), FrameDriverOptions{900, 700});
    driver.draw_each_frame(page.draw());
    driver.frame();
    page.view.collaboration_panel_open = true;  // "Collaborate…"
    driver.frames(3);
    ASSERT_NE(driver.text().find("Collaboration update failed · Open Collaborate"),
              std::string::npos);
    driver.screenshot("collab_remote_collaboration_below_status_lines");
    const ImGuiWindow* window =
        ImGui::FindWindowByName(recording_collaboration_window_name(page.serial()).c_str());
    ASSERT_NE(window, nullptr);
    // Following, the follow row with its button is the last status line.
    page.fixture.presence.follow.emplace();
    driver.frames(3);
    const auto leave = driver.find_in("Remote page", kLeaveFollowButton);
    ASSERT_TRUE(leave);
    EXPECT_GE(window->Pos.y, leave->max.y);
}

// In a short main window the status lines reach far down; the collaboration window then keeps
// its least height on screen rather than going below it with its "Close".
TEST(RemoteWindowFrames, InAShortWindowTheCollaborationWindowStaysOnScreen) {
    RemotePage page(40);
    page.fixture.presence.last_error = PresenceError::message("Presence lease ended");
    page.fixture.presence.notice = "Presentation expired";
    page.fixture.presence.follow.emplace();
    FrameDriver driver(quiet_creation(), FrameDriverOptions{900, 420});
    driver.draw_each_frame(page.draw());
    driver.frame();
    page.view.collaboration_panel_open = true;
    driver.frames(3);
    const ImGuiWindow* window =
        ImGui::FindWindowByName(recording_collaboration_window_name(page.serial()).c_str());
    ASSERT_NE(window, nullptr);
    EXPECT_LE(window->Pos.y + window->Size.y, 420.0f);
    const auto close = driver.find_in(recording_collaboration_window_name(page.serial()), "Close");
    EXPECT_TRUE(close) << driver.text();
}

TEST(RemoteWindowFrames, RowMenuAndDoubleClickInspectPublishAndCopy) {
    RemotePage page(5);
    FrameDriver driver(quiet_creation(), FrameDriverOptions{900, 700});
    driver.draw_each_frame(page.draw());
    driver.frames(2);
    // The rows are one record cell each, numbered from the sequence.
    const auto first_row = driver.find("##row");
    ASSERT_TRUE(first_row);

    driver.click_at(first_row->centre(), 1);
    driver.frame();
    const auto publish = driver.find(kPublishLocationItem);
    ASSERT_TRUE(publish);
    ASSERT_TRUE(driver.click(kCopyRecordItem));
    ASSERT_EQ(page.last.remote_view.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<CopyRecord>(page.last.remote_view[0]));
    EXPECT_EQ(std::get<CopyRecord>(page.last.remote_view[0]).record->id,
              (*page.fixture.investigation.filter_result->window->rows)[0]->id);
    driver.frame();
    EXPECT_FALSE(driver.find(kCopyRecordItem));  // the menu closed

    driver.click_at(first_row->centre(), 1);
    driver.frame();
    ASSERT_TRUE(driver.click(kInspectRecordItem));
    ASSERT_TRUE(page.view.inspected_record);
    EXPECT_EQ(page.view.inspected_record->loaded_window, page.fixture.investigation.filter_result);
    ASSERT_EQ(page.last.remote_view.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<InspectRecord>(page.last.remote_view[0]));
    EXPECT_EQ(page.view.remote_selection, page.view.inspected_record->record->id);
    EXPECT_TRUE(page.view.remote_selection_flag);
}

// The window's commands carried out by the application's own receivers: a copy of a record
// whose selection no longer belongs to an open view of the application is refused, and the
// refusal shows in the window's own line as well as in the account message.
TEST(RemoteWindowFrames, ARefusedCopyShowsInTheWindowsRefusalLine) {
    RemotePage page(5);
    FrameDriver driver(quiet_creation(), FrameDriverOptions{900, 700});
    driver.draw_each_frame(page.draw_for_application());
    driver.frames(2);
    const std::string expired = format_investigation_error(
        InvestigationError::of(InvestigationError::Kind::SelectionExpired));
    EXPECT_EQ(driver.text().find(expired), std::string::npos);
    const auto row = driver.find("##row");
    ASSERT_TRUE(row);
    driver.click_at(row->centre(), 1);
    driver.frame();
    ASSERT_TRUE(driver.click(kCopyRecordItem));
    EXPECT_EQ(driver.app().collaboration_view.account_message, expired);
    driver.frames(2);
    EXPECT_NE(driver.text().find(expired), std::string::npos);
    driver.screenshot("collab_remote_window_refusal");
}

// A window at rest draws no frame until something wakes it: the frame after a page arrived
// asks the window for a wake when the next read falls due, and the frame of that wake reads.
TEST(RemoteWindowFrames, AWindowAtRestIsWokenForTheNextRead) {
    RemotePage page;
    page.fixture.view().snapshot.has_more = true;
    FrameDriver driver(quiet_creation(), FrameDriverOptions{900, 700});
    driver.draw_each_frame(page.draw_with_timers());
    driver.frame();
    const CollaborationViewState& view = page.view;
    ASSERT_EQ(view.last_read_request_at, page.clock.monotonic_now());
    // In flight: its answer wakes the window.
    page.fixture.reads.pending_read.emplace();
    page.fixture.reads.pending_read->remote_view = page.serial();
    page.clock.advance(50ms);
    driver.frame();
    EXPECT_FALSE(driver.requests().wake_after);

    page.fixture.reads.pending_read.reset();
    page.clock.advance(150ms);
    driver.frame();
    EXPECT_EQ(driver.requests().wake_after, 800ms);
    const auto first_read = view.last_read_request_at;
    page.clock.advance(800ms);
    driver.frame();
    EXPECT_EQ(view.last_read_request_at, page.clock.monotonic_now());
    EXPECT_NE(view.last_read_request_at, first_read);
}

TEST(RemoteWindowFrames, TheLockDropsTheToolWindowsAndReadsNothing) {
    RemotePage page;
    page.fixture.view().snapshot.has_more = true;
    FrameDriver driver(quiet_creation(), FrameDriverOptions{900, 700});
    driver.draw_each_frame(page.draw());
    driver.frame();
    page.view.inspected_record = InspectedRecord{page.fixture.investigation.filter_result,
                                                 page.fixture.view().snapshot.rows.front()};
    page.view.collaboration_panel_open = true;
    page.view.whole_recording_search_query = "timeout";
    page.view.last_read_request_at.reset();
    page.locked = true;
    driver.frame();
    EXPECT_FALSE(holds_read(page.last));
    EXPECT_TRUE(page.last.remote_view.empty());  // no search clear is asked for
    EXPECT_FALSE(page.view.inspected_record);
    EXPECT_FALSE(page.view.collaboration_panel_open);
    EXPECT_FALSE(page.view.whole_recording_search_query);

    page.locked = false;
    driver.frame();
    EXPECT_TRUE(holds_read(page.last));
}

TEST(RemoteWindowFrames, Screenshots) {
    {
        RemotePage page(40);
        FrameDriver driver(quiet_creation(), FrameDriverOptions{900, 700});
        driver.draw_each_frame(page.draw());
        driver.frames(3);
        driver.screenshot("collab_remote_window_sealed");
        EXPECT_NE(driver.text().find("Bench rig 4 · {boot} 100% soak"), std::string::npos);
        EXPECT_NE(driver.text().find("Capture ended cleanly · Read-only"), std::string::npos);
        EXPECT_NE(driver.text().find("40 loaded · Loaded window · Line times unknown"),
                  std::string::npos);
    }
    {
        RemotePage page(40);
        page.fixture.reads.remote_page_error = ServiceError::http_status(503);
        page.fixture.downloads.target =
            DownloadTarget{page.fixture.recording, "/tmp/morvel-download"};
        page.fixture.downloads.worker.emplace();
        page.fixture.downloads.worker->cancel = make_cancel_flag();
        page.fixture.downloads.worker->release_cancel = make_cancel_flag();
        page.fixture.downloads.worker->progress = std::make_shared<DownloadProgress>();
        page.fixture.downloads.worker->progress->bytes_done = 524288;
        page.fixture.downloads.worker->progress->bytes_total = 1048576;
        page.read_queued = true;
        page.fixture.investigation.export_worker.emplace();
        page.fixture.investigation.export_worker->cancel = make_cancel_flag();  // asked at the end
        page.fixture.investigation.export_progress =
            std::make_shared<std::atomic<std::uint64_t>>(120);
        page.fixture.investigation.export_run =
            ExportRun{"timed out", LogLevelSet::all(), "Rig", 300, 400, "/tmp/rig.log"};
        FrameDriver driver(quiet_creation(), FrameDriverOptions{900, 700});
        driver.draw_each_frame(page.draw());
        page.open_provenance = true;
        driver.frames(kProvenanceSettleFrames);
        driver.screenshot("collab_remote_window_status_lines");
        EXPECT_NE(driver.text().find("Could not load more records · Retry from More"),
                  std::string::npos);
        EXPECT_NE(driver.text().find("Downloading · 524288 / 1048576 B"), std::string::npos);
        EXPECT_NE(driver.text().find("Loading more records…"), std::string::npos);
        EXPECT_NE(driver.text().find("120 / 300 records prepared"), std::string::npos);
        ASSERT_TRUE(driver.click(kExportDetailsButton));
        EXPECT_TRUE(page.view.export_details_open);
        ASSERT_TRUE(driver.click(kCancelExportButton));
        ASSERT_EQ(page.last.remote_view.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<CancelFilteredExport>(page.last.remote_view[0]));
        ASSERT_TRUE(driver.click(kCancelDownloadButton));
        ASSERT_TRUE(page.last.download_action);
        EXPECT_TRUE(std::holds_alternative<CancelDownload>(*page.last.download_action));
        // A failed read stops the automatic reads.
        page.fixture.view().snapshot.has_more = true;
        page.view.last_read_request_at.reset();
        driver.frame();
        EXPECT_FALSE(holds_read(page.last));
        // In a narrow window the download and export rows wrap: no button runs past the edge.
        page.size = ImVec2(320, 700);
        driver.frames(3);
        driver.screenshot("collab_remote_window_status_lines_narrow");
        for (const char* button :
             {kCancelDownloadButton, kCancelExportButton, kExportDetailsButton}) {
            const auto found = driver.find(button);
            ASSERT_TRUE(found) << button;
            EXPECT_LE(found->max.x, 320.0f) << button;
        }
    }
}

}  // namespace
}  // namespace morvel::ui::testing
