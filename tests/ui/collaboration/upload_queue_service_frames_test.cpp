// The "Uploads" window against the test service: the first monitor captures a pseudo-terminal
// device, its capture is shared into a project, and the queue follows the real upload.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <nlohmann/json.hpp>
#include <string>

#include "app/collaboration/collaboration_command.hpp"
#include "app/shell/collaboration/collaboration_publication.hpp"
#include "app/shell/collaboration/collaboration_sharing.hpp"
#include "app/shell/collaboration/publication_steps.hpp"
#include "app/shell/collaboration/upload_queue_actions.hpp"
#include "e2e/e2e_program.hpp"
#include "e2e/sign_in_program.hpp"
#include "ui/collaboration/projects/browser_decisions.hpp"
#include "ui/collaboration/projects/project_rows.hpp"
#include "ui/collaboration/signed_in_window.hpp"
#include "ui/collaboration/transfers/share_capture_window.hpp"
#include "ui/monitor/device_sidebar.hpp"
#include "ui/widgets/accessibility.hpp"
#include "ui/window/main_panels.hpp"

namespace morvel::testing {
namespace {

using namespace std::chrono_literals;

// The bytes the service holds for a recording, read page by page.
std::string stored_bytes(const ServiceActor& actor, const std::string& recording) {
    std::string stored;
    std::size_t after = 0;
    for (;;) {
        const nlohmann::json page = actor.read_chunks(recording, after);
        for (const auto& chunk : page.at("bytes"))
            for (const auto& byte : chunk)
                stored += static_cast<char>(byte.get<int>());
        after = std::stoull(page.at("next_after").get<std::string>());
        if (!page.at("has_more").get<bool>())
            return stored;
    }
}

class UploadQueueService : public ::testing::Test {
  protected:
    // The device connected in the first monitor, alice signed in, the projects read.
    void SetUp() override {
        org = window.seed().organization("Lab");
        bench = window.seed().project(org, "Bench");
        ASSERT_TRUE(window.device().ok());
        start_as(kOperatorLogin);
    }

    // The program (started if it is not running) with the device connected and `login`
    // signed in, its projects read.
    void start_as(const std::string& login) {
        window.start();
        ASSERT_TRUE(connect_through_window(window.driver(), window.device().port().string()));
        ASSERT_TRUE(window.sign_in_with_static_token(login));
        window.driver().frame([](AppState& a) {
            a.frame.collaboration_commands.push_back(collaboration_command::RefreshProjects{});
        });
        ASSERT_TRUE(window.run_frames_until(
            [](const AppState& a) { return !a.collaboration_reads.loaded_projects.empty(); }));
    }

