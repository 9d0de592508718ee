// Publishing a capture through the window against the shared test service: the device's
// lines are captured, "Share active capture…" on a project of the browser shares them from
// now (the device writing on while the review is open), the Uploads window follows the upload to
// its end, and the recording then opens read-only from the projects browser with exactly the lines
// written after the start; the service holds exactly the journal's bytes after the sharing marker.
#include <gtest/gtest.h>

#include <string>

#include "browser_steps.hpp"
#include "collaboration_journey.hpp"
#include "e2e_program.hpp"
#include "journal_bytes.hpp"
#include "journey_secrets.hpp"
#include "ui/collaboration/projects/browser_decisions.hpp"
#include "ui/collaboration/signed_in_window.hpp"
#include "ui/collaboration/transfers/share_capture_window.hpp"
#include "ui/monitor/device_sidebar.hpp"
#include "ui/window/main_panels.hpp"

namespace morvel::testing {
namespace {

using namespace std::chrono_literals;

TEST(PublishJourney, ACaptureSharedFromNowUploadsAndOpensReadOnlyFromTheBrowser) {
    SignedInWindow window;
    ASSERT_TRUE(window.device().ok());
    const std::string lab = window.seed().organization("Lab");
    window.seed().project(lab, "Bench");
    SecretWatch secrets;
    ASSERT_TRUE(signed_in_and_capturing(window, secrets));
    ui::testing::FrameDriver& driver = window.driver();
    AppState& app = window.app();

    // The device writes before the share: those lines stay local.
    const std::string before = window.device().write_lines(0, 4);
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return first_monitor(a).retained.size() >= 4; }));

    // Projects, the project's "…" menu, "Share active capture…", "From now", "Start sharing".
    ASSERT_TRUE(driver.click_in(ui::kLeftPanelName, "Projects"));
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return !a.collaboration_reads.loaded_projects.empty() &&
               !ui::browser_read_busy(a.collaboration_reads);
    }));
    driver.frame();
    ASSERT_TRUE(driver.click("\u2026###Project actions for Bench"));
    driver.frame();
    ASSERT_TRUE(driver.click("Share active capture\u2026"));
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return a.capture_review.has_value();
    })) << app.collaboration_view.account_message.value_or("");
    driver.frames(5);  // the window settles its size and place
    EXPECT_TRUE(window.shows(ui::kShareCaptureHeading));
    EXPECT_TRUE(window.shows("Bench"));
    // The device writes on while the review is open: it is still the reviewed capture.
    const auto committed = [](const AppState& a) {
        return snapshot_journal_status(*first_monitor(a).journal_status).committed_position;
    };
    const std::string during = window.device().write_lines(4, 2);
    ASSERT_TRUE(window.run_frames_until(
        [&](const AppState& a) { return committed(a).bytes == (before + during).size(); }));
    driver.frame();
    EXPECT_FALSE(window.shows(ui::kSharingUnavailableText));
    EXPECT_TRUE(
        window.shows("Currently committed locally: " + std::to_string(committed(app).blocks) +
                     " blocks / " + std::to_string((before + during).size()) + " raw bytes"))
        << driver.text();
    EXPECT_EQ(app.collaboration_view.share_boundary, ShareBoundary::FromNow);
    // "Start sharing" waits for the saved uploads, read again as the window opens.
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return a.capture_review && a.capture_review->saved_uploads_asked &&
               a.upload->phase == UploadPhase::ResumeAvailable && a.upload->catalog &&
               !a.upload->catalog->outstanding;
    }));
    driver.frame();
    ASSERT_TRUE(driver.click(ui::kShareFromNowText));
    const std::string recording = app.capture_review->source.recording_id;
    ASSERT_TRUE(driver.click(ui::kStartSharingText));
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return !a.pending_share_start && a.publication.has_value();
    })) << app.collaboration_view.account_message.value_or("");

    // Back on the monitor, the device writes on and is disconnected; the Uploads window
    // follows the upload to its end.
    ASSERT_TRUE(driver.click("##Monitor 1"));
    driver.frame();
    const std::string after = window.device().write_lines(6, 6);
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return first_monitor(a).retained.size() >= 12; }));
    ASSERT_TRUE(driver.click_in("##title_bar", "Uploads##upload_queue"));
    driver.frame();
    EXPECT_TRUE(window.shows("Monitor 1"));
    ASSERT_TRUE(driver.click_in("Uploads", "Close"));
    ASSERT_TRUE(driver.click_in(ui::kLeftPanelName, ui::kDisconnectText));
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return a.publication && a.publication->sealed; }, 60s))
        << app.publication->status_text.value_or("");
    ASSERT_TRUE(driver.click_in("##title_bar", "Uploads##upload_queue"));
    driver.frame();
    EXPECT_TRUE(window.shows("Upload complete")) << driver.text();
    const std::string size = std::to_string(after.size());
    EXPECT_TRUE(window.shows("Confirmed on server: " + size + " B"));
    ASSERT_TRUE(driver.click_in("Uploads", "Close"));

    // The service holds the journal's bytes after the marker: the lines written after the
    // start, and the local journal keeps all of them.
    EXPECT_EQ(stored_bytes(window.operator_actor(), recording), after);
    EXPECT_EQ(first_journal_bytes(app), before + during + after);

    // The recording opens read-only from the browser with those lines.
    ASSERT_TRUE(driver.click_in(ui::kLeftPanelName, "Projects"));
    driver.frame();
    const std::optional<Recording> shared = open_the_bench_recording(window);
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->id, recording);
    EXPECT_EQ(shared->title, "Monitor 1");
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        const auto& view = a.collaboration_reads.open_remote_view;
        return view && view->snapshot.rows.size() == 6 && view->snapshot.sealed_verified;
    })) << app.collaboration_view.account_message.value_or("");
    driver.frames(3);
    const RemoteRows& rows = app.collaboration_reads.open_remote_view->snapshot.rows;
    for (std::size_t n = 0; n < rows.size(); ++n)
        EXPECT_EQ(rows[n]->raw(), SimulatedDevice::line(static_cast<int>(n) + 6)) << n;
    EXPECT_TRUE(window.shows("Read-only")) << driver.text();
    driver.screenshot("e2e_published_capture_opened");

    window.stop();
    secrets.expect_none_in(window.home());
}

}  // namespace
}  // namespace morvel::testing
