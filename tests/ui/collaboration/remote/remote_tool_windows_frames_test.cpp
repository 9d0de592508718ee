// The remote window's tool windows in the program's frames over an open view built in memory:
// the whole-recording search's row, paging and close; the export section over a frozen
// selection and the export details; the download review's start, progress and outcome; and
// their screenshots.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/authentication/account_messages.hpp"
#include "app/collaboration/access_token_holder.hpp"
#include "app/shell/collaboration/remote_view_commands.hpp"
#include "ui/collaboration/remote/remote_page.hpp"
#include "ui/collaboration/remote/remote_record_list.hpp"
#include "ui/collaboration/remote/remote_tool_rules.hpp"
#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"

namespace morvel::ui::testing {
namespace {

bool windows_shows(const FrameDriver& driver, std::string_view text) {
    return driver.text().find(text) != std::string::npos;
}

template <class Command>
const Command* only(const RemoteWindowActions& actions) {
    return actions.remote_view.size() == 1 ? std::get_if<Command>(&actions.remote_view[0])
                                           : nullptr;
}

std::string search_window(const RemotePage& page) {
    return std::string(kWholeSearchTitle) + "###whole_recording_search" +
           std::to_string(page.serial());
}

std::shared_ptr<const HistoryPage> hit_page(bool more) {
    auto page = std::make_shared<HistoryPage>();
    page->hits = {{3, "ERROR sensor 3 timed out after 250 ms", false},
                  {11, "ERROR sensor 4 timed out " + std::string(40, 'x'), true}};
    if (more)
        page->next_after = "11";
    page->through = 400;
    page->indexed_ordinal = 8;
    page->committed_ordinal = 9;
    page->complete = false;
    return page;
}

TEST(RemoteToolWindowsFrames, TheSearchWindowSubmitsPagesAndClosesOnce) {
    RemotePage page;
    FrameDriver driver(quiet_creation(), FrameDriverOptions{900, 700});
    driver.draw_each_frame(page.draw());
    driver.frame();
    page.view.whole_recording_search_query = "";  // as the toolbar opens it
    driver.frames(2);
    const std::string window = search_window(page);
    ASSERT_TRUE(driver.find_in(window, "##search_words"));
    EXPECT_TRUE(windows_shows(driver, kWholeSearchIntro));
    // Empty: no refusal, and "Search" does nothing.
    ASSERT_TRUE(driver.click_in(window, kSearchButton));
    EXPECT_TRUE(page.last.remote_view.empty());
    EXPECT_FALSE(windows_shows(driver, "Enter search words"));

    // Punctuation only: the refusal, and still nothing.
    ASSERT_TRUE(driver.click_in(window, "##search_words"));
    driver.type_text("?!");
    driver.frame();
    EXPECT_TRUE(windows_shows(driver, "Enter search words using at most 256 UTF-8 bytes"));
    ASSERT_TRUE(driver.click_in(window, kSearchButton));
    EXPECT_TRUE(page.last.remote_view.empty());

    // Words with letters: Enter submits the text as typed.
    page.view.whole_recording_search_query = "  timed out ";
    driver.frame();
    ASSERT_TRUE(driver.click_in(window, "##search_words"));
    page.recorded.clear();
    driver.press_key(ImGuiKey_Enter);
    ASSERT_EQ(page.recorded.size(), 1u);
    const auto* submitted = std::get_if<SearchWholeRecording>(&page.recorded[0]);
    ASSERT_TRUE(submitted);
    EXPECT_FALSE(submitted->more);
    EXPECT_EQ(submitted->view_id, page.serial());
    EXPECT_EQ(submitted->words, "  timed out ");

    // A page with a next page: its lines, the partial-index notice, and "Next matches" while
    // the trimmed text equals the page's words.
    page.fixture.investigation.search_words = "timed out";
    page.fixture.investigation.search_page = hit_page(true);
    driver.frames(2);
    EXPECT_TRUE(windows_shows(driver, "Results for \u201ctimed out\u201d through record 400"));
    EXPECT_TRUE(windows_shows(driver, "Indexed 8 of 9 committed chunks"));
    EXPECT_TRUE(windows_shows(driver, kPartialIndexText));
    EXPECT_TRUE(windows_shows(driver, "3   ERROR sensor 3 timed out after 250 ms"));
    EXPECT_TRUE(
        windows_shows(driver, "11   ERROR sensor 4 timed out " + std::string(40, 'x') + "\u2026"));
    driver.frames(10);  // the window's height settles on its results
    driver.screenshot("collab_whole_recording_search");
    ASSERT_TRUE(driver.click_in(window, kNextMatchesButton));
    const auto* next = only<SearchWholeRecording>(page.last);
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->more);
    EXPECT_EQ(next->words, "  timed out ");

