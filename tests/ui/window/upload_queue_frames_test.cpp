// The title bar's upload queue button and the "Uploads" window in the program's frames: the
// badge and hover text of a saved upload, the window opened by the button, and Escape on the
// resume review. The saved upload is a real catalog entry beside a real journal in the local
// data folder, which the frame's upload step lists and reviews.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <string>
#include <thread>

#include "app/authentication/account_messages.hpp"
#include "app/collaboration/publish_journal.hpp"
#include "app/session/monitors/monitor_port_choice.hpp"
#include "app/shell/collaboration/collaboration_reset.hpp"
#include "app/shell/collaboration/publication_steps.hpp"
#include "app/shell/collaboration/signed_in_uploads.hpp"
#include "app/shell/collaboration/upload_queue_actions.hpp"
#include "platform/folders.hpp"
#include "platform/serial_port_pty.hpp"
#include "platform/temp_folder.hpp"
#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/widgets/accessibility.hpp"
#include "ui/window/title_bar.hpp"

namespace morvel::ui::testing {
namespace {

using namespace std::chrono_literals;

const std::string kEntryId(32, 'e');

platform::EnvironmentLookup home_environment(const std::filesystem::path& home) {
    return [root = home.string()](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "HOME")
            return root;
        return std::nullopt;
    };
}

// What an interrupted publication of alice leaves in the local data folder: its terminated
// journal and its catalog entry.
void leave_saved_upload(const std::filesystem::path& home) {
    const auto data = platform::find_user_folders(home_environment(home))->local_data;
    const auto journal =
        morvel::testing::write_journal(platform::captures_folder_of(data), {700, 4096, 12});
    CatalogEntry entry;
    entry.id = kEntryId;
    entry.account = morvel::testing::upload_binding();
    entry.target = {std::string(32, 'a'),
                    std::string(32, 'b'),
                    "Project",
                    "Bench rig",
                    false,
                    journal.identity,
                    Position{}};
    entry.original_source = entry.source = journal.path.filename().string();
    entry.proof = *journal.snapshot.proof;
    auto catalog = spawn_upload_catalog(data);
    ASSERT_TRUE(catalog.ok());
    auto next_answer = [&] {
        for (int i = 0; i < 10000; ++i) {
            if (auto polled = poll_catalog_answer(*catalog); polled.ok() && *polled)
                return (*polled)->kind;
            std::this_thread::sleep_for(1ms);
        }
        return CatalogAnswer::Kind::Closed;
    };
    ASSERT_EQ(next_answer(), CatalogAnswer::Kind::Listed);
    ASSERT_TRUE(submit_catalog_request(*catalog, CatalogRequest::insert(entry)).ok());
    ASSERT_EQ(next_answer(), CatalogAnswer::Kind::Saved);
    catalog->requests.reset();
    while (catalog->thread) {
        (void)poll_catalog_answer(*catalog);
        std::this_thread::sleep_for(1ms);
    }
}

// Signed in as alice, as a completed sign-in leaves the request clients: the frame's token
// check ends a session whose clients lack their address or token.
void sign_in(AppState& app) {
    ASSERT_TRUE(set_collaboration_service_address(app, "https://service.test"));
    morvel::testing::sign_in_for_uploads(app);
    const SharedAccessToken token = make_shared_access_token("token-1").value();
    app.collaboration_reads.sign_in_credential = token;
    app.publish_request.session = PublishSession{token, nullptr};
    ASSERT_TRUE(install_download_access_token(app.download_request, "token-1"));
}

bool listed(const AppState& app) {
    return app.upload && app.upload->phase == UploadPhase::ResumeAvailable &&
           app.upload->saved_uploads.size() == 1 && app.upload->catalog;
}

class UploadQueueFrames : public ::testing::Test {
  protected:
    void SetUp() override {
        leave_saved_upload(home.path());
        driver.frames(2);
        driver.frame(sign_in);
        ASSERT_TRUE(driver.run_until(listed));
    }

