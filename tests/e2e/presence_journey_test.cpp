// Presenting and following on one sealed recording against the test service: the program opens
// it from the projects browser and joins through its "Recording collaboration" window; the
// teammate, in an application of his own, joins and presents a record under a search text and
// a level set. The program follows him, takes his filter and shows his record; "Leave follow"
// gives its own view back; followed again, his stopping gives it back with the
// changed-presenter notice; "Close view" ends its presence session and leaves his.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/collaboration/investigation/loaded_record_filter.hpp"
#include "app/collaboration/presence/presence_commands.hpp"
#include "app/shell/collaboration/collaboration_dispatch.hpp"
#include "app/shell/collaboration/presence_steps.hpp"
#include "app/wire/recording.hpp"
#include "browser_steps.hpp"
#include "ui/collaboration/projects/browser_decisions.hpp"
#include "ui/collaboration/projects/projects_browser_panel.hpp"
#include "ui/collaboration/remote/loaded_records_search.hpp"
#include "ui/collaboration/remote/menu_clicks.hpp"
#include "ui/collaboration/remote/recording_collaboration.hpp"
#include "ui/collaboration/remote/remote_toolbar.hpp"
#include "ui/collaboration/signed_in_window.hpp"
#include "ui/window/main_panels.hpp"

namespace morvel::testing {

namespace {

using std::chrono::seconds;

// Two of every six lines mention the pump, at the error and the warning level.
std::string pump_lines(int count) {
    static const char* kLines[] = {"ERROR pump stalled", "WARN pump pressure low", "INFO heartbeat",
                                   "DEBUG tick",         "VERBOSE rx frame",       "boot stage ok"};
    std::string text;
    for (int i = 0; i < count; ++i)
        text += std::string(kLines[i % 6]) + " " + std::to_string(i) + "\n";
    return text;
}

std::size_t loaded(const AppState& app) {
    const auto& view = app.collaboration_reads.open_remote_view;
    return view ? view->snapshot.rows.size() : 0;
}

std::string presence_error(const AppState& app) {
    return app.presence.last_error ? format_presence_error(*app.presence.last_error) : "-";
}

// A presence command of the teammate's remote view, as its command handler runs it; it must be
// taken.
void teammate_command(AppState& app, PresenceCommand command) {
    const auto ran = run_presence_command(app, std::move(command));
    ASSERT_TRUE(ran) << format_presence_error(ran.error());
}

TEST(PresenceJourney, TheProgramFollowsTheTeammatesPresentationAndGetsItsViewBack) {
    SignedInWindow window;
    const std::string lab = window.seed().organization("Lab");
    const std::string bench = window.seed().project(lab, "Bench");
    Teammate& bob = window.teammate();
    window.seed().member(lab, bob, bench, "read");
    const std::string recording_id =
        window.seed().recording(bench, "Pump test", pump_lines(300), RecordingEnd::Clean).at("id");
    window.service().control("PUT", "presenter-grants",
                             {{"recording_id", recording_id},
                              {"issuer", bob.principal().issuer},
                              {"subject", bob.subject()},
                              {"can_present", true}});

    // The program opens the recording from the projects browser; its list sticks to the bottom.
    ASSERT_TRUE(window.sign_in_with_static_token());
    ui::testing::FrameDriver& driver = window.driver();
    AppState& app = window.app();
    ASSERT_TRUE(driver.click_in(ui::kLeftPanelName, "Projects"));
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return !a.collaboration_reads.loaded_projects.empty(); }));
    driver.frame();
    ASSERT_TRUE(open_the_bench_recording(window));
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) {
            return loaded(a) == 300 && a.investigation.filter_result &&
                   a.investigation.filter_result->match_count == 300 &&
                   a.collaboration_view.remote_window_open;
        },
        seconds(30)))
        << loaded(app) << " loaded";
    driver.frames(2);
    ASSERT_TRUE(app.collaboration_view.top_visible_record);
    const std::uint64_t personal_top = *app.collaboration_view.top_visible_record;
    EXPECT_GT(personal_top, 250u);

    // It joins through "Collaborate…".
    ASSERT_TRUE(driver.click(ui::kCollaborateButton));
    driver.frame();
    const std::string collaboration =
        ui::recording_collaboration_window_name(*app.collaboration_view.view_state_serial);
    ASSERT_TRUE(driver.click_in(collaboration, ui::kJoinCollaborationButton));
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return a.presence.lease.has_value();
    })) << presence_error(app);

    // Bob opens the same recording in his application, joins, presents and publishes its
    // record 103 under "pump" at the error and warning levels.
    AppState& bobs = bob.application(window.service());
    ASSERT_TRUE(window.run_frames_until(
        [&](const AppState&) { return bobs.collaboration_reads.principal.has_value(); }));
    const Recording recording =
        decode_recording(bob.expect("GET", "recordings/" + recording_id).dump()).value();
    dispatch_collaboration_command(bobs, {collaboration_command::OpenRemoteView{recording}});
    ASSERT_TRUE(window.run_frames_until([&](const AppState&) {
        return bobs.presence.view_link && loaded(bobs) == 300 && bobs.investigation.window &&
               bobs.investigation.filter_result &&
               bobs.investigation.filter_result->match_count == 300;
    })) << loaded(bobs)
        << " loaded by the teammate";
    teammate_command(bobs, {PresenceCommand::JoinCollaboration{}});
    ASSERT_TRUE(window.run_frames_until([&](const AppState&) {
        return bobs.presence.lease.has_value();
    })) << presence_error(bobs);
    teammate_command(bobs, {PresenceCommand::StartPresenting{}});
    ASSERT_TRUE(window.run_frames_until([&](const AppState&) {
        return bobs.presence.presentation.has_value();
    })) << presence_error(bobs);
    LogLevelSet levels{0};
    levels.insert(LogLevel::Error);
    levels.insert(LogLevel::Warn);
    const OpenRemoteView& his_view = *bobs.collaboration_reads.open_remote_view;
    const PresenceViewIdentity his{his_view.view_id, his_view.recording.id,
                                   bobs.investigation.window, his_view.recording.can_view,
                                   his_view.recording};
    teammate_command(bobs, {PresenceCommand::PublishLocation{{his, his_view.snapshot.rows[102]},
                                                             {"pump", levels}}});

    // The program's window shows him presenting; it follows, takes his filter and scrolls to
    // his record.
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return a.presence.presenter && a.presence.presenter->revision == 2 &&
               a.presence.participants.size() == 2;
    })) << presence_error(bobs)
        << " " << presence_error(app);
    ASSERT_TRUE(app.presence.presenter->anchor);
    EXPECT_EQ(app.presence.presenter->anchor->record_sequence, 103u);
    driver.frames(2);
    EXPECT_TRUE(window.shows("Joined · 2 current participants"));
    EXPECT_TRUE(window.shows("Presenter active"));
    const auto following = [](const AppState& a) { return a.presence.follow.has_value(); };
    ASSERT_TRUE(
        window.click_presence_button_until(collaboration, ui::kFollowPresenterButton, following));
    const auto follows_him = [](const AppState& a) {
        return a.presence.follow && a.collaboration_view.top_visible_record == 102u &&
               a.investigation.filter_result && a.investigation.filter_result->match_count == 100;
    };
    ASSERT_TRUE(window.run_frames_until(follows_him))
        << app.collaboration_view.top_visible_record.value_or(0) << " " << presence_error(app);
    driver.frame();
    EXPECT_EQ(app.investigation.filter, (LoadedRecordFilter{"pump", levels}));
    EXPECT_EQ(app.collaboration_view.loaded_search_text, "pump");
    EXPECT_EQ(app.collaboration_view.loaded_search_levels.bits, levels.bits);
    EXPECT_TRUE(window.shows("Following presenter · Loaded record 103 · Incoming paused"));

    // The collaboration window closes and following goes on; "Leave follow" in the window's
    // follow row gives the program its own filter and place back.
    ASSERT_TRUE(driver.click_in(collaboration, ui::kCollaborationCloseButton));
    driver.frames(2);
    ASSERT_TRUE(app.presence.follow);
    const auto own_view_back = [personal_top](const AppState& a) {
        return !a.presence.follow && a.collaboration_view.top_visible_record == personal_top &&
               a.investigation.filter == LoadedRecordFilter{} &&
               a.collaboration_view.loaded_search_text.empty() &&
               a.collaboration_view.incoming_records_enabled;
    };
    ASSERT_TRUE(driver.click(ui::kLeaveFollowButton));
    ASSERT_TRUE(window.run_frames_until(own_view_back))
        << app.collaboration_view.top_visible_record.value_or(0) << " personal " << personal_top;

    // Followed again, his stopping ends the follow with the changed-presenter notice and the
    // same view back.
    ASSERT_TRUE(driver.click(ui::kCollaborateButton));
    driver.frame();
    ASSERT_TRUE(
        window.click_presence_button_until(collaboration, ui::kFollowPresenterButton, following));
    ASSERT_TRUE(window.run_frames_until(follows_him)) << presence_error(app);
    teammate_command(bobs, {PresenceCommand::StopPresenting{}});
    ASSERT_TRUE(window.run_frames_until(own_view_back))
        << app.collaboration_view.top_visible_record.value_or(0) << " personal " << personal_top;
    driver.frame();
    EXPECT_FALSE(bobs.presence.presentation);
    EXPECT_EQ(app.presence.notice, kFollowStoppedNotice);
    EXPECT_TRUE(window.shows(kFollowStoppedNotice));

    // "Close view" closes the view's tab and ends the program's presence session with it; Bob
    // stays joined.
    ASSERT_TRUE(driver.click(ui::kMoreButton));
    ASSERT_TRUE(ui::testing::click_in_menu(driver, ui::kCloseViewItem));
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) { return !a.remote_view_tab; }));
    driver.frame();
    EXPECT_FALSE(app.presence.view_link);
    EXPECT_FALSE(app.presence.lease);
    EXPECT_TRUE(bobs.presence.lease);
}

}  // namespace
}  // namespace morvel::testing