    // Edited words: "Next matches" waits until they equal the page's again.
    page.view.whole_recording_search_query = "timed";
    driver.frame();
    ASSERT_TRUE(driver.click_in(window, kNextMatchesButton));
    EXPECT_TRUE(page.last.remote_view.empty());

    // A search that failed shows its error; a page without hits says so.
    auto empty = std::make_shared<HistoryPage>(*hit_page(true));
    empty->hits.clear();
    empty->index_error = "storage_capacity";
    page.fixture.investigation.search_page = empty;
    page.fixture.investigation.search_error = InvestigationError::message(
        "This service does not provide indexed search for this recording.");
    driver.frames(2);
    EXPECT_TRUE(windows_shows(driver, kNoIndexedMatchesText));
    EXPECT_TRUE(windows_shows(driver, kIndexStorageLimitText));
    EXPECT_FALSE(windows_shows(driver, kPartialIndexText));
    EXPECT_TRUE(windows_shows(driver, "This service does not provide indexed search"));
    EXPECT_TRUE(driver.find_in(window, kNextMatchesButton));

    // The title bar's close: the query goes, and exactly one CloseWholeRecordingSearch of the view.
    ASSERT_TRUE(driver.click_in(window, "#CLOSE"));
    EXPECT_FALSE(page.view.whole_recording_search_query);
    const auto* cleared = only<CloseWholeRecordingSearch>(page.last);
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->view_id, page.serial());
    driver.frame();
    EXPECT_TRUE(page.last.remote_view.empty());
    EXPECT_FALSE(driver.find_in(window, "##search_words"));
}

TEST(RemoteToolWindowsFrames, TheExportSectionShowsTheFrozenSelectionAndAsksForTheFile) {
    RemotePage page;
    page.fixture.investigation.filter.search_text = "";
    LogLevelSet errors;
    errors.insert(LogLevel::Error);
    page.fixture.investigation.filter.levels = errors;
    page.fixture.refilter([](const LogRecord& r) { return r.level == LogLevel::Error; });
    page.view.loaded_search_levels = errors;
    FrameDriver driver(quiet_creation(), FrameDriverOptions{900, 700});
    driver.draw_each_frame(page.draw());
    driver.frame();
    const SharedFilterResult frozen = page.fixture.investigation.filter_result;
    page.view.frozen_export_selection = frozen;
    driver.frames(2);
    EXPECT_TRUE(windows_shows(driver, kExportSectionHeading));
    EXPECT_TRUE(windows_shows(driver, "5 matching records from 40 loaded"));
    EXPECT_TRUE(windows_shows(driver, "Search: All text"));
    EXPECT_TRUE(windows_shows(driver, "Levels: ERR"));
    EXPECT_FALSE(windows_shows(driver, kExportNeedsDownloadText));
    driver.screenshot("collab_export_section");

    // The filter changes while the section is open: the summary stays the frozen one.
    page.fixture.investigation.filter.levels = LogLevelSet::all();
    page.fixture.refilter();
    driver.frames(2);
    EXPECT_TRUE(windows_shows(driver, "5 matching records from 40 loaded"));

    ASSERT_TRUE(driver.click(kChooseExportFileButton));
    const auto* choose = only<ChooseExportFile>(page.last);
    ASSERT_TRUE(choose);
    EXPECT_EQ(choose->selection, frozen);
    EXPECT_FALSE(page.view.frozen_export_selection);
    EXPECT_EQ(page.view.refusal_origin, CollaborationWindow::RemoteRecording);
    driver.frames(2);
    EXPECT_FALSE(windows_shows(driver, kExportSectionHeading));

    // Without the download grant the choice is disabled; "Close" releases the selection.
    page.fixture.view().recording.can_download = false;
    page.view.frozen_export_selection = frozen;
    driver.frames(2);
    EXPECT_TRUE(windows_shows(driver, kExportNeedsDownloadText));
    ASSERT_TRUE(driver.click(kChooseExportFileButton));
    EXPECT_TRUE(page.last.remote_view.empty());
    EXPECT_TRUE(page.view.frozen_export_selection);
    ASSERT_TRUE(driver.click(kCloseButton));
    EXPECT_TRUE(page.last.remote_view.empty());
    EXPECT_FALSE(page.view.frozen_export_selection);
}