    // "Cancel upload" in the queue: the upload pauses with its threads ended.
    void cancel_upload() {
        if (!window.app().upload_status.queue_open) {
            ASSERT_TRUE(driver().click_in("##title_bar", "Uploads##upload_queue"));
            driver().frame();
        }
        ASSERT_TRUE(driver().click_in("Uploads", "Cancel upload"));
        ASSERT_TRUE(window.run_frames_until(
            [](const AppState& a) { return a.publication && a.publication->cancelled; }));
        ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
            return a.publication && !publication_threads_running(*a.publication);
        }));
    }

    // The program in the same folders again, signed in as `login`, its saved uploads loaded.
    void restart_as(const std::string& login) {
        window.stop();
        window.start();
        ASSERT_TRUE(window.sign_in_with_static_token(login));
        ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
            return a.upload && a.upload->account &&
                   a.upload->phase == UploadPhase::ResumeAvailable && a.upload->catalog &&
                   !a.upload->catalog->outstanding;
        }));
    }

    // The device writes `lines` lines, the first monitor captures them, and its whole capture
    // is shared into the project as the share dialog does; gives the bytes written.
    std::string capture_and_share(int lines) {
        std::string written = window.device().write_lines(0, lines);
        EXPECT_TRUE(window.run_frames_until([&](const AppState& a) {
            return a.monitor_set.monitors.front().retained.size() >= std::size_t(lines);
        }));
        share_capture();
        return written;
    }

    void share_capture(const std::string& title = "Bench log") {
        window.driver().frame([&](AppState& app) {
            const auto source =
                describe_monitor_capture_source(app, app.monitor_set.active_monitor_id, false);
            ASSERT_TRUE(source && source->healthy);
            const Project project = app.collaboration_reads.loaded_projects.front();
            auto started = start_sharing_from_monitor(
                app,
                ShareRequest{source->recording_id, source->stream_id, source->monitor_id,
                             source->epoch, project.id, project.organization_id, title, false,
                             false},
                0, 0, false);
            ASSERT_TRUE(started.ok()) << started.error();
        });
    }

    // "Dismiss status" of the paused upload in the queue; the list is read again.
    void dismiss_status() {
        ASSERT_TRUE(driver().click_in("Uploads", "Dismiss status"));
        EXPECT_FALSE(window.app().publication);
        ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
            return a.upload && a.upload->phase == UploadPhase::ResumeAvailable &&
                   !(a.upload->catalog && a.upload->catalog->outstanding);
        }));
        driver().frame();
    }

    // "Sign out" in the Account menu.
    void sign_out() {
        ASSERT_TRUE(open_account_menu(driver()));
        ASSERT_TRUE(driver().click("Sign out"));
        ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
            return a.identity.status.kind != SignInStatus::Kind::SignedIn;
        }));
    }

    // The first monitor captures the device again and the device writes `lines` lines.
    void capture_again(int first, int lines) {
        if (driver().find("##Monitor 1")) {  // the device's monitor, in front
            ASSERT_TRUE(driver().click("##Monitor 1"));
            driver().frame();
        }
        if (!window.app().monitor_set.monitors.front().capture_drain) {
            ASSERT_TRUE(driver().click_in(ui::kLeftPanelName, ui::kConnectText));
            ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
                return a.monitor_set.monitors.front().capture_drain.has_value();
            }));
        }
        window.device().write_lines(first, lines);
        ASSERT_TRUE(window.run_frames_until([&](const AppState& a) {
            const auto source =
                describe_monitor_capture_source(a, a.monitor_set.active_monitor_id, false);
            return source && source->healthy && source->committed.blocks > 0;
        }));
    }

    // Projects, once listed, and Bench's "…" menu opened.
    void open_bench_project_menu() {
        ASSERT_TRUE(driver().click_in(ui::kLeftPanelName, "Projects"));
        ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
            return !a.collaboration_reads.loaded_projects.empty() &&
                   !ui::browser_read_busy(a.collaboration_reads);
        }));
        driver().frame();
        ASSERT_TRUE(driver().click("\u2026###Project actions for Bench"));
        driver().frames(2);
    }

    // Projects, Bench's "…" menu, "Share active capture…", "Entire retained raw journal" and
    // "Start sharing": the publication starts.
    void share_through_the_projects_menu() {
        ASSERT_NO_FATAL_FAILURE(open_bench_project_menu());
        EXPECT_FALSE(window.shows(ui::kShareHintText)) << driver().text();
        ASSERT_TRUE(driver().click("Share active capture\u2026"));
        ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
            return a.capture_review.has_value();
        })) << window.app().collaboration_view.account_message.value_or("");
        driver().frames(5);  // the window settles its size and place
        EXPECT_FALSE(window.shows(ui::kSharingUnavailableText));
        // "Start sharing" waits for the saved uploads, read again as the window opens.
        ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
            return a.capture_review && a.capture_review->saved_uploads_asked &&
                   a.upload->phase == UploadPhase::ResumeAvailable && a.upload->catalog &&
                   !a.upload->catalog->outstanding;
        }));
        driver().frame();
        ASSERT_TRUE(driver().click(ui::kShareEntireJournalText));
        ASSERT_TRUE(driver().click(ui::kStartSharingText));
        ASSERT_TRUE(window.app().publication.has_value())
            << window.app().collaboration_view.account_message.value_or("");
        ASSERT_TRUE(driver().click("##Monitor 1"));  // back to the device
        driver().frame();
    }

    // Projects, Bench's "…" menu: the share of the active capture is held back by the ended
    // upload, whose "Dismiss status" the menu points to. The menu is closed again.
    void expect_share_held_by_the_ended_upload() {
        ASSERT_NO_FATAL_FAILURE(open_bench_project_menu());
        EXPECT_TRUE(window.shows(ui::kDismissStatusHintText)) << driver().text();
        driver().press_key(ImGuiKey_Escape);
        driver().frame();
        ASSERT_TRUE(driver().click("##Monitor 1"));  // back to the device
        driver().frame();
    }

    // "Share live" on the device's monitor, Bob picked and invited.
    void share_live_with(const std::string& bob) {
        ASSERT_TRUE(driver().click("Share live"));
        ASSERT_TRUE(window.run_frames_until([&](const AppState& a) {
            return a.live_sharing.members_project_id == bench && !a.live_sharing.members_worker &&
                   a.live_sharing.members.size() == 1;
        })) << window.app().live_sharing.error_text.value_or("");
        driver().frames(2);
        ASSERT_TRUE(driver().click("##teammate_" + bob));
        driver().frame();
        ASSERT_TRUE(driver().click("Invite 1 teammate"));
    }

    // The capture ends and its publication seals, every thread of it joined.
    void disconnect_until_sealed() {
        ASSERT_TRUE(driver().click_in(ui::kLeftPanelName, ui::kDisconnectText));
        ASSERT_TRUE(window.run_frames_until(
            [](const AppState& a) {
                return a.publication && a.publication->sealed &&
                       !publication_threads_running(*a.publication);
            },
            60s))
            << window.app().publication->status_text.value_or("");
    }

    ui::testing::FrameDriver& driver() { return window.driver(); }

    // A share of ten lines paused by "Cancel upload", the device disconnected; the next program
    // signs alice in and opens "Review…" of the saved upload from Uploads.
    void review_a_paused_upload_after_a_restart() {
        capture_and_share(10);
        ASSERT_TRUE(window.run_frames_until(
            [](const AppState& a) { return a.publication && a.publication->registered; }));
        ASSERT_NO_FATAL_FAILURE(cancel_upload());
        ASSERT_TRUE(driver().click_in(ui::kLeftPanelName, ui::kDisconnectText));
        driver().frames(5);
        window.stop();
        ASSERT_NO_FATAL_FAILURE(start_as(kOperatorLogin));
        ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
            return a.upload && a.upload->phase == UploadPhase::ResumeAvailable &&
                   !a.upload->saved_uploads.empty();
        }));
        ASSERT_TRUE(driver().click_in("##title_bar", "Uploads##upload_queue"));
        driver().frame();
        ASSERT_TRUE(driver().click_in("Uploads", "Review\u2026"));
        ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
            return a.upload->phase == UploadPhase::AwaitingReview && a.upload->source_review;
        })) << window.app().upload->last_message.value_or("");
    }

    // "Close" stands at the window's bottom edge, whatever room the list leaves above it.
    void expect_footer_at_bottom() {
        driver().frame();
        const auto close = driver().find_in("Uploads", "Close");
        ASSERT_TRUE(close);
        const ImGuiWindow* uploads = ImGui::FindWindowByName("Uploads");
        ASSERT_NE(uploads, nullptr);
        const float bottom = uploads->Pos.y + uploads->Size.y - uploads->WindowPadding.y;
        EXPECT_NEAR(close->max.y, bottom, 2.0f);
        EXPECT_FALSE(uploads->ScrollbarY);
    }

    SignedInWindow window;
    std::string org;
    std::string bench;
};