    // A pseudo-terminal in the port list, connected only by the tests that capture.
    morvel::testing::PseudoTerminal device;
    morvel::testing::TempFolder home;
    FrameDriver driver{creation_with_port(device.path(), home.path())};
};

TEST_F(UploadQueueFrames, TheButtonShowsTheSavedUploadAndOpensTheUploadsWindow) {
    driver.frame();
    const auto button = driver.find_in("##title_bar", "Uploads##upload_queue");
    ASSERT_TRUE(button);
    EXPECT_GT(button->max.x - button->min.x, 32.0f);  // the badge "1" widens it
    driver.move_mouse(button->centre());
    driver.frame();
    EXPECT_NE(driver.text().find("Uploads \u2014 No uploads need attention. 1 saved uploads.  Open "
                                 "the queue for progress or source review."),
              std::string::npos);
    driver.screenshot("title_bar_upload_badge");

    ASSERT_TRUE(driver.click_in("##title_bar", "Uploads##upload_queue"));
    EXPECT_TRUE(driver.app().upload_status.queue_open);
    driver.frame();
    ImGuiWindow* window = ImGui::FindWindowByName("Uploads");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->Active);
    EXPECT_FLOAT_EQ(window->SizeFull.y, 420.0f);
    EXPECT_LE(window->SizeFull.x, 480.0f);
    driver.screenshot("uploads_window");

    // Escape closes the queue, cancelling nothing; the button opens it again, twice closes.
    driver.press_key(ImGuiKey_Escape);
    EXPECT_FALSE(driver.app().upload_status.queue_open);
    ASSERT_TRUE(driver.click_in("##title_bar", "Uploads##upload_queue"));
    ASSERT_TRUE(driver.click_in("##title_bar", "Uploads##upload_queue"));
    EXPECT_FALSE(driver.app().upload_status.queue_open);
    EXPECT_TRUE(listed(driver.app()));
}

TEST_F(UploadQueueFrames, EscapeOnTheResumeReviewCancelsTheResumeWithoutAMessage) {
    // The queue's Review, as its body records it: the claim, then the journal's check.
    driver.frame([](AppState& app) { app.upload_status.queue_open = true; });
    driver.frame([](AppState& app) {
        app.upload_queue_commands.push_back(UploadQueueCommand::review(kEntryId));
    });
    ASSERT_TRUE(driver.run_until([](const AppState& app) {
        return app.upload->phase == UploadPhase::AwaitingReview && app.upload->source_review;
    })) << driver.app().upload->last_message.value_or("");
    const std::uint64_t review_id = driver.app().upload->review_id;
    driver.frame();
    const std::string area = "##resume_upload_review_" + std::to_string(review_id);
    ASSERT_NE(ImGui::FindWindowByName(area.c_str()), nullptr);

    driver.press_key(ImGuiKey_Escape);
    EXPECT_FALSE(driver.app().upload->source_review);
    EXPECT_TRUE(driver.app().upload_status.queue_open);  // Escape was the review's alone
    EXPECT_GT(driver.app().upload->review_id, review_id);
    EXPECT_FALSE(driver.app().collaboration_view.account_message);
    // Once the resume has stopped the list is loaded again: the upload stays saved.
    ASSERT_TRUE(driver.run_until(listed));
    EXPECT_FALSE(driver.app().upload->last_message);
    EXPECT_EQ(driver.app().upload->saved_uploads[0].state, SavedUploadState::Active);
}

bool queue_shows(const FrameDriver& driver, std::string_view text) {
    return driver.text().find(text) != std::string::npos;
}

bool reviewing(const AppState& app) {
    return app.upload->phase == UploadPhase::AwaitingReview && app.upload->source_review;
}