TEST(RemoteToolWindowsFrames, ExportDetailsByState) {
    RemotePage page;
    InvestigationState& investigation = page.fixture.investigation;
    investigation.export_run =
        ExportRun{"timed out", LogLevelSet::all(),    page.fixture.recording.title, 5,
                  40,          "/tmp/exports/rig.log"};
    investigation.export_worker.emplace();
    investigation.export_worker->cancel = make_cancel_flag();
    FrameDriver driver(quiet_creation(), FrameDriverOptions{900, 700});
    driver.draw_each_frame(page.draw());
    driver.frame();
    page.view.export_details_open = true;
    driver.frames(2);
    const std::string window = std::string(kExportDetailsTitle) + "###remote_export_details" +
                               std::to_string(page.serial());
    EXPECT_TRUE(windows_shows(driver, "Recording " + page.fixture.recording.id));
    EXPECT_TRUE(windows_shows(driver, "Destination: /tmp/exports/rig.log"));
    EXPECT_TRUE(windows_shows(driver, "Search: timed out · Levels: ERR, WRN, INF, DBG, VRB, LOG"));
    ASSERT_TRUE(driver.click_in(window, kCancelExportButton));
    EXPECT_TRUE(only<CancelFilteredExport>(page.last));

    investigation.export_worker.reset();
    investigation.export_status = ExportStatusExported{
        InvestigationError::message(
            "The text export is saved, but its .part link could not be removed."),
        5};
    driver.frames(2);
    EXPECT_TRUE(windows_shows(driver, "Saved 5 records to /tmp/exports/rig.log"));
    EXPECT_FALSE(driver.find_in(window, kCancelExportButton));
    driver.screenshot("collab_export_details_saved");

    investigation.export_status =
        ExportStatusFailed{std::filesystem::path("/tmp/exports/rig.log.part"),
                           InvestigationError::of(InvestigationError::Kind::Cancelled)};
    driver.frames(2);
    EXPECT_TRUE(windows_shows(driver, "Incomplete file preserved: /tmp/exports/rig.log.part"));
    ASSERT_TRUE(driver.click_in(window, kCloseButton));
    EXPECT_FALSE(page.view.export_details_open);

    // An export of another view's scope is not this view's: the flag is cleared.
    investigation.scope = std::make_shared<const InvestigationScope>(InvestigationScope{
        RemoteViewRequestScope{
            1, "https://collab.example.test/", {}, page.serial() + 1, page.fixture.recording},
        Url{}});
    page.view.export_details_open = true;
    driver.frame();
    EXPECT_FALSE(page.view.export_details_open);
}

