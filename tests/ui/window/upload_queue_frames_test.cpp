// The title bar's upload queue button and the "Uploads" window in the program's frames: the
// badge and hover text of a saved upload, the window opened by the button, and Escape on the
// resume review.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "app/shell/collaboration_reset.hpp"
#include "app/shell/signed_in_uploads.hpp"
#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/window/title_bar.hpp"

namespace morvel::ui::testing {
namespace {

// Signed in as alice with one paused saved upload and the list loaded.
void paused_upload(AppState& app) {
    // The frame's token check ends a signed-in session whose request clients lack their
    // address or token: give them both, as a completed sign-in does.
    ASSERT_TRUE(set_collaboration_service_address(app, "https://service.test"));
    morvel::testing::sign_in_for_uploads(app);
    const SharedAccessToken token = make_shared_access_token("token-1").value();
    app.collaboration_reads.access_token = token;
    app.publish_request.session = PublishSession{token, nullptr};
    ASSERT_TRUE(install_download_access_token(app.download_request, "token-1"));
    app.upload.emplace();
    app.upload->account = morvel::testing::upload_binding();
    CatalogEntry entry;
    entry.id = std::string(32, 'e');
    entry.account = morvel::testing::upload_binding();
    entry.state = SavedUploadState::Paused;
    entry.proof.final_clean = true;
    app.upload->saved_uploads = {entry};
}

TEST(UploadQueueFrames, TheButtonShowsTheSavedUploadAndOpensTheUploadsWindow) {
    FrameDriver driver(quiet_creation());
    driver.frames(2);
    driver.frame(paused_upload);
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
    EXPECT_EQ(driver.app().upload->saved_uploads.size(), 1u);
}

TEST(UploadQueueFrames, EscapeOnTheResumeReviewCancelsTheResumeWithoutAMessage) {
    FrameDriver driver(quiet_creation());
    driver.frames(2);
    driver.frame([](AppState& app) {
        paused_upload(app);
        app.upload->phase = UploadPhase::AwaitingReview;
        app.upload->review_id = 4;
        app.upload->reviewed_upload = app.upload->saved_uploads[0];
        app.upload->source_review.emplace();
    });
    // Opened once the account is remembered: the sign-in itself closes the queue.
    driver.frame([](AppState& app) { app.upload_status.queue_open = true; });
    driver.frame();
    ASSERT_NE(ImGui::FindWindowByName("##resume_upload_review_4"), nullptr);
    driver.press_key(ImGuiKey_Escape);
    EXPECT_EQ(driver.app().upload->phase, UploadPhase::Stopping);
    EXPECT_FALSE(driver.app().upload->source_review);
    EXPECT_FALSE(driver.app().collaboration_view.account_message);
}

}  // namespace
}  // namespace morvel::ui::testing
