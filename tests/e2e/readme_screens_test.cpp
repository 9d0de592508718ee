// The README's pictures, taken from the real program on a simulated device: a live capture
// with records of every level, the search results of a word, and the settings page; and,
// signed in to the test service, the projects browser with a project's recordings, a
// recording open read-only, the Account & Team window and the "Share live logs" window.
// `make screenshots` copies them into docs/screenshots/.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/collaboration/administration/administration_state.hpp"
#include "app/shell/collaboration/collaboration_sharing.hpp"
#include "app/shell/panel_layout.hpp"
#include "e2e_program.hpp"
#include "sign_in_program.hpp"
#include "static_sign_in.hpp"
#include "ui/collaboration/projects/browser_decisions.hpp"
#include "ui/collaboration/signed_in_window.hpp"
#include "ui/window/main_panels.hpp"

namespace morvel::testing {
namespace {

TEST(ReadmeScreens, LiveCaptureSearchAndSettings) {
    E2eProgram program;
    program.start();
    ASSERT_TRUE(program.device_listed());
    ASSERT_TRUE(program.connect());
    ASSERT_TRUE(program.driver().run_until(
        [](const AppState& app) { return app.monitor_set.monitors.front().connected; }));
    program.device().write_lines(0, 60);
    ASSERT_TRUE(program.records_reach(60));
    program.driver().frames(3);
    program.driver().screenshot("readme_live_capture");

    // A word in the search box: its matches in the results panel.
    const std::string field = "##search_" + std::to_string(program.monitor().id);
    ASSERT_TRUE(program.driver().click(field));
    program.driver().type_text("no answer");
    ASSERT_TRUE(program.driver().run_until([](const AppState& app) {
        const MonitorSession& monitor = app.monitor_set.monitors.front();
        return monitor.current_result && monitor.current_result->matches.size() == 12;
    }));
    program.driver().frames(3);
    program.driver().screenshot("readme_search_results");

    program.driver().frame(
        [](AppState& app) { app.frame.actions.push_back(session_action::OpenSettings{}); });
    ASSERT_TRUE(program.driver().run_until([](const AppState& app) {
        return current_window_view(app) == WindowView::PreferencesEditor;
    }));
    program.driver().frames(3);
    program.driver().screenshot("readme_settings");
}

// A bench's log with records of every level.
std::string bench_log(int first, int count) {
    static const char* const kLines[] = {
        "[INFO][boot] supply 12.%02d V at %d ms", "[DEBUG][sensor] probe 3 sampled %d, %d",
        "[WARN][pump] pressure high, %d kPa, %d", "[INFO][link] heartbeat %d, %d",
        "[ERROR][pump] stalled after %d ms, %d",  "[VERBOSE][adc] raw %d, %d",
    };
    std::string text;
    char line[96];
    for (int n = first; n < first + count; ++n) {
        std::snprintf(line, sizeof line, kLines[n % 6], (n * 13) % 100, 1000 + n * 37);
        text += line;
        text += "\n";
    }
    return text;
}

TEST(ReadmeScreens, CollaborationScreens) {
    SignedInWindow window;
    ASSERT_TRUE(window.device().ok());
    const ServiceSeed seed = window.seed();
    const std::string lab = seed.organization("Bench lab");
    const std::string rig = seed.project(lab, "Pump test rig");
    seed.project(lab, "Field trials");
    seed.member(lab, window.teammate(), rig, "read");
    seed.member(lab, window.actor("carol"), rig, "write");
    seed.recording(rig, "Overnight soak", bench_log(0, 240));
    seed.recording(rig, "Power cut at 03:12", bench_log(240, 60), RecordingEnd::Interrupted);
    seed.recording(rig, "Pump stall reproduction", bench_log(300, 90));
    seed.recording(rig, "Morning run (live)", bench_log(390, 30), RecordingEnd::Open);
    // Bob's team invites the account with its verified address.
    const ServiceSeed bob = seed.as(window.teammate());
    const std::string field = bob.organization("Field team");
    bob.invitation(field, window.operator_actor().email(), bob.project(field, "Probe fleet"),
                   "write");
    window.start();
    ui::testing::FrameDriver& driver = window.driver();
    AppState& app = window.app();
    const ServiceActor& alice = window.operator_actor();
    ASSERT_TRUE(sign_in_with_token(app, window.service().address(), alice.principal(),
                                   alice.token(), alice.email()));
    ASSERT_TRUE(window.run_frames_until(signed_in));
    ASSERT_TRUE(connect_through_window(driver, window.device().port().string()));
    window.device().write_lines(0, 12);

    // The projects browser on the project's recordings.
    ASSERT_TRUE(driver.click_in(ui::kLeftPanelName, "Projects"));
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return a.collaboration_reads.loaded_projects.size() == 2; }));
    driver.frame();
    ASSERT_TRUE(driver.click("Open project Pump test rig"));
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return a.collaboration_reads.loaded_recordings.size() == 4 &&
               !ui::browser_read_busy(a.collaboration_reads);
    }));
    driver.frames(3);
    driver.screenshot("readme_projects_browser");

    // A sealed recording open read-only.
    const Recording* soak = nullptr;
    for (const Recording& r : app.collaboration_reads.loaded_recordings)
        if (r.title == "Overnight soak")
            soak = &r;
    ASSERT_TRUE(soak);
    ASSERT_TRUE(driver.click(ui::recording_row_label(*soak, ui::recording_summary_line(*soak))));
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        const auto& view = a.collaboration_reads.open_remote_view;
        return view && view->snapshot.rows.size() == 240 && view->snapshot.sealed_verified;
    }));
    driver.frames(3);
    driver.screenshot("readme_remote_recording");

    // The Account & Team window from the Account menu.
    ASSERT_TRUE(open_account_menu(driver));
    ASSERT_TRUE(driver.click("Account & Team"));
    // The team's buttons wait while the window reads the organization's pages.
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return a.administration.organizations_page.has_value() &&
               !administration_busy(a.administration);
    }));
    driver.frames(4);
    ASSERT_TRUE(driver.click("My invitations"));
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return a.administration.own_invitations_page.has_value(); }))
        << driver.text();
    driver.frames(4);
    EXPECT_TRUE(window.shows("Field team")) << driver.text();
    driver.screenshot("readme_account_team");

    // "Share live" on the capturing monitor: the "Share live logs" window with a teammate
    // ticked.
    ASSERT_TRUE(driver.click("##Monitor 1"));
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        const auto source = describe_live_capture_source(a, a.monitor_set.active_monitor_id);
        return source && source->ready;
    }));
    driver.frame();
    ASSERT_TRUE(driver.click("Share live"));
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return a.live_sharing.members.size() == 2 && !a.live_sharing.members_worker;
    }));
    driver.frames(2);
    ASSERT_TRUE(driver.click("##teammate_" + window.teammate().principal_id()));
    driver.move_mouse(ImVec2(1100, 700));
    driver.frames(3);
    driver.screenshot("readme_share_live");
}

}  // namespace
}  // namespace morvel::testing