// The review of the view's recording, signed in, with a download slot as `change` sets it.
struct ReviewPage : RemotePage {
    ReviewPage() {
        fixture.reads.sign_in_credential = make_shared_access_token("token").value();
        fixture.downloads.credentials = make_shared_access_token("token").value();
        fixture.view().recording.next_offset = 1700;
    }
    std::string window() const {
        return std::string(kDownloadReviewTitle) + "###remote_download_review" +
               std::to_string(serial());
    }
    void open() {
        view.download_review_target =
            DownloadReviewTarget{fixture.recording.id, std::nullopt, std::nullopt, serial()};
    }
    void running(std::uint64_t done, std::uint64_t total) {
        DownloadRequestState& d = fixture.downloads;
        d.target = DownloadTarget{fixture.view().recording, "/tmp/downloads/Morvel-0123"};
        d.worker.emplace();
        d.worker->cancel = make_cancel_flag();
        d.worker->release_cancel = make_cancel_flag();
        d.worker->progress = std::make_shared<DownloadProgress>();
        d.worker->progress->bytes_done = done;
        d.worker->progress->bytes_total = total;
        d.worker->progress->parts_done = 1;
        d.worker->progress->parts_total = 2;
        d.worker->generation = d.generation;
    }
};

TEST(RemoteToolWindowsFrames, TheDownloadReviewStartsShowsProgressAndTheOutcome) {
    ReviewPage page;
    FrameDriver driver(quiet_creation(), FrameDriverOptions{900, 700});
    driver.draw_each_frame(page.draw());
    driver.frame();
    page.open();
    driver.frames(2);
    EXPECT_TRUE(windows_shows(driver, "Current source: Capture ended cleanly"));
    EXPECT_TRUE(windows_shows(driver, "Currently committed: 1600 B · 1 chunks"));
    ASSERT_TRUE(driver.click_in(page.window(), kChooseDownloadFolderButton));
    ASSERT_TRUE(page.last.download_action);
    const auto* start = std::get_if<StartDownload>(&*page.last.download_action);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->recording, page.fixture.view().recording);

    // Running: the progress row and its cancel; the folder choice waits.
    page.running(800, 1600);
    driver.frames(2);
    EXPECT_TRUE(windows_shows(driver, "Frozen snapshot: 1600 B · through chunk 2"));
    EXPECT_TRUE(windows_shows(driver, "800 / 1600 raw bytes · 1 / 2 parts verified"));
    EXPECT_TRUE(windows_shows(driver, kDownloadIncompleteText));
    driver.screenshot("collab_download_review_running");
    ASSERT_TRUE(driver.click_in(page.window(), kChooseDownloadFolderButton));
    EXPECT_FALSE(page.last.download_action);
    ASSERT_TRUE(driver.click_in(page.window(), kCancelDownloadButton));
    ASSERT_TRUE(page.last.download_action);
    EXPECT_TRUE(std::holds_alternative<CancelDownload>(*page.last.download_action));

    // Saved, with a release that failed.
    DownloadRequestState& d = page.fixture.downloads;
    d.worker.reset();
    DownloadJob job;
    job.recording_id = page.fixture.recording.id;
    job.through_ordinal = 2;
    job.total_bytes = 1600;
    job.complete = true;
    job.clean = true;
    d.last_result = job;
    d.release_error = ServiceError::http_status(503);
    driver.frames(2);
    EXPECT_TRUE(windows_shows(driver, "Verified snapshot saved"));
    EXPECT_TRUE(windows_shows(driver, "Snapshot source: Capture ended cleanly"));
    EXPECT_TRUE(windows_shows(driver, "Saved raw range: 100..1700"));
    EXPECT_TRUE(windows_shows(driver, "Saved folder: /tmp/downloads/Morvel-0123"));
    EXPECT_TRUE(windows_shows(driver, "Server cleanup needs attention · "));
    driver.screenshot("collab_download_review_saved");

    // Another recording's download: its cancel is offered here.
    d.target->recording.id = "ffffffffffffffffffffffffffffffff";
    page.running(0, 0);
    d.target->recording.id = "ffffffffffffffffffffffffffffffff";
    driver.frames(2);
    EXPECT_TRUE(windows_shows(driver, kAnotherDownloadText));
    ASSERT_TRUE(driver.click_in(page.window(), kCancelActiveDownloadButton));
    ASSERT_TRUE(page.last.download_action);
    EXPECT_TRUE(std::holds_alternative<CancelDownload>(*page.last.download_action));

    // Signed out: the source lines and the sign-in line, nothing below.
    d.worker.reset();
    d.credentials.reset();
    driver.frames(2);
    EXPECT_TRUE(windows_shows(driver, kSignInToDownloadText));
    EXPECT_FALSE(driver.find_in(page.window(), kChooseDownloadFolderButton));

    ASSERT_TRUE(driver.click_in(page.window(), kCloseButton));
    EXPECT_FALSE(page.view.download_review_target);
}