TEST_F(UploadQueueFrames, TheSavedUploadIsListedReviewedAndTheReviewCancelled) {
    driver.frame([](AppState& app) { app.upload_status.queue_open = true; });
    driver.frame();
    for (const char* text : {"Saved uploads", "Review the source before resuming.", "Bench rig",
                             "Project", "Resume available"})
        EXPECT_TRUE(queue_shows(driver, text)) << text;
    EXPECT_FALSE(queue_shows(driver, "No pending uploads."));
    EXPECT_FALSE(queue_shows(driver, "Sign in to see saved uploads"));
    ASSERT_TRUE(driver.find_in("Uploads", "Refresh"));
    EXPECT_FALSE(driver.find_in("Uploads", "Cancel resume"));
    EXPECT_TRUE(find_accessible("Review saved upload: Bench rig"));
    driver.frames(2);  // the list's area measured its content
    driver.screenshot("collab_uploads_saved_list");

    ASSERT_TRUE(driver.click_in("Uploads", "Review\u2026"));
    ASSERT_TRUE(driver.run_until(reviewing)) << driver.app().upload->last_message.value_or("");
    driver.frame();
    for (const char* text : {"Resume upload", "Project: Project", "Service: https://service.test",
                             "Project grants apply", "Sharing starts at saved byte 0 / block 0.",
                             "Prior server checkpoint: 0 shared bytes. It will be verified again.",
                             "Capture termination: clean, with saved proof."})
        EXPECT_TRUE(queue_shows(driver, text)) << text;
    EXPECT_TRUE(driver.find("Resume upload"));
    EXPECT_TRUE(driver.find("Cancel"));
    EXPECT_FALSE(driver.find("Copy proven capture and resume"));
    EXPECT_FALSE(driver.find("Include recoverable tail and resume"));
    EXPECT_FALSE(queue_shows(driver, "Container bytes"));  // "Source details" starts closed

    ASSERT_TRUE(driver.click("Source details"));
    driver.frame();
    EXPECT_TRUE(queue_shows(driver, "Observed termination: Clean"));
    EXPECT_TRUE(queue_shows(driver, "Account, source, saved boundary and destination are fixed."));
    ASSERT_TRUE(driver.click("Copy selected path"));
    driver.frame();
    EXPECT_EQ(driver.clipboard(), driver.app().upload->reviewed_upload->source);
    driver.screenshot("collab_resume_upload_review");

    ASSERT_TRUE(driver.click("Cancel"));
    EXPECT_FALSE(driver.app().upload->source_review);
    ASSERT_TRUE(driver.run_until(listed));
    EXPECT_EQ(driver.app().upload->saved_uploads[0].state, SavedUploadState::Active);

    // "Close" hides the queue and stops nothing.
    driver.frame();
    ASSERT_TRUE(driver.click_in("Uploads", "Close"));
    EXPECT_FALSE(driver.app().upload_status.queue_open);
    EXPECT_TRUE(listed(driver.app()));
}

// The refusal is the window's line while the reload runs, and goes with the reload: no other
// click is needed.
TEST_F(UploadQueueFrames, AReviewRefusedWhileTheCatalogReloadsIsSaidUntilTheReloadEnds) {
    driver.frame([](AppState& app) { app.upload_status.queue_open = true; });
    driver.frame();
    const auto review = driver.find_in("Uploads", "Review\u2026");
    ASSERT_TRUE(review);
    // A reload recorded just before the click is carried out first, so the review finds the
    // catalog busy.
    driver.move_mouse(review->centre());
    driver.frame();
    driver.mouse_button(true);
    driver.frame([](AppState& app) {
        app.upload_queue_commands.push_back(
            UploadQueueCommand::of(UploadQueueCommandKind::ReloadSavedUploads));
    });
    driver.mouse_button(false);
    driver.frame();
    const CollaborationViewState& view = driver.app().collaboration_view;
    EXPECT_EQ(view.account_message,
              std::optional<std::string>("Finish the current resume operation first."));
    ASSERT_TRUE(view.refusal_line);
    EXPECT_EQ(view.refusal_line->window, CollaborationWindow::UploadQueue);
    ASSERT_TRUE(driver.run_until(listed));
    EXPECT_FALSE(driver.app().upload->reviewed_upload);
    driver.frame();
    EXPECT_FALSE(view.account_message);
    EXPECT_FALSE(view.refusal_line);
    EXPECT_FALSE(queue_shows(driver, "Finish the current resume operation first."));
}

TEST_F(UploadQueueFrames, ASavedUploadWhoseSourceWasMovedShowsTheReasonInTheList) {
    const auto data = platform::find_user_folders(home_environment(home.path()))->local_data;
    const auto captures = platform::captures_folder_of(data);
    const std::string source = driver.app().upload->saved_uploads[0].source;
    std::filesystem::rename(captures / source, home.path() / source);
    driver.frame([](AppState& app) { app.upload_status.queue_open = true; });
    driver.frame();
    ASSERT_TRUE(driver.click_in("Uploads", "Review\u2026"));
    ASSERT_TRUE(driver.run_until([](const AppState& app) {
        return app.upload->last_message && !has_pending_upload_work(*app.upload);
    }));
    driver.frame();
    EXPECT_TRUE(queue_shows(driver, "Upload needs attention"));
    EXPECT_TRUE(queue_shows(driver, *driver.app().upload->last_message));
    EXPECT_FALSE(driver.app().upload->source_review);
}

