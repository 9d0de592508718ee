// The remote recording window against the test service, drawn as a workspace screen in the
// program's frames: a sealed recording of a few thousand records reads its pages to the end
// and its list sticks to the bottom until the operator scrolls up; an open recording keeps
// reading the chunks appended while it is shown; a body cut short shows the red line and
// stops the automatic reads; a refused page read for a grant that went away leaves the one
// line and the close.
#include <gtest/gtest.h>

#include <imgui.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "app/collaboration/investigation/download_worker.hpp"
#include "app/collaboration/publishing/publish_request.hpp"
#include "app/collaboration/service_transport.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/collaboration/collaboration_dispatch.hpp"
#include "app/shell/collaboration/collaboration_reset.hpp"
#include "app/wire/recording.hpp"
#include "collaboration/service_fixture.hpp"
#include "ui/collaboration/remote/remote_recording_window.hpp"
#include "ui/collaboration/workspace_panel.hpp"
#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"

namespace morvel::testing {
namespace {

using namespace std::chrono_literals;
namespace cmd = collaboration_command;

// Each level and sample number depends only on the absolute index, so separate calls join without
// a seam: device_lines(0, 50) ends with sample 49, and device_lines(50, 30) starts with sample 50
// at level 50 % 6 = 2, WARN. Every line ends with a newline, so the tests expect as many records
// as lines.
std::string device_lines(int first, int count) {
    static const char* kLevels[] = {"INFO", "DEBUG", "WARN", "ERROR", "INFO", "VERBOSE"};
    std::string text;
    for (int i = first; i < first + count; ++i)
        text += std::string(kLevels[i % 6]) + " sensor sample " + std::to_string(i) + "\n";
    return text;
}

// Gives 0 both for a view without rows and for no view at all, so a wait for a count above zero
// also proves that the view is open.
std::size_t loaded_rows(const AppState& app) {
    const auto& view = app.collaboration_reads.open_remote_view;
    return view ? view->snapshot.rows.size() : 0;
}

// Joins the test service to the program's frames with a signed-in state written straight into the
// app, without a sign-in flow. The registered screen captures this object's address, so the object
// must stay where it was built.
struct RemoteWindowJourney {
    RemoteWindowJourney() {
        organization = service.add_organization();
        project = service.add_project({{"organization_id", organization}});
        // Replaces the whole screen list with one screen. It draws while a view is open or while
        // its view state remains, so the window still gets frames after the view itself is gone.
        ui::workspace_screens() = {[this](AppState& app, bool, WorkspaceOutputs& outputs) {
            if (!app.collaboration_reads.open_remote_view &&
                !app.collaboration_view.view_state_serial)
                return;
            ui::RemoteWindowActions actions = ui::remote_recording_window(
                app.collaboration_view, ui::remote_window_inputs(app, false));
            // Commands are counted before they are moved to the outputs, because a moved-from
            // command should not be inspected. The counters therefore tell what the window asked
            // for, not what the service answered.
            for (CollaborationCommand& c : actions.collaboration) {
                if (std::holds_alternative<cmd::ReadNextRemotePage>(c))
                    ++reads;
                if (std::holds_alternative<cmd::CloseRemoteView>(c))
                    ++closes;
                outputs.collaboration.push_back(std::move(c));
            }
        }};
        driver.frames(2);
        AppState& app = driver.app();
        EXPECT_TRUE(set_collaboration_service_address(app, service.address()).ok());
        // One token goes to three holders: the reads, the publishing session and the downloads.
        const std::string token = service.static_token();
        app.collaboration_reads.sign_in_credential = make_shared_access_token(token).value();
        // The frame's token check wants every connection of a signed-in session to hold one.
        app.publish_request.session = PublishSession{make_shared_access_token(token).value(), {}};
        EXPECT_TRUE(install_download_access_token(app.download_request, token).ok());
        app.identity.settings = IdentitySettings{"https://issuer.example.test", "client", {}};
        app.identity.status.kind = SignInStatus::Kind::SignedIn;
    }
    // The screen list is global and its entry points to this object, so it is emptied before the
    // members it uses are destroyed.
    ~RemoteWindowJourney() { ui::workspace_screens().clear(); }