// A refusal shows in the window where its action was taken, from the frame after it, also
// when it answers in a later frame (a file dialog's answer), and a message that another
// window's action left in the account slot shows in none of them.
TEST(RemoteToolWindowsFrames, RefusalsShowInTheWindowWhereTheActionWasTaken) {
    ReviewPage page;
    FrameDriver driver(quiet_creation(), FrameDriverOptions{900, 700});
    driver.draw_each_frame(page.draw());
    driver.frame();
    page.open();
    page.view.whole_recording_search_query = "timed out";
    // The answer to an action of the projects browser.
    constexpr char kElsewhere[] = "Close the current remote view before opening another.";
    set_account_message_for(page.view, CollaborationWindow::ProjectsBrowser,
                            AccountMessageSource::RemoteViewOpen, kElsewhere);
    begin_refusal_frame(page.view);
    driver.frames(2);
    EXPECT_FALSE(windows_shows(driver, kElsewhere));

    // The folder dialog's answer, in a frame where no window recorded anything: the review's.
    set_account_message_for(page.view, CollaborationWindow::DownloadReview,
                            AccountMessageSource::Download, kRemoteViewGoneText);
    begin_refusal_frame(page.view);
    driver.frame();
    EXPECT_TRUE(windows_shows(driver, kRemoteViewGoneText));

    // "Choose download folder…" refused: the line is the review's.
    ASSERT_TRUE(driver.click_in(page.window(), kChooseDownloadFolderButton));
    ASSERT_TRUE(page.last.download_action);
    set_account_message(page.view, AccountMessageSource::DownloadBusy,
                        "Finish the current download or sign in before downloading.");
    begin_refusal_frame(page.view);
    driver.frame();
    EXPECT_TRUE(
        windows_shows(driver, "Finish the current download or sign in before downloading."));
    ASSERT_TRUE(page.view.refusal_line);
    EXPECT_EQ(page.view.refusal_line->window, CollaborationWindow::DownloadReview);

    // A whole-recording search refused: the line is the search window's. The review, clicked
    // last, lies over it; the operator brings the search window forward first.
    driver.frame([&](AppState& app) {
        page.draw()(app);
        ImGui::SetWindowFocus(search_window(page).c_str());
    });
    driver.frame();
    ASSERT_TRUE(driver.click_in(search_window(page), kSearchButton));
    const std::string expired = format_investigation_error(
        InvestigationError::of(InvestigationError::Kind::SelectionExpired));
    set_account_message(page.view, AccountMessageSource::Search, expired);
    begin_refusal_frame(page.view);
    driver.frame();
    EXPECT_TRUE(windows_shows(driver, expired));
    EXPECT_FALSE(windows_shows(driver, "Finish the current download"));
    ASSERT_TRUE(page.view.refusal_line);
    EXPECT_EQ(page.view.refusal_line->window, CollaborationWindow::WholeRecordingSearch);
    driver.frames(3);
    driver.screenshot("collab_remote_tool_refusals");
}