// A row of the saved upload is side by side while its area is 400 points or wider, and below
// that the status line stands above "Review…"; both stay usable.
// The main window shrinks under the open "Uploads" window: the window stays whole inside it,
// its title-bar close control and "Close" included, and takes its first size again once the
// room is back.
TEST_F(UploadQueueFrames, TheUploadsWindowStaysInsideAShrunkMainWindowAndGrowsBack) {
    driver.frame([](AppState& app) { app.upload_status.queue_open = true; });
    driver.frames(2);
    const ImGuiWindow* window = ImGui::FindWindowByName("Uploads");
    ASSERT_NE(window, nullptr);
    const ImVec2 first = window->SizeFull;
    driver.resize(420, 320);
    driver.frames(3);
    EXPECT_GE(window->Pos.x, 0.0f);
    EXPECT_GE(window->Pos.y, 0.0f);
    EXPECT_LE(window->Pos.x + window->SizeFull.x, 420.0f);
    EXPECT_LE(window->Pos.y + window->SizeFull.y, 320.0f);
    const auto close = driver.find_in("Uploads", "Close");
    ASSERT_TRUE(close);
    EXPECT_TRUE(close->visible);
    EXPECT_LE(close->max.x, 420.0f);
    EXPECT_LE(close->max.y, 320.0f);
    driver.screenshot("collab_uploads_shrunk");

    driver.resize(1200, 800);
    driver.frames(3);
    EXPECT_EQ(window->SizeFull.x, first.x);
    EXPECT_EQ(window->SizeFull.y, first.y);
    EXPECT_LE(window->Pos.x + window->SizeFull.x, 1200.0f);
}

TEST_F(UploadQueueFrames, BelowFourHundredPointsTheSavedUploadRowStacks) {
    const auto review_in_window = [&] {
        driver.frame([](AppState& app) { app.upload_status.queue_open = true; });
        driver.frames(2);
        const ImGuiWindow* window = ImGui::FindWindowByName("Uploads");
        const auto review = driver.find_in("Uploads", "Review\u2026");
        EXPECT_TRUE(window && review);
        return std::make_pair(
            window ? window->Pos : ImVec2(),
            review ? ImVec2(review->min.x - window->Pos.x, review->min.y - window->Pos.y)
                   : ImVec2());
    };
    // At the default width (480 points): "Review…" right of the status column, on its top line.
    const ImVec2 wide = review_in_window().second;
    EXPECT_GT(wide.x, 300.0f);
    ASSERT_TRUE(driver.click_in("Uploads", "Close"));

    // In a 400-point wide program the window is at most 368 wide: stacked, the button at the
    // row's left below the three lines of the status line.
    driver.resize(400, 700);
    driver.frame();
    const ImVec2 narrow = review_in_window().second;
    EXPECT_LT(narrow.x, 40.0f);
    EXPECT_GT(narrow.y, wide.y + 40.0f);
    driver.screenshot("collab_uploads_narrow");
    ASSERT_TRUE(driver.click_in("Uploads", "Review\u2026"));
    ASSERT_TRUE(driver.run_until(reviewing)) << driver.app().upload->last_message.value_or("");
}

bool awaiting_discard(const AppState& app) {
    return !app.monitor_set.monitors.empty() && std::holds_alternative<MonitorAwaitingDiscard>(
                                                    app.monitor_set.monitors.front().close_state);
}