    // What the reads and the window did, for a failure's message.
    std::string state() {
        const AppState& a = driver.app();
        const CollaborationReadState& r = a.collaboration_reads;
        return "open " + std::to_string(r.open_remote_view.has_value()) + " addressed " +
               std::to_string(r.addressed_remote_view.has_value()) + " running " +
               std::to_string(r.pending_read.has_value()) + " tab " +
               std::to_string(a.remote_view_tab.has_value()) + " error " +
               (r.last_error ? format_service_error(*r.last_error) : "-") + " message " +
               a.collaboration_view.account_message.value_or("-") + " sign-in " +
               a.collaboration_view.sign_in_error.value_or("-") + " reads " +
               std::to_string(reads) + " closes " + std::to_string(closes);
    }

    // Dispatches the open command directly, past the screen that counts, so opening adds nothing
    // to the read counter by itself.
    Recording open(const nlohmann::json& seeded) {
        const Recording recording = decode_recording(seeded.dump()).value();
        // The account and projects read that the address and token started ends first.
        EXPECT_TRUE(driver.run_until(
            [](const AppState& a) { return !collaboration_read_pending(a.collaboration_reads); }));
        dispatch_collaboration_command(driver.app(), {cmd::OpenRemoteView{recording}});
        EXPECT_TRUE(driver.app().remote_view_tab) << state();
        return recording;
    }