TEST_F(UploadQueueService, ARunningUploadShowsItsProgressAndFinishesWithTheWindowClosed) {
    const std::string written = capture_and_share(40);
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return a.publication && a.publication->acknowledged.bytes > 0;
    })) << window.app().publication->status_text.value_or("");

    // The title bar's button carries the running upload: its badge widens it, its hover
    // text tells of the work.
    driver().frame();
    const auto button = driver().find_in("##title_bar", "Uploads##upload_queue");
    ASSERT_TRUE(button);
    EXPECT_GT(button->max.x - button->min.x, 32.0f);
    driver().move_mouse(button->centre());
    driver().frame();
    EXPECT_TRUE(
        window.shows("Uploads \u2014 No uploads need attention. 0 saved uploads. Work in "
                     "progress."))
        << driver().text();

    ASSERT_TRUE(driver().click_in("##title_bar", "Uploads##upload_queue"));
    driver().frame();
    EXPECT_TRUE(window.shows("Bench log"));
    EXPECT_TRUE(window.shows("Bench"));
    EXPECT_TRUE(window.shows("Uploading saved bytes"));
    EXPECT_TRUE(window.shows("Confirmed on server: "));
    EXPECT_TRUE(driver().find_in("Uploads", "Cancel upload"));
    driver().move_mouse(ImVec2(700.0f, 620.0f));
    expect_footer_at_bottom();
    driver().screenshot("collab_uploads_running");

    // More lines: the confirmed bytes grow.
    const std::uint64_t confirmed_before = window.app().publication->acknowledged.bytes;
    const std::string more = window.device().write_lines(40, 20);
    ASSERT_TRUE(window.run_frames_until(
        [&](const AppState& a) { return a.publication->acknowledged.bytes > confirmed_before; }));

    // "Close" hides the queue; the capture ends and the upload still finishes.
    ASSERT_TRUE(driver().click_in("Uploads", "Close"));
    EXPECT_FALSE(window.app().upload_status.queue_open);
    ASSERT_TRUE(driver().click_in(ui::kLeftPanelName, ui::kDisconnectText));
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return a.publication && a.publication->sealed; }, 60s));
    ASSERT_TRUE(driver().click_in("##title_bar", "Uploads##upload_queue"));
    driver().frame();
    EXPECT_TRUE(window.shows("Upload complete"));
    const std::string all = std::to_string((written + more).size());
    EXPECT_TRUE(
        window.shows("Confirmed on server: " + all + " B \u00b7 saved locally: " + all + " B"))
        << driver().text();
    EXPECT_EQ(stored_bytes(window.operator_actor(), window.app().publication->target.recording),
              written + more);
}

TEST_F(UploadQueueService, ACancelledUploadIsResumedByTheNextProgramInTheSameFolders) {
    const std::string written = capture_and_share(40);
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return a.publication && a.publication->registered; }));
    const std::string recording = window.app().publication->target.recording;

    // "Cancel upload" pauses it; the local capture goes on.
    ASSERT_NO_FATAL_FAILURE(cancel_upload());
    driver().frame();
    EXPECT_TRUE(window.shows("Upload paused"));
    EXPECT_FALSE(window.app().monitor_set.monitors.front().port_name.empty());
    ASSERT_TRUE(driver().click_in(ui::kLeftPanelName, ui::kDisconnectText));
    driver().frames(5);

    // The next program in the same folders lists the paused upload and resumes it.
    window.stop();
    window.start();
    ASSERT_TRUE(window.sign_in_with_static_token());
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return a.upload && a.upload->phase == UploadPhase::ResumeAvailable &&
               !a.upload->saved_uploads.empty();
    }));
    ASSERT_TRUE(driver().click_in("##title_bar", "Uploads##upload_queue"));
    driver().frame();
    EXPECT_TRUE(window.shows("Bench log"));
    ASSERT_TRUE(driver().click_in("Uploads", "Review\u2026"));
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return a.upload->phase == UploadPhase::AwaitingReview && a.upload->source_review;
    })) << window.app().upload->last_message.value_or("");
    driver().frame();
    // The paused upload's proof ends before the capture's final marker: a copy of the proven
    // bytes is offered, and nothing lies beyond them.
    EXPECT_TRUE(window.shows("Capture termination: not proven."));
    EXPECT_FALSE(driver().find("Resume upload"));
    EXPECT_FALSE(driver().find("Include recoverable tail and resume"));
    ASSERT_TRUE(driver().click("Copy proven capture and resume"));
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return a.publication && a.publication->sealed; }, 60s))
        << window.app().upload->last_message.value_or("")
        << window.app().collaboration_view.account_message.value_or("");
    driver().frame();
    EXPECT_TRUE(window.shows("Interrupted prefix uploaded"));
    EXPECT_EQ(stored_bytes(window.operator_actor(), recording), written);
}