// A request to start sharing waits for its journal: its row has "Cancel sharing request",
// which drops it. Closing the program (the exit window of a capturing monitor) ends the
// collaboration session: the queue closes and the request goes, so nothing of the queue can
// be used while the program closes.
TEST_F(UploadQueueFrames, TheSharingRequestRowAndAProgramThatCloses) {
    driver.frame([](AppState& app) {
        MonitorSession& monitor = app.monitor_set.monitors.front();
        const DetectedPort& listed = app.frame.ports->detected_ports.front();
        select_detected_port(monitor,
                             DetectedPortChoice{listed.port_name, listed.label, listed.port_name});
        app.frame.actions.push_back(session_action::Connect{monitor.id});
    });
    ASSERT_TRUE(device.device_write("I (10) boot: hello\r\n"));
    ASSERT_TRUE(driver.run_until(
        [](const AppState& app) { return !app.monitor_set.monitors.front().retained.empty(); }));
    // A "From now" share whose journal has not reached its marker yet.
    const auto request_sharing = [](AppState& app) {
        app.pending_share_start =
            PendingShareStart{ShareRequest{}, make_journal_status(), 1, false};
        app.upload_status.queue_open = true;
    };
    driver.frame(request_sharing);
    driver.frames(2);
    driver.screenshot("collab_uploads_sharing_request");
    EXPECT_TRUE(queue_shows(driver, "Preparing sharing\u2026"));
    EXPECT_TRUE(queue_shows(driver, "Bench rig"));
    EXPECT_FALSE(queue_shows(driver, "No pending uploads."));
    ASSERT_TRUE(driver.click_in("Uploads", "Cancel sharing request"));
    EXPECT_FALSE(driver.app().pending_share_start);
    driver.frame();
    EXPECT_FALSE(queue_shows(driver, "Preparing sharing\u2026"));
    EXPECT_TRUE(driver.app().upload_status.queue_open);

    driver.frame(request_sharing);
    driver.close_window();
    ASSERT_TRUE(driver.run_until(awaiting_discard));
    driver.frame();
    EXPECT_FALSE(driver.app().upload_status.queue_open);
    EXPECT_FALSE(driver.app().pending_share_start);
    EXPECT_FALSE(ImGui::FindWindowByName("Uploads")->Active);
    EXPECT_FALSE(queue_shows(driver, "Preparing sharing\u2026"));
}

// The review is the queue's: closed while the source is checked, the queue shows nothing once
// the check is done, the review waiting; opened again, the review stands in the window's place
// (its card's top where the window's top was, centred alike) and the window is not drawn
// under it. Escape cancels the resume and the window is back in its place.
TEST_F(UploadQueueFrames, TheReviewTakesTheQueuesPlaceOnlyWhileTheQueueIsOpen) {
    driver.frame([](AppState& app) { app.upload_status.queue_open = true; });
    driver.frames(2);
    ImGuiWindow* uploads = ImGui::FindWindowByName("Uploads");
    ASSERT_NE(uploads, nullptr);
    const ImVec2 top_centre(uploads->Pos.x + uploads->Size.x * 0.5f, uploads->Pos.y);
    ASSERT_TRUE(driver.click_in("Uploads", "Review\u2026"));
    driver.frame([](AppState& app) { app.upload_status.queue_open = false; });  // its "Close"
    ASSERT_TRUE(driver.run_until(reviewing)) << driver.app().upload->last_message.value_or("");
    driver.frames(2);
    const std::string area =
        "##resume_upload_review_" + std::to_string(driver.app().upload->review_id);
    ImGuiWindow* review = ImGui::FindWindowByName(area.c_str());
    EXPECT_TRUE(review == nullptr || !review->Active);
    EXPECT_FALSE(uploads->Active);
    EXPECT_FALSE(driver.find("Resume upload"));
    EXPECT_TRUE(reviewing(driver.app()));

    ASSERT_TRUE(driver.click_in("##title_bar", "Uploads##upload_queue"));
    driver.move_mouse(ImVec2(100, 500));
    driver.frames(2);
    review = ImGui::FindWindowByName(area.c_str());
    ASSERT_NE(review, nullptr);
    EXPECT_TRUE(review->Active);
    EXPECT_FALSE(uploads->Active);
    EXPECT_FALSE(driver.find_in("Uploads", "Close"));
    EXPECT_TRUE(driver.find("Resume upload"));
    EXPECT_NEAR(review->Pos.x + review->Size.x * 0.5f, top_centre.x, 1.0f);
    EXPECT_NEAR(review->Pos.y + review->WindowPadding.y, top_centre.y, 1.0f);
    driver.screenshot("collab_resume_upload_review_in_place_of_uploads");

    driver.press_key(ImGuiKey_Escape);
    EXPECT_FALSE(driver.app().upload->source_review);
    EXPECT_TRUE(driver.app().upload_status.queue_open);
    driver.frame();
    EXPECT_TRUE(uploads->Active);
    EXPECT_FALSE(review->Active);
    EXPECT_TRUE(driver.find_in("Uploads", "Close"));
}

