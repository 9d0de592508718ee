// Live sharing through the window against the test service: an invitation poll that meets an
// expired session signs the program out in the frame that reads it, and a teammate's live
// stream arrives in the inbox, is accepted, opens in a monitor tab with the sharer's records
// and ends with a notice when the sharer revokes it; and the program in the window shares its
// own capture live with a teammate, who watches the device's records until the share stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "app/collaboration/live/live_sharing_pump.hpp"
#include "app/collaboration/live/live_sharing_state.hpp"
#include "app/shell/collaboration/collaboration_dispatch.hpp"
#include "app/shell/collaboration/collaboration_sharing.hpp"
#include "app/shell/collaboration/live_sharing_pump.hpp"
#include "app/shell/collaboration/publication_steps.hpp"
#include "app/shell/collaboration/sign_in_step.hpp"
#include "collaboration_journey.hpp"
#include "e2e_program.hpp"
#include "simulated_device.hpp"

namespace morvel::testing {
namespace {

using std::chrono::seconds;

constexpr char kIssuer[] = "https://static-issuer.morvel.test";

TEST(LiveSharingJourney, AnInboxPollMeetingAnExpiredSessionSignsTheProgramOut) {
    CollaborationService service;
    service.add_fault({{"kind", "reply"},
                       {"method", "GET"},
                       {"path", "/v1/me/live-invitations"},
                       {"status", 401},
                       {"body", {{"code", "unauthorized"}}}});
    E2eProgram program;
    program.start();
    ui::testing::FrameDriver& driver = program.driver();
    AppState& app = program.app();
    ASSERT_TRUE(sign_in_with_static_token(app, service));

    // The account is read first; the inbox poll then starts, and the frame that takes its
    // answer resets the session.
    ASSERT_TRUE(driver.run_until(
        [](const AppState& a) { return a.collaboration_view.account_message.has_value(); },
        seconds(20)));
    EXPECT_EQ(app.collaboration_view.account_message, std::string(kSessionExpiredText));
    EXPECT_NE(app.identity.status.kind, SignInStatus::Kind::SignedIn);
    EXPECT_FALSE(app.collaboration_reads.access_token);
    EXPECT_FALSE(app.collaboration_reads.principal);
    EXPECT_FALSE(app.publish_request.session);
    EXPECT_FALSE(app.download_request.credentials);
    EXPECT_FALSE(app.live_sharing.connected);
    EXPECT_FALSE(app.live_sharing.poll_worker);
    EXPECT_EQ(count_requests(service, "GET", "/v1/me"), 1);
    EXPECT_EQ(count_requests(service, "GET", "/v1/me/live-invitations"), 1);

    // Signed out, nothing polls any more; the account page says why.
    driver.frame([](AppState& a) { a.frame.actions.push_back(session_action::OpenAccount{}); });
    app.preferences_view.connection_mode = true;
    driver.frames(3);
    EXPECT_TRUE(shows(driver, "Not signed in"));
    EXPECT_TRUE(shows(driver, kSessionExpiredText));
    EXPECT_EQ(count_requests(service, "GET", "/v1/me/live-invitations"), 1);
}

TEST(LiveSharingJourney, AnAcceptedStreamOpensInAMonitorTabAndEndsWhenTheSharerRevokes) {
    ServiceOptions options;
    options.static_principals = {{kIssuer, "sharer"}, {kIssuer, "bob"}};
    CollaborationService service(options);
    const std::string organization = service.add_organization();
    const std::string project =
        service.add_project({{"organization_id", organization},
                             {"name", "Bench"},
                             {"publishers", {{{"issuer", kIssuer}, {"subject", "sharer"}}}}});

    // The sharer, outside any window, shares a live monitor with Bob and feeds its records.
    const ServiceCall sharer = service_call(service, 0);
    const ResourceId sharer_id = fetch_principal(sharer).value().principal_id;
    const ResourceId bob_id = fetch_principal(service_call(service, 1)).value().principal_id;
    const LiveInvitationSend send{project,
                                  organization,
                                  new_resource_id().value(),
                                  new_resource_id().value(),
                                  {bob_id},
                                  sharer_id};
    ASSERT_TRUE(send_live_invitation_request(sharer, send).ok());
    service.append_chunks(send.recording_id,
                          {{"text", "boot: ready\nsensor: 21.5 C\nE: pump stalled\n"}});

    // Bob's program: signed in, his first inbox poll lists the invitation.
    E2eProgram program;
    program.start();
    ui::testing::FrameDriver& driver = program.driver();
    AppState& app = program.app();
    ASSERT_TRUE(sign_in_with_static_token(app, service, 1));
    ASSERT_TRUE(driver.run_until(
        [](const AppState& a) { return !a.live_sharing.received_invitations.empty(); },
        seconds(20)))
        << app.live_sharing.inbox_text.value_or("no inbox text");
    const LiveInvitation invitation = app.live_sharing.received_invitations.front();
    EXPECT_EQ(invitation.recording_id, send.recording_id);
    EXPECT_EQ(invitation.sender_name, "sharer");

    // He accepts it as the invitation dialog does; the stream opens in a new monitor tab.
    driver.frame([&](AppState& a) {
        ASSERT_TRUE(start_live_invitation_response(a.live_sharing, a.collaboration_reads,
                                                   live_sharing_account(a.collaboration_reads),
                                                   invitation.id, true, a.collaboration_os));
    });
    ASSERT_TRUE(driver.run_until(
        [](const AppState& a) {
            return a.remote_view_tab && a.collaboration_reads.open_remote_view &&
                   a.collaboration_reads.open_remote_view->snapshot.rows.size() == 3;
        },
        seconds(20)))
        << app.live_sharing.error_text.value_or("no error text");
    ASSERT_TRUE(app.live_sharing.open_stream_invitation);
    EXPECT_EQ(app.live_sharing.open_stream_invitation->id, invitation.id);
    EXPECT_TRUE(app.live_sharing.received_invitations.empty());
    ASSERT_EQ(app.monitor_set.monitors.size(), 2u);
    const MonitorSession& tab = app.monitor_set.monitors.back();
    EXPECT_EQ(tab.id, app.remote_view_tab->monitor_id);
    EXPECT_EQ(tab.title, std::string(kSharedViewTitlePrefix) + "Live monitor");
    EXPECT_EQ(app.collaboration_reads.open_remote_view->snapshot.rows.back()->raw(),
              "E: pump stalled");
    driver.frames(2);
    EXPECT_TRUE(shows(driver, tab.title));
    driver.screenshot("live_stream_tab");

    // The sharer stops. Bob's next poll ends the stream: the poll that followed his answer
    // started before the stream was watched, so it is the idle poll, 15 s after the answer.
    ASSERT_TRUE(delete_live_invitations(sharer, send.recording_id).ok());
    ASSERT_TRUE(driver.run_until(
        [](const AppState& a) { return !a.live_sharing.open_stream_invitation; }, seconds(20)));
    ASSERT_TRUE(app.monitor_set.notice);
    EXPECT_EQ(app.monitor_set.notice->title, kLiveStreamEndedTitle);
    EXPECT_EQ(app.monitor_set.notice->text, kLiveStreamEndedText);
    EXPECT_FALSE(app.monitor_set.notice->is_error);
    EXPECT_FALSE(app.collaboration_reads.open_remote_view);
    // The notice shows over the local monitor's workspace.
    ASSERT_TRUE(driver.click("Monitor 1"));
    driver.frames(2);
    EXPECT_TRUE(shows(driver, kLiveStreamEndedTitle));
    ASSERT_TRUE(driver.click("Details"));
    driver.move_mouse(ImVec2(700, 500));
    driver.frames(2);
    EXPECT_TRUE(shows(driver, kLiveStreamEndedText));
    driver.screenshot("live_stream_ended");
}

// What the "Share live logs" window does with its share outcome: the share of the active
// monitor's live capture with the picked teammates, then a new boundary in its journal that
// the waiting start is given.
void share_active_monitor_live(AppState& app, const Project& project,
                               const std::vector<ResourceId>& teammates) {
    const auto source =
        describe_monitor_capture_source(app, app.monitor_set.active_monitor_id, true);
    ASSERT_TRUE(source && source->healthy);
    const CollaborationReadState& reads = app.collaboration_reads;
    auto started = start_live_share(
        reads, live_sharing_account(reads), app.live_sharing,
        {source->recording_id, source->stream_id, source->monitor_id, source->epoch},
        {project.id, project.organization_id, project.name, 0}, teammates);
    ASSERT_TRUE(started.ok()) << format_service_error(started.error());
    const MonitorSession* monitor = find_monitor(app.monitor_set, source->monitor_id);
    ASSERT_TRUE(monitor && monitor->journal_status);
    auto marker = next_sharing_request_id(*monitor->journal_status);
    ASSERT_TRUE(marker.ok());
    app.pending_share_start = PendingShareStart{
        ShareRequest{source->recording_id, source->stream_id, source->monitor_id, source->epoch,
                     project.id, project.organization_id, source->title, true, true},
        monitor->journal_status, marker.value(), true};
}

TEST(LiveSharingJourney, TheWindowsCaptureSharedLiveIsWatchedByATeammateUntilItStops) {
    ServiceOptions options;
    options.static_principals = {{kIssuer, "sharer"}, {kIssuer, "bob"}};
    CollaborationService service(options);
    const std::string organization = service.add_organization();
    service.add_project({{"organization_id", organization},
                         {"name", "Bench"},
                         {"publishers", {{{"issuer", kIssuer}, {"subject", "sharer"}}}}});

    // The sharer's program captures the device in its first monitor.
    E2eProgram program;
    ASSERT_TRUE(program.device().ok());
    program.start();
    ASSERT_TRUE(program.driver().run_until(
        [](const AppState& a) { return a.monitor_set.monitors.size() == 1; }));
    ASSERT_TRUE(program.device_listed());
    ASSERT_TRUE(program.connect());
    TwoApplications both(program.driver());
    AppState& sharer = both.window();
    AppState& bob = both.teammate();
    const ResourceId bob_id = fetch_principal(service_call(service, 1)).value().principal_id;
    ASSERT_TRUE(sign_in_with_static_token(sharer, service, 0));
    ASSERT_TRUE(both.run_until([&] { return sharer.collaboration_reads.principal.has_value(); }));

    // The share dialog lists the projects and the project's members, then shares with Bob.
    both.frame([](AppState& a) {
        a.frame.collaboration_commands.push_back(collaboration_command::RefreshProjects{});
    });
    ASSERT_TRUE(both.run_until([&] { return !sharer.collaboration_reads.projects.empty(); }));
    const Project project = sharer.collaboration_reads.projects.front();
    both.frame([&](AppState& a) {
        ASSERT_TRUE(start_stream_members_load(a.live_sharing, a.collaboration_reads,
                                              live_sharing_account(a.collaboration_reads),
                                              project.id, false)
                        .ok());
    });
    ASSERT_TRUE(both.run_until([&] { return !sharer.live_sharing.members.empty(); }))
        << sharer.live_sharing.error_text.value_or("no error text");
    both.frame([&](AppState& a) { share_active_monitor_live(a, project, {bob_id}); });

    // The publication registers the live recording and the invitation goes out; Bob, signed
    // in now, finds it with his first inbox poll.
    ASSERT_TRUE(both.run_until([&] {
        return sharer.live_sharing.share && !sharer.live_sharing.share->sent_invitations.empty();
    }))
        << sharer.live_sharing.error_text.value_or("no error text")
        << sharer.collaboration_view.account_message.value_or("");
    EXPECT_EQ(sharer.live_sharing.status_text, kLiveMonitorSharedText);
    const std::string live_recording = sharer.live_sharing.share->recording_id;
    EXPECT_EQ(sharer.live_publication_recording, live_recording);
    ASSERT_TRUE(sign_in_with_static_token(bob, service, 1));
    ASSERT_TRUE(both.run_until([&] { return !bob.live_sharing.received_invitations.empty(); }))
        << bob.live_sharing.inbox_text.value_or("no inbox text");
    const LiveInvitation invitation = bob.live_sharing.received_invitations.front();
    EXPECT_EQ(invitation.recording_id, live_recording);

    // The device writes; Bob accepts and watches its records in a monitor tab.
    ASSERT_FALSE(program.device().write_lines(0, 5).empty());
    both.frame({}, [&](AppState& a) {
        ASSERT_TRUE(start_live_invitation_response(a.live_sharing, a.collaboration_reads,
                                                   live_sharing_account(a.collaboration_reads),
                                                   invitation.id, true, a.collaboration_os));
    });
    ASSERT_TRUE(both.run_until([&] {
        return bob.remote_view_tab && bob.collaboration_reads.open_remote_view &&
               bob.collaboration_reads.open_remote_view->snapshot.rows.size() >= 5;
    })) << bob.live_sharing.error_text.value_or("no error text")
        << (sharer.publication && sharer.publication->status_text
                ? *sharer.publication->status_text
                : std::string("no publication text"));
    const RemoteRows& rows = bob.collaboration_reads.open_remote_view->snapshot.rows;
    ASSERT_EQ(rows.size(), 5u);
    for (std::size_t n = 0; n < rows.size(); ++n)
        EXPECT_EQ(rows[n]->raw(), SimulatedDevice::line(static_cast<int>(n))) << n;
    EXPECT_EQ(rows[2]->level, LogLevel::Error);

    // The sharer stops sharing; Bob's stream ends with its notice (his poll that follows the
    // answer is the idle one, 15 s after it), the sharer's publication is dropped once idle.
    both.frame([](AppState& a) { request_live_sharing_stop(a.live_sharing); });
    ASSERT_TRUE(both.run_until(
        [&] { return !bob.live_sharing.open_stream_invitation && !sharer.live_sharing.share; },
        seconds(30)));
    ASSERT_TRUE(bob.monitor_set.notice);
    EXPECT_EQ(bob.monitor_set.notice->title, kLiveStreamEndedTitle);
    EXPECT_EQ(bob.monitor_set.notice->text, kLiveStreamEndedText);
    EXPECT_EQ(sharer.live_sharing.status_text, kLiveSharingStoppedText);
    ASSERT_TRUE(both.run_until([&] {
        return !sharer.publication && !sharer.live_publication_recording;
    }));
}

}  // namespace
}  // namespace morvel::testing