// A review refused because an upload runs is the Uploads window's line while the upload runs,
// and goes as soon as the upload has ended: no other click in the window ends it, and "Upload
// complete" stays.
TEST_F(UploadQueueService, ARefusalBecauseAnUploadRunsGoesWhenTheUploadEnds) {
    capture_and_share(10);
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return a.publication && a.publication->registered; }));
    ASSERT_TRUE(driver().click_in("##title_bar", "Uploads##upload_queue"));
    driver().frame();
    // A "Review…" of a saved upload that the window recorded as the upload took the uploader.
    driver().frame([](AppState& app) {
        note_refusal_origin(app.collaboration_view, CollaborationWindow::UploadQueue);
        const UploadQueueStamp stamp = upload_queue_stamp(app, refresh_upload_status(app));
        carry_out_upload_queue_actions(app,
                                       {{UploadQueueCommand::review(std::string(32, 'e')), stamp}});
    });
    const CollaborationViewState& view = window.app().collaboration_view;
    ASSERT_EQ(view.account_message, std::optional<std::string>(kFinishCurrentPublication));
    window.device().write_lines(10, 10);
    driver().frames(3);
    EXPECT_FALSE(publication_ended(window.app()));
    EXPECT_TRUE(window.shows(kFinishCurrentPublication)) << driver().text();
    ASSERT_TRUE(view.refusal_line);
    EXPECT_EQ(view.refusal_line->window, CollaborationWindow::UploadQueue);
    driver().screenshot("collab_uploads_refused_while_uploading");

    ASSERT_TRUE(driver().click_in(ui::kLeftPanelName, ui::kDisconnectText));
    ASSERT_TRUE(
        window.run_frames_until([](const AppState& a) { return publication_ended(a); }, 60s));
    driver().frame();
    EXPECT_TRUE(window.shows("Upload complete"));
    EXPECT_FALSE(window.shows(kFinishCurrentPublication)) << driver().text();
    EXPECT_FALSE(view.refusal_line);
    EXPECT_FALSE(view.account_message);
    driver().screenshot("collab_uploads_refusal_ended_with_upload");
}

// Sends that fail leave the upload in need of attention with "Retry upload"; once the service
// answers again the retry sends at once, and the finished upload's "Dismiss status" clears it.
TEST_F(UploadQueueService, AFailedSendIsRetriedAndTheFinishedStatusDismissed) {
    const std::string written = capture_and_share(10);
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return a.publication && a.publication->registered; }));
    const std::string recording = window.app().publication->target.recording;
    window.service().add_fault(
        {{"kind", "reply"}, {"status", 503}, {"path", "/v1/recordings/" + recording + "/*"}});
    const std::string more = window.device().write_lines(10, 10);
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return a.publication && a.publication->status_text; }, 60s));
    ASSERT_TRUE(driver().click_in("##title_bar", "Uploads##upload_queue"));
    driver().frame();
    EXPECT_TRUE(window.shows("Upload needs attention"));
    EXPECT_TRUE(window.shows(*window.app().publication->status_text));
    ASSERT_TRUE(driver().find_in("Uploads", "Retry upload"));
    EXPECT_FALSE(driver().find_in("Uploads", "Dismiss status"));
    driver().screenshot("collab_uploads_attention");

    window.service().clear_faults();
    ASSERT_TRUE(driver().click_in("Uploads", "Retry upload"));
    EXPECT_FALSE(window.app().publication->status_text);
    EXPECT_FALSE(window.app().publication->retry_at);
    ASSERT_TRUE(driver().click_in(ui::kLeftPanelName, ui::kDisconnectText));
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) {
            return a.publication && a.publication->sealed &&
                   !publication_threads_running(*a.publication);
        },
        60s));
    driver().frame();
    EXPECT_TRUE(window.shows("Upload complete"));
    EXPECT_FALSE(driver().find_in("Uploads", "Retry upload"));
    ASSERT_NO_FATAL_FAILURE(dismiss_status());
    EXPECT_FALSE(window.shows("Upload complete"));
    EXPECT_TRUE(window.shows("No pending uploads."));
    EXPECT_EQ(stored_bytes(window.operator_actor(), recording), written + more);
}

// A saved upload that the teammate left in the same folders is listed only for the teammate.
TEST_F(UploadQueueService, AnotherAccountsSavedUploadIsListedOnlyForThatAccount) {
    window.seed().member(org, window.teammate(), bench, "write");
    window.stop();
    ASSERT_NO_FATAL_FAILURE(start_as(kTeammateLogin));
    capture_and_share(10);
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return a.publication && a.publication->registered; }));
    ASSERT_NO_FATAL_FAILURE(cancel_upload());
    ASSERT_TRUE(driver().click_in(ui::kLeftPanelName, ui::kDisconnectText));
    driver().frames(5);

    ASSERT_NO_FATAL_FAILURE(restart_as(kOperatorLogin));
    ASSERT_TRUE(driver().click_in("##title_bar", "Uploads##upload_queue"));
    driver().frame();
    EXPECT_FALSE(window.shows("Bench log"));
    EXPECT_FALSE(driver().find_in("Uploads", "Review\u2026"));
    EXPECT_TRUE(window.shows("No pending uploads.")) << driver().text();

    ASSERT_NO_FATAL_FAILURE(restart_as(kTeammateLogin));
    ASSERT_TRUE(driver().click_in("##title_bar", "Uploads##upload_queue"));
    driver().frame();
    EXPECT_TRUE(window.shows("Bench log"));
    EXPECT_TRUE(driver().find_in("Uploads", "Review\u2026"));
}