// A resume the upload step refuses (a publication or a closing program came first) leaves the
// review open with the reason in the panel, and its buttons still answer. No click of the
// panel meets that refusal, since its resume buttons are enabled by the same facts, so the
// refusal is the step's message with the panel as its origin. The publication it names is
// one that holds its run (a failure waiting for "Retry upload").
TEST_F(UploadQueueFrames, AResumeRefusalStaysInTheOpenReview) {
    driver.frame([](AppState& app) { app.upload_status.queue_open = true; });
    driver.frame([](AppState& app) {
        app.upload_queue_commands.push_back(UploadQueueCommand::review(kEntryId));
    });
    ASSERT_TRUE(driver.run_until(reviewing)) << driver.app().upload->last_message.value_or("");
    driver.frame([](AppState& app) {
        PublicationControllerState& held = app.publication.emplace();
        held.journal = make_journal_status();
        held.reader.stop = make_cancel_flag();
        held.status_text = "Upload failed.";
        note_refusal_origin(app.collaboration_view, CollaborationWindow::ResumeUpload);
        set_account_message(app.collaboration_view, AccountMessageSource::PublicationBusy,
                            kFinishCurrentPublication);
    });
    driver.frames(2);
    EXPECT_TRUE(reviewing(driver.app()));
    EXPECT_TRUE(queue_shows(driver, kFinishCurrentPublication));
    const auto& line = driver.app().collaboration_view.refusal_line;
    ASSERT_TRUE(line);
    EXPECT_EQ(line->window, CollaborationWindow::ResumeUpload);
    EXPECT_TRUE(line->drawn);
    driver.screenshot("collab_resume_upload_refused");

    // The panel's next action replaces the reason: "Cancel" ends the review.
    ASSERT_TRUE(driver.click("Cancel"));
    EXPECT_FALSE(driver.app().upload->source_review);
    EXPECT_FALSE(driver.app().collaboration_view.refusal_line);
}

// A path that is not UTF-8 never reaches the review: the catalog neither writes nor reads a
// saved upload whose source is such a path. The review itself shows and copies one with
// replacement characters.
TEST_F(UploadQueueFrames, ASourcePathThatIsNotUtf8) {
    CatalogEntry entry = driver.app().upload->saved_uploads[0];
    const std::string bad = "Morvel-\xff\xfe.mvlraw";
    for (std::string CatalogEntry::*path :
         {&CatalogEntry::source, &CatalogEntry::original_source}) {
        CatalogEntry broken = entry;
        broken.*path = bad;
        EXPECT_FALSE(write_catalog_entry(broken).ok());
    }
    const std::string text = write_catalog_entry(entry).value();
    ASSERT_TRUE(read_catalog_entry(entry.id, static_cast<std::int64_t>(entry.revision), text).ok());
    std::string raw = text;
    const std::size_t at = raw.find(entry.source);
    ASSERT_NE(at, std::string::npos);
    raw.replace(at, entry.source.size(), bad);
    EXPECT_FALSE(read_catalog_entry(entry.id, static_cast<std::int64_t>(entry.revision), raw).ok());

    driver.frame([](AppState& app) { app.upload_status.queue_open = true; });
    driver.frame([](AppState& app) {
        app.upload_queue_commands.push_back(UploadQueueCommand::review(kEntryId));
    });
    ASSERT_TRUE(driver.run_until(reviewing));
    driver.frame([&](AppState& app) { app.upload->reviewed_upload->source = bad; });
    driver.frame();
    ASSERT_TRUE(driver.click("Source details"));
    driver.frame();
    EXPECT_TRUE(queue_shows(driver, "Morvel-\ufffd\ufffd.mvlraw")) << driver.text();
    ASSERT_TRUE(driver.click("Copy selected path"));
    driver.frame();
    EXPECT_EQ(driver.clipboard(), "Morvel-\ufffd\ufffd.mvlraw");
    ASSERT_TRUE(driver.click("Cancel"));
    EXPECT_FALSE(driver.app().upload->source_review);
}

}  // namespace
}  // namespace morvel::ui::testing
