// The title bar's upload queue button and the "Uploads" window in the program's frames: the
// badge and hover text of a saved upload, the window opened by the button, and Escape on the
// resume review. The saved upload is a real catalog entry beside a real journal in the local
// data folder, which the frame's upload step lists and reviews.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <string>
#include <thread>

#include "app/collaboration/publish_journal.hpp"
#include "app/shell/collaboration/collaboration_reset.hpp"
#include "app/shell/collaboration/signed_in_uploads.hpp"
#include "platform/folders.hpp"
#include "platform/temp_folder.hpp"
#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"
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

// The program with its local data folder under `home`.
AppCreation creation_at_home(const std::filesystem::path& home) {
    AppCreation creation = quiet_creation();
    creation.startup.environment = home_environment(home);
    creation.startup.capture.environment = home_environment(home);
    return creation;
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
    entry.target = {std::string(32, 'a'), std::string(32, 'b'), "Project", "Bench rig", false,
                    journal.identity, Position{}};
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
    app.collaboration_reads.access_token = token;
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

    morvel::testing::TempFolder home;
    FrameDriver driver{creation_at_home(home.path())};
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
    EXPECT_GT(driver.app().upload->review_id, review_id);
    EXPECT_FALSE(driver.app().collaboration_view.account_message);
    // Once the resume has stopped the list is loaded again: the upload stays saved.
    ASSERT_TRUE(driver.run_until(listed));
    EXPECT_FALSE(driver.app().upload->last_message);
    EXPECT_EQ(driver.app().upload->saved_uploads[0].state, SavedUploadState::Active);
}

}  // namespace
}  // namespace morvel::ui::testing