// Saved uploads that came about while the list stood (the upload just paused and dismissed),
// and the others beside a resumed one, stay listed without "Refresh".
TEST_F(UploadQueueService, SavedUploadsStayListedAfterADismissAndBesideAResumedUpload) {
    capture_and_share(10);
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return a.publication && a.publication->registered; }));
    const std::string first = window.app().publication->target.recording;
    ASSERT_NO_FATAL_FAILURE(cancel_upload());
    ASSERT_NO_FATAL_FAILURE(dismiss_status());
    EXPECT_TRUE(window.shows("Bench log"));
    EXPECT_TRUE(driver().find_in("Uploads", "Review\u2026"));
    EXPECT_FALSE(window.shows("No pending uploads.")) << driver().text();

    // A second capture of the device, shared and paused the same way.
    ASSERT_TRUE(driver().click_in(ui::kLeftPanelName, ui::kDisconnectText));
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return !a.monitor_set.monitors.front().capture_drain; }));
    ASSERT_TRUE(driver().click_in(ui::kLeftPanelName, ui::kConnectText));
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return a.monitor_set.monitors.front().capture_drain.has_value();
    }));
    window.device().write_lines(100, 10);
    ASSERT_TRUE(window.run_frames_until([&](const AppState& a) {
        const auto source =
            describe_monitor_capture_source(a, a.monitor_set.active_monitor_id, false);
        return source && source->healthy && source->recording_id != first;
    }));
    share_capture("Second log");
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return a.publication && a.publication->registered; }));
    ASSERT_NO_FATAL_FAILURE(cancel_upload());
    ASSERT_NO_FATAL_FAILURE(dismiss_status());
    EXPECT_TRUE(window.shows("Bench log"));
    EXPECT_TRUE(window.shows("Second log"));
    ASSERT_TRUE(driver().click_in(ui::kLeftPanelName, ui::kDisconnectText));
    driver().frames(5);

    // The next program resumes the first; the second stays listed beside it and after it.
    ASSERT_NO_FATAL_FAILURE(restart_as(kOperatorLogin));
    ASSERT_TRUE(driver().click_in("##title_bar", "Uploads##upload_queue"));
    driver().frame();
    const ui::AccessibleNote* note = ui::find_accessible("Review saved upload: Bench log");
    ASSERT_NE(note, nullptr) << driver().text();
    const auto review = driver().find_id(note->id);
    ASSERT_TRUE(review);
    driver().click_item(*review);
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return a.upload->phase == UploadPhase::AwaitingReview && a.upload->source_review;
    })) << window.app().upload->last_message.value_or("");
    driver().frame();
    ASSERT_TRUE(driver().click("Copy proven capture and resume"));
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) {
            return a.publication && a.publication->sealed &&
                   !publication_threads_running(*a.publication) &&
                   a.upload->phase == UploadPhase::ResumeAvailable &&
                   !(a.upload->catalog && a.upload->catalog->outstanding);
        },
        60s))
        << window.app().upload->last_message.value_or("");
    EXPECT_EQ(window.app().publication->target.recording, first);
    driver().frame();
    EXPECT_TRUE(window.shows("Interrupted prefix uploaded"));
    EXPECT_TRUE(window.shows("Second log")) << driver().text();
    driver().move_mouse(ImVec2(700.0f, 620.0f));
    expect_footer_at_bottom();
    driver().screenshot("collab_uploads_beside_resumed");
    ASSERT_NO_FATAL_FAILURE(dismiss_status());
    EXPECT_TRUE(window.shows("Second log"));
    EXPECT_FALSE(window.shows("Bench log"));
    EXPECT_FALSE(window.shows("No pending uploads.")) << driver().text();
}

// The next program resumes the paused upload and the service's reply to its read of the receipts
// is cut short: the resume stops with that failure, the saved upload stays listed under it, and
// its "Review…" takes it up again to the sealed recording that holds every byte.
TEST_F(UploadQueueService, AResumeWhoseReceiptReadIsCutStaysListedAndIsReviewedAgain) {
    const std::string written = capture_and_share(40);
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return a.publication && a.publication->acknowledged.bytes > 0; }));
    const std::string recording = window.app().publication->target.recording;
    ASSERT_NO_FATAL_FAILURE(cancel_upload());
    ASSERT_TRUE(driver().click_in(ui::kLeftPanelName, ui::kDisconnectText));
    driver().frames(5);
    ASSERT_NO_FATAL_FAILURE(restart_as(kOperatorLogin));
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return !a.upload->saved_uploads.empty(); }));
    ASSERT_TRUE(driver().click_in("##title_bar", "Uploads##upload_queue"));
    const auto review_and = [&](const char* resume) {
        driver().frame();
        ASSERT_TRUE(driver().click_in("Uploads", "Review\u2026")) << driver().text();
        ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
            return a.upload->phase == UploadPhase::AwaitingReview && a.upload->source_review;
        })) << window.app().upload->last_message.value_or("");
        driver().frame();
        ASSERT_TRUE(driver().click(resume)) << driver().text();
    };
    ASSERT_NO_FATAL_FAILURE(review_and("Copy proven capture and resume"));
    window.service().add_fault({{"kind", "truncate"},
                                {"method", "GET"},
                                {"path", "/v1/recordings/*/chunks"},
                                {"count", 1}});
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return a.upload->last_message && a.upload->phase == UploadPhase::ResumeAvailable &&
               !has_pending_upload_work(*a.upload);
    }));
    const nlohmann::json log = window.service().request_log();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const nlohmann::json& r) {
        return r.value("fault", std::string()) == "truncate";
    })) << log.dump();
    EXPECT_FALSE(window.app().publication);
    const std::string failure = *window.app().upload->last_message;
    driver().frame();
    EXPECT_TRUE(window.shows("Upload needs attention"));
    EXPECT_TRUE(window.shows(failure)) << driver().text();
    EXPECT_TRUE(window.shows("Bench log")) << driver().text();
    driver().move_mouse(ImVec2(700.0f, 620.0f));
    driver().frame();
    driver().screenshot("collab_uploads_resume_cut_short");

    // The entry now reads from the copy it checkpointed, its proven end.
    ASSERT_NO_FATAL_FAILURE(review_and("Resume upload"));
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) {
            return a.publication && a.publication->sealed &&
                   !publication_threads_running(*a.publication);
        },
        60s))
        << window.app().upload->last_message.value_or("");
    EXPECT_EQ(window.app().publication->target.recording, recording);
    driver().frame();
    EXPECT_TRUE(window.shows("Interrupted prefix uploaded"));
    EXPECT_EQ(stored_bytes(window.operator_actor(), recording), written);
}