// "Publish location and filter" refused: the line is the remote window's own.
TEST(RemoteToolWindowsFrames, APublishedLocationRefusedShowsInTheRemoteWindow) {
    RemotePage page(5);
    page.fixture.presence.presentation.emplace();
    FrameDriver driver(quiet_creation(), FrameDriverOptions{900, 700});
    driver.draw_each_frame(page.draw());
    driver.frames(2);
    const auto row = driver.find("##row");
    ASSERT_TRUE(row);
    driver.click_at(row->centre(), 1);
    driver.frame();
    ASSERT_TRUE(driver.click(kPublishLocationItem));
    ASSERT_EQ(page.last.presence.size(), 1u);
    set_account_message(page.view, AccountMessageSource::Other,
                        "The presenter location could not be published.");
    begin_refusal_frame(page.view);
    driver.frame();
    EXPECT_TRUE(windows_shows(driver, "The presenter location could not be published."));
    ASSERT_TRUE(page.view.refusal_line);
    EXPECT_EQ(page.view.refusal_line->window, CollaborationWindow::RemoteRecording);
}

// Escape closes each of the remote window's tool windows, as its "Close" does, and keyboard
// focus goes back to the widget that had it when the window opened.
TEST(RemoteToolWindowsFrames, EscapeClosesEachToolWindowAndFocusGoesBack) {
    ReviewPage page;
    FrameDriver driver(quiet_creation(), FrameDriverOptions{900, 700});
    driver.draw_each_frame(page.draw());
    driver.frames(2);
    const auto opener = driver.find("##loaded_search");
    ASSERT_TRUE(opener);
    struct Tool {
        const char* name;
        std::function<void()> open;
        std::function<bool()> shown;
    };
    const std::vector<Tool> tools = {
        {"Download original bytes", [&] { page.open(); },
         [&] { return page.view.download_review_target.has_value(); }},
        {"Inspect record",
         [&] {
             const auto& result = page.fixture.investigation.filter_result;
             page.view.inspected_record = InspectedRecord{result, (*result->window->rows)[2]};
         },
         [&] { return page.view.inspected_record.has_value(); }},
        {"Recording collaboration", [&] { page.view.collaboration_panel_open = true; },
         [&] { return page.view.collaboration_panel_open; }},
        {"Search whole recording", [&] { page.view.whole_recording_search_query = ""; },
         [&] { return page.view.whole_recording_search_query.has_value(); }},
        {"Export details", [&] { page.view.export_details_open = true; },
         [&] { return page.view.export_details_open; }},
        {"Filtered export overlay",
         [&] { page.view.frozen_export_selection = page.fixture.investigation.filter_result; },
         [&] { return page.view.frozen_export_selection != nullptr; }},
    };
    // An export that runs, for its details window.
    page.fixture.investigation.export_run =
        ExportRun{"", LogLevelSet::all(), page.fixture.recording.title, 5, 40, "/tmp/x.log"};
    page.fixture.investigation.export_worker.emplace();
    page.fixture.investigation.export_worker->cancel = make_cancel_flag();
    for (const Tool& tool : tools) {
        SCOPED_TRACE(tool.name);
        // Focus on the search field, as a click leaves it; the tool opens over it.
        driver.click_at(opener->centre());
        ASSERT_EQ(ImGui::GetCurrentContext()->NavId, opener->id);
        tool.open();
        driver.frames(3);
        ASSERT_TRUE(tool.shown());
        driver.press_key(ImGuiKey_Escape);
        EXPECT_FALSE(tool.shown());
        driver.frame();
        EXPECT_EQ(ImGui::GetCurrentContext()->NavId, opener->id);
    }
}

}  // namespace
}  // namespace morvel::ui::testing