    // Declared before the driver and so destroyed after it: the service outlives the program that
    // reads from it.
    CollaborationService service;
    std::string organization;
    std::string project;
    ui::testing::FrameDriver driver{ui::testing::quiet_creation(),
                                    ui::testing::FrameDriverOptions{1200, 800}};
    int reads = 0;
    int closes = 0;
};

TEST(RemoteWindowJourney, ASealedRecordingFillsTheListToTheEndAndScrollingUpStopsFollowing) {
    RemoteWindowJourney j;
    // The 3000 lines make 73,390 bytes, far more than one chunk of 4096, so the view has to gather
    // many chunks. The title holds braces and a percent sign, which format strings treat
    // specially.
    const nlohmann::json seeded = j.service.add_recording({{"project_id", j.project},
                                                           {"title", "Soak {rig} 100%"},
                                                           {"text", device_lines(0, 3000)},
                                                           {"chunk_size", 4096},
                                                           {"can_download", true}});
    // Sealed before the view opens, since the wait below ends only when the seal has been
    // verified.
    j.service.seal(seeded.at("id"), true);
    j.open(seeded);
    AppState& app = j.driver.app();
    ASSERT_TRUE(j.driver.run_until(
        [](const AppState& a) {
            // Loaded rows alone are not enough: the list draws from the filter result, so the wait
            // also needs that result to cover all 3000 records.
            const auto& view = a.collaboration_reads.open_remote_view;
            return view && view->snapshot.sealed_verified && a.investigation.filter_result &&
                   a.investigation.filter_result->match_count == 3000;
        },
        30s))
        << loaded_rows(app) << " rows, "
        << app.collaboration_view.account_message.value_or("no message");
    j.driver.frames(3);
    EXPECT_NE(j.driver.text().find("Capture ended cleanly · Read-only"), std::string::npos);
    EXPECT_NE(j.driver.text().find("3000 loaded"), std::string::npos);
    ASSERT_TRUE(app.collaboration_view.top_visible_record);
    // With 3000 records, a top record past 2950 leaves fewer than 50 below it.
    EXPECT_GT(*app.collaboration_view.top_visible_record, 2950u);  // stuck to the bottom

    // Verified: no further automatic read.
    const int reads_before = j.reads;
    // The condition is never true, so this just draws frames until the time runs out; the result
    // is ignored on purpose.
    j.driver.run_until([](const AppState&) { return false; }, 1500ms);
    EXPECT_EQ(j.reads, reads_before);

    // ImGui sends the wheel to the window under the mouse, so the pointer must be over the list
    // first. A positive wheel value scrolls up.
    j.driver.move_mouse(ImVec2(700, 600));
    j.driver.wheel(20.0f);
    j.driver.frames(3);
    ASSERT_TRUE(app.collaboration_view.top_visible_record);
    EXPECT_LT(*app.collaboration_view.top_visible_record, 2950u);
}

TEST(RemoteWindowJourney, AnOpenRecordingKeepsReadingAppendedChunksUntilAPageFails) {
    RemoteWindowJourney j;
    const nlohmann::json seeded = j.service.add_recording(
        {{"project_id", j.project}, {"title", "Live rig"}, {"text", device_lines(0, 50)}});
    const std::string id = seeded.at("id");
    j.open(seeded);
    AppState& app = j.driver.app();
    ASSERT_TRUE(j.driver.run_until([](const AppState& a) { return loaded_rows(a) == 50; }, 10s));

    // Each append waits until the one before has arrived, so the totals 50, 80 and 100 are reached
    // by separate reads rather than one large one.
    j.service.append_chunks(id, {{"text", device_lines(50, 30)}});
    ASSERT_TRUE(j.driver.run_until([](const AppState& a) { return loaded_rows(a) == 80; }, 10s));
    j.service.append_chunks(id, {{"text", device_lines(80, 20)}});
    ASSERT_TRUE(j.driver.run_until([](const AppState& a) { return loaded_rows(a) == 100; }, 10s));

    // A body cut short: the red line, and no automatic read after it.
    j.service.add_fault({{"kind", "truncate"}, {"path", "/v1/recordings/" + id + "/chunks*"}});
    ASSERT_TRUE(j.driver.run_until(
        [](const AppState& a) { return a.collaboration_reads.remote_page_error.has_value(); },
        10s));
    // The error can be set after the last frame's text was drawn, so one more frame is needed
    // before looking for the line.
    j.driver.frame();
    EXPECT_NE(j.driver.text().find("Could not load more records · Retry from More"),
              std::string::npos);
    // Taken after the error appeared, so the failed read is already counted and only a later one
    // could raise the number.
    const int reads_after_failure = j.reads;
    j.driver.run_until([](const AppState&) { return false; }, 2500ms);
    EXPECT_EQ(j.reads, reads_after_failure);
    j.service.clear_faults();
    // The failed page neither adds rows nor drops the 100 loaded before it.
    EXPECT_EQ(loaded_rows(app), 100u);
}

TEST(RemoteWindowJourney, AViewWhoseGrantWentAwayClosesAndIsNoLongerRead) {
    RemoteWindowJourney j;
    const nlohmann::json seeded = j.service.add_recording(
        {{"project_id", j.project}, {"title", "Rig"}, {"text", device_lines(0, 20)}});
    const std::string id = seeded.at("id");
    j.open(seeded);
    AppState& app = j.driver.app();
    // Reaching 20 rows shows the view was open, so the later wait for its absence cannot pass at
    // once.
    ASSERT_TRUE(j.driver.run_until([](const AppState& a) { return loaded_rows(a) == 20; }, 10s))
        << j.state();
    EXPECT_TRUE(app.collaboration_view.remote_window_open);

    // The next page read is refused: the client forgets the view, the frame closes its tab
    // and the window's view state goes with it.
    j.service.add_fault({{"kind", "reply"},
                         {"path", "/v1/recordings/" + id + "/chunks*"},
                         {"status", 403},
                         {"body", R"({"code":"access_denied"})"}});
    ASSERT_TRUE(j.driver.run_until(
        [](const AppState& a) { return !a.collaboration_reads.open_remote_view; }, 10s));
    j.driver.frames(2);
    EXPECT_FALSE(app.remote_view_tab);
    EXPECT_FALSE(app.collaboration_view.view_state_serial);
    // With the view and its state both gone, the screen returns before drawing the window, so the
    // count can rise only if one of them comes back.
    const int reads = j.reads;
    j.driver.run_until([](const AppState&) { return false; }, 1500ms);
    EXPECT_EQ(j.reads, reads);
}

}  // namespace
}  // namespace morvel::testing