// The monitor's first capture is published to completion and its "Upload complete" is left
// standing; the monitor connects again. "Share live" offers the new capture, but its share waits
// for the finished upload's "Dismiss status", as every share does: the invitation is refused
// with the reason, nothing is shared, and once the status is dismissed the reason goes and the
// live share takes the uploader.
TEST_F(UploadQueueService, ALiveShareOfTheNextCaptureWaitsForTheFinishedUploadsDismissStatus) {
    window.seed().member(org, window.teammate(), bench, "read");
    const std::string bob = window.teammate().principal_id();
    capture_and_share(10);
    ASSERT_TRUE(driver().click_in(ui::kLeftPanelName, ui::kDisconnectText));
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) {
            return a.publication && a.publication->sealed &&
                   !publication_threads_running(*a.publication);
        },
        60s));
    const std::string published = window.app().publication->target.recording;
    ASSERT_TRUE(driver().click_in(ui::kLeftPanelName, ui::kConnectText));
    window.device().write_lines(10, 5);
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return a.monitor_set.monitors.front().retained.size() >= 15; }));
    const auto source =
        describe_live_capture_source(window.app(), window.app().monitor_set.active_monitor_id);
    ASSERT_TRUE(source);
    EXPECT_NE(source->journal_identity, published);
    EXPECT_TRUE(source->ready);

    ASSERT_NO_FATAL_FAILURE(share_live_with(bob));
    driver().frames(2);
    const AppState& app = window.app();
    EXPECT_FALSE(app.live_sharing.share);
    EXPECT_EQ(app.live_sharing.error_text, kUploaderBusyText);
    ASSERT_TRUE(app.publication);
    EXPECT_EQ(app.publication->target.recording, published);
    driver().screenshot("collab_share_live_waits_for_dismiss_status");
    ASSERT_TRUE(driver().click("Close"));

    // "Dismiss status" in Uploads: the reason goes and the share goes through.
    ASSERT_TRUE(driver().click_in("##title_bar", "Uploads##upload_queue"));
    driver().frame();
    EXPECT_TRUE(window.shows("Upload complete"));
    ASSERT_TRUE(driver().click_in("Uploads", "Dismiss status"));
    driver().frames(2);
    EXPECT_FALSE(app.publication);
    EXPECT_FALSE(app.live_sharing.error_text);
    ASSERT_TRUE(driver().click_in("Uploads", "Close"));
    ASSERT_NO_FATAL_FAILURE(share_live_with(bob));
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) {
            return a.live_sharing.share && a.live_sharing.share->sent_invitations.size() == 1;
        },
        30s))
        << app.live_sharing.error_text.value_or("")
        << app.collaboration_view.account_message.value_or("");
    ASSERT_TRUE(app.publication);
    EXPECT_TRUE(app.publication->live);
    EXPECT_EQ(app.publication->target.recording, app.live_sharing.share->recording_id);
    EXPECT_FALSE(app.collaboration_view.account_message);
}

// The monitor's upload fails on the service and is cancelled, its reason left standing; the
// monitor connects again and its new capture is shared live. The live share is refused while
// the cancelled upload holds the uploader, and Uploads keeps that upload as it was, reason and
// its one "Dismiss status" and all: no second outcome of it appears beside it.
TEST_F(UploadQueueService, AFailedUploadsReasonStaysInUploadsWhileItHoldsALiveShareBack) {
    window.seed().member(org, window.teammate(), bench, "read");
    const std::string bob = window.teammate().principal_id();
    capture_and_share(10);
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return a.publication && a.publication->registered; }));
    const std::string recording = window.app().publication->target.recording;
    window.service().add_fault(
        {{"kind", "reply"}, {"status", 503}, {"path", "/v1/recordings/" + recording + "/*"}});
    window.device().write_lines(10, 10);
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return a.publication && a.publication->status_text; }, 60s));
    const std::string reason = *window.app().publication->status_text;
    ASSERT_NO_FATAL_FAILURE(cancel_upload());
    window.service().clear_faults();
    ASSERT_TRUE(driver().click_in("Uploads", "Close"));

    ASSERT_TRUE(driver().click_in(ui::kLeftPanelName, ui::kDisconnectText));
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return !a.monitor_set.monitors.front().capture_drain; }));
    ASSERT_TRUE(driver().click_in(ui::kLeftPanelName, ui::kConnectText));
    window.device().write_lines(20, 5);
    ASSERT_TRUE(window.run_frames_until([&](const AppState& a) {
        const auto source = describe_live_capture_source(a, a.monitor_set.active_monitor_id);
        return source && source->ready && source->journal_identity != recording;
    }));
    ASSERT_NO_FATAL_FAILURE(share_live_with(bob));
    driver().frames(2);
    EXPECT_FALSE(window.app().live_sharing.share);
    EXPECT_EQ(window.app().live_sharing.error_text, kUploaderBusyText);
    ASSERT_TRUE(driver().click("Close")) << driver().text();

    ASSERT_TRUE(driver().click_in("##title_bar", "Uploads##upload_queue"));
    driver().frames(2);
    EXPECT_TRUE(window.shows("Upload paused")) << driver().text();
    EXPECT_TRUE(window.shows("Bench log"));
    EXPECT_TRUE(window.shows(reason)) << driver().text();
    EXPECT_EQ(driver().text().find("Upload paused"), driver().text().rfind("Upload paused"));
    driver().move_mouse(ImVec2(700.0f, 620.0f));
    driver().frame();
    driver().screenshot("collab_uploads_outcome_holds_live_share");
    ASSERT_NO_FATAL_FAILURE(dismiss_status());
    EXPECT_FALSE(window.shows("Upload paused")) << driver().text();
    EXPECT_FALSE(window.shows(reason));
    EXPECT_FALSE(driver().find_in("Uploads", "Dismiss status"));
    EXPECT_TRUE(driver().find_in("Uploads", "Review\u2026"));
    EXPECT_FALSE(window.app().live_sharing.error_text);
}

// Alice resumes her saved upload to "Interrupted prefix uploaded", the reply to its finalize
// cut short on the way, and leaves its status standing; she signs out and Bob signs in on the
// same program. The ended upload is not his to dismiss and
// holds nothing back from him: "Share active capture…" is offered and his share goes through.
// What Alice's upload came to stays hers: when she signs in again it is her ended upload as she
// left it, holding her next share back until its "Dismiss status" in Uploads, and Bob's
// "Upload complete", left standing, holds her back no more.
TEST_F(UploadQueueService, AnotherAccountsEndedUploadHoldsNothingBackAndStaysForItsAccount) {
    window.seed().member(org, window.teammate(), bench, "write");
    ASSERT_NO_FATAL_FAILURE(review_a_paused_upload_after_a_restart());
    driver().frame();
    window.service().clear_request_log();
    window.service().add_fault({{"kind", "truncate"},
                                {"method", "POST"},
                                {"path", "/v1/recordings/*/finalize"},
                                {"count", 1}});
    ASSERT_TRUE(driver().click("Copy proven capture and resume"));
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) {
            return a.publication && a.publication->sealed &&
                   !publication_threads_running(*a.publication);
        },
        60s))
        << window.app().upload->last_message.value_or("");
    const nlohmann::json log = window.service().request_log();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const nlohmann::json& r) {
        return r.value("fault", std::string()) == "truncate";
    })) << log.dump();
    driver().frame();
    EXPECT_TRUE(window.shows("Interrupted prefix uploaded"));
    ASSERT_TRUE(driver().click_in("Uploads", "Close"));

    // Bob, on the same program.
    ASSERT_NO_FATAL_FAILURE(sign_out());
    ASSERT_TRUE(window.sign_in_with_static_token(kTeammateLogin));
    ASSERT_NO_FATAL_FAILURE(capture_again(10, 5));
    ASSERT_NO_FATAL_FAILURE(share_through_the_projects_menu());
    const std::string bobs = window.app().publication->target.recording;
    ASSERT_NO_FATAL_FAILURE(disconnect_until_sealed());
    ASSERT_TRUE(driver().click_in("##title_bar", "Uploads##upload_queue"));
    driver().frame();
    EXPECT_TRUE(window.shows("Upload complete"));
    EXPECT_FALSE(window.shows("Interrupted prefix uploaded")) << driver().text();
    EXPECT_TRUE(driver().find_in("Uploads", "Dismiss status"));
    ASSERT_TRUE(driver().click_in("Uploads", "Close"));

    // Alice again: her ended upload, with its "Dismiss status", holds her share back until she
    // dismisses it; Bob's holds her share back no more.
    ASSERT_NO_FATAL_FAILURE(sign_out());
    ASSERT_TRUE(window.sign_in_with_static_token(kOperatorLogin));
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return !a.collaboration_reads.loaded_projects.empty() && a.publication;
    }));
    EXPECT_TRUE(own_publication_ended(window.app()));
    ASSERT_NO_FATAL_FAILURE(capture_again(15, 5));
    ASSERT_NO_FATAL_FAILURE(expect_share_held_by_the_ended_upload());
    ASSERT_TRUE(driver().click_in("##title_bar", "Uploads##upload_queue"));
    driver().frames(2);
    EXPECT_TRUE(window.shows("Interrupted prefix uploaded")) << driver().text();
    EXPECT_EQ(driver().text().find("Dismiss status"), driver().text().rfind("Dismiss status"));
    EXPECT_TRUE(window.shows("Bench log"));
    EXPECT_FALSE(window.shows("Upload complete"));
    EXPECT_FALSE(window.shows("Previous upload status"));
    driver().move_mouse(ImVec2(700.0f, 620.0f));
    driver().frame();
    driver().screenshot("collab_uploads_outcome_after_account_change");
    ASSERT_TRUE(driver().click_in("Uploads", "Dismiss status"));
    driver().frames(2);
    EXPECT_FALSE(window.shows("Interrupted prefix uploaded")) << driver().text();
    EXPECT_FALSE(driver().find_in("Uploads", "Dismiss status"));
    ASSERT_TRUE(driver().click_in("Uploads", "Close"));
    ASSERT_NO_FATAL_FAILURE(share_through_the_projects_menu());
    EXPECT_NE(window.app().publication->target.recording, bobs);
}

// Alice's upload is paused by "Cancel upload" and left standing; she signs out, Bob signs in
// and out again. When she comes back she finds her paused upload as she left it: "Upload
// paused" with its "Dismiss status", the title bar counting no saved upload that Uploads does
// not list, and that dismissal lists the saved upload with its "Review…", which resumes it.
TEST_F(UploadQueueService, AnAccountThatComesBackFindsItsPausedUploadWithWhatResumesIt) {
    window.seed().member(org, window.teammate(), bench, "write");
    const std::string written = capture_and_share(10);
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return a.publication && a.publication->registered; }));
    const std::string recording = window.app().publication->target.recording;
    ASSERT_NO_FATAL_FAILURE(cancel_upload());
    ASSERT_TRUE(driver().click_in("Uploads", "Close"));
    ASSERT_TRUE(driver().click_in(ui::kLeftPanelName, ui::kDisconnectText));
    driver().frames(5);

    ASSERT_NO_FATAL_FAILURE(sign_out());
    ASSERT_TRUE(window.sign_in_with_static_token(kTeammateLogin));
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return a.upload && a.upload->account && a.upload->phase == UploadPhase::ResumeAvailable;
    }));
    EXPECT_FALSE(window.app().publication);  // Alice's, held aside for her
    ASSERT_NO_FATAL_FAILURE(sign_out());
    ASSERT_TRUE(window.sign_in_with_static_token(kOperatorLogin));
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return a.publication && a.upload && a.upload->account &&
               a.upload->phase == UploadPhase::ResumeAvailable && !a.upload->saved_uploads.empty();
    }));
    EXPECT_TRUE(window.app().publication->cancelled);

    driver().frame();
    const auto button = driver().find_in("##title_bar", "Uploads##upload_queue");
    ASSERT_TRUE(button);
    driver().move_mouse(button->centre());
    driver().frame();
    EXPECT_TRUE(window.shows("0 saved uploads.")) << driver().text();
    ASSERT_TRUE(driver().click_in("##title_bar", "Uploads##upload_queue"));
    driver().frames(2);
    EXPECT_TRUE(window.shows("Upload paused")) << driver().text();
    EXPECT_TRUE(driver().find_in("Uploads", "Dismiss status"));
    EXPECT_FALSE(driver().find_in("Uploads", "Review\u2026"));
    driver().move_mouse(ImVec2(700.0f, 620.0f));
    driver().frame();
    driver().screenshot("collab_uploads_paused_after_account_change");

    ASSERT_NO_FATAL_FAILURE(dismiss_status());
    EXPECT_TRUE(window.shows("Bench log"));
    ASSERT_TRUE(driver().click_in("Uploads", "Review\u2026"));
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return a.upload->phase == UploadPhase::AwaitingReview && a.upload->source_review;
    })) << window.app().upload->last_message.value_or("");
    driver().frame();
    ASSERT_TRUE(driver().click("Copy proven capture and resume"));
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return a.publication && a.publication->sealed; }, 60s))
        << window.app().upload->last_message.value_or("")
        << window.app().collaboration_view.account_message.value_or("");
    EXPECT_EQ(window.app().publication->target.recording, recording);
    EXPECT_EQ(stored_bytes(window.operator_actor(), recording), written);
}

// While a saved upload is under review it holds the uploader: the share dialog opened then
// offers no share ("Start sharing" disabled with the reason the dialog gives for a busy
// uploader), rather than offering one that its start refuses. Once the review is cancelled the
// share goes through.
TEST_F(UploadQueueService, ASavedUploadUnderReviewHoldsTheShareDialogsStartUntilTheReviewEnds) {
    ASSERT_NO_FATAL_FAILURE(review_a_paused_upload_after_a_restart());
    ASSERT_NO_FATAL_FAILURE(capture_again(10, 5));

    // The share dialog on the new capture, the review still open.
    const AppState& app = window.app();
    driver().frame([&](AppState& a) {
        a.frame.collaboration_commands.push_back(collaboration_command::ReviewCaptureForSharing{
            a.collaboration_reads.loaded_projects[0]});
    });
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return a.capture_review.has_value();
    })) << app.collaboration_view.account_message.value_or("");
    driver().frames(5);  // the window settles its size and place
    EXPECT_TRUE(window.shows(ui::kSharingUnavailableText)) << driver().text();
    ASSERT_TRUE(driver().click(ui::kShareEntireJournalText));
    EXPECT_EQ(app.collaboration_view.share_boundary, ShareBoundary::FromNow);
    ASSERT_TRUE(driver().click(ui::kStartSharingText));
    driver().frame();
    EXPECT_TRUE(app.capture_review.has_value());
    EXPECT_FALSE(app.publication);
    EXPECT_FALSE(app.pending_share_start);
    EXPECT_FALSE(app.collaboration_view.account_message) << *app.collaboration_view.account_message;
    driver().screenshot("collab_share_capture_beside_resume_review");
    ASSERT_TRUE(driver().click(ui::kShareCancelText));
    driver().frame();

    // The review cancelled, the uploader is free and the share goes through.
    ASSERT_TRUE(driver().click("Cancel"));
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return !a.upload->reviewed_upload && a.upload->phase == UploadPhase::ResumeAvailable;
    }));
    ASSERT_NO_FATAL_FAILURE(share_through_the_projects_menu());
}

// Without a user data folder no upload bookkeeping can exist: "Uploads" says that its storage
// is unavailable instead of loading for good, the title bar's badge asks for attention, and
// the account message is left alone.
TEST(UploadQueueStorage, WithoutADataFolderUploadsSaysItsStorageIsUnavailable) {
    SignedInWindow window;
    window.seed().project(window.seed().organization("Lab"), "Bench");
    window.start();
    window.app().capture_system.environment = [](const char*) {
        return std::optional<std::string>();
    };
    ASSERT_TRUE(window.sign_in_with_static_token());
    ui::testing::FrameDriver& driver = window.driver();
    driver.frames(3);
    const auto button = driver.find_in("##title_bar", "Uploads##upload_queue");
    ASSERT_TRUE(button);
    driver.move_mouse(button->centre());
    driver.frame();
    EXPECT_TRUE(window.shows("Uploads \u2014 Queue needs attention.")) << driver.text();
    EXPECT_FALSE(window.shows("Checking saved uploads."));
    ASSERT_TRUE(driver.click_in("##title_bar", "Uploads##upload_queue"));
    driver.frames(2);
    EXPECT_TRUE(window.shows("Upload needs attention"));
    EXPECT_TRUE(window.shows("Local upload storage is unavailable."));
    EXPECT_FALSE(window.shows("Upload history is loading\u2026"));
    EXPECT_FALSE(window.app().upload);
    EXPECT_FALSE(window.app().collaboration_view.account_message);
    driver.move_mouse(ImVec2(700.0f, 620.0f));
    driver.screenshot("collab_uploads_storage_unavailable");
}

}  // namespace
}  // namespace morvel::testing
