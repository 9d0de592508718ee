// Live sharing through the window against the test service: an invitation poll that meets an
// expired session signs the program out in the frame that reads it; the operator shares the
// capturing monitor live with the teammate, who reads the device's lines until "Stop sharing";
// and the teammate's live stream is put off, reviewed, accepted into a free tab, watched and
// left.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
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
#include "journey_secrets.hpp"
#include "simulated_device.hpp"
#include "ui/collaboration/signed_in_window.hpp"

namespace morvel::testing {
namespace {

using std::chrono::seconds;

TEST(LiveSharingJourney, AnInboxPollMeetingAnExpiredSessionSignsTheProgramOut) {
    SignedInWindow window;
    const CollaborationService& service = window.service();
    window.seed().fault({{"kind", "reply"},
                         {"method", "GET"},
                         {"path", "/v1/me/live-invitations"},
                         {"status", 401},
                         {"body", {{"code", "unauthorized"}}}});
    window.start();
    ui::testing::FrameDriver& driver = window.driver();
    AppState& app = window.app();
    const ServiceActor& alice = window.operator_actor();
    ASSERT_TRUE(sign_in_with_token(app, service.address(), alice.principal(), alice.token()));

    // The account is read first; the inbox poll then starts, and the frame that takes its
    // answer resets the session.
    ASSERT_TRUE(driver.run_until(
        [](const AppState& a) { return a.collaboration_view.account_message.has_value(); },
        seconds(20)));
    EXPECT_EQ(app.collaboration_view.account_message, std::string(kSessionExpiredText));
    EXPECT_NE(app.identity.status.kind, SignInStatus::Kind::SignedIn);
    EXPECT_FALSE(app.collaboration_reads.sign_in_credential);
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

// Shared by the journeys below: the teammate's first page of live invitations, once he has
// one (his inbox is read through the service as his own program would read it).
std::optional<nlohmann::json> first_live_invitation(const ServiceActor& who) {
    const nlohmann::json page = who.live_invitations();
    if (page.at("invitations").empty())
        return std::nullopt;
    return page.at("invitations").front();
}

// Share live: "Share live" on the capturing monitor, the teammate ticked and invited; he
// accepts through the service, the lines the device writes reach his reads of the stream, and
// "Stop sharing" ends the share.
TEST(LiveSharingJourney, TheOperatorSharesTheCaptureLiveWithTheTeammateAndStops) {
    SignedInWindow window;
    ASSERT_TRUE(window.device().ok());
    const std::string lab = window.seed().organization("Lab");
    const std::string bench = window.seed().project(lab, "Bench");
    window.seed().member(lab, window.teammate(), bench, "read");
    const std::string bob = window.teammate().principal_id();
    SecretWatch secrets;
    ASSERT_TRUE(signed_in_and_capturing(window, secrets));
    ui::testing::FrameDriver& driver = window.driver();
    AppState& app = window.app();
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        const auto source = describe_live_capture_source(a, a.monitor_set.active_monitor_id);
        return !a.collaboration_reads.loaded_projects.empty() && source && source->ready;
    })) << app.collaboration_view.account_message.value_or("");

    ASSERT_TRUE(driver.click("Share live"));
    ASSERT_TRUE(window.run_frames_until([&](const AppState& a) {
        return a.live_sharing.members_project_id == bench && !a.live_sharing.members_worker &&
               a.live_sharing.members.size() == 1;
    })) << app.live_sharing.error_text.value_or("");
    driver.frames(2);
    EXPECT_TRUE(window.shows("Share live logs"));
    ASSERT_TRUE(driver.click("##teammate_" + bob));
    driver.frame();
    ASSERT_TRUE(driver.click("Invite 1 teammate"));
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) {
            return a.live_sharing.share && a.live_sharing.share->sent_invitations.size() == 1;
        },
        seconds(30)))
        << app.live_sharing.error_text.value_or("");
    const std::string recording = app.live_sharing.share->recording_id;
    driver.frames(2);
    EXPECT_TRUE(window.shows("Invited"));

    // Bob accepts through the service; his row turns "Accepted".
    const auto invitation = first_live_invitation(window.teammate());
    ASSERT_TRUE(invitation);
    EXPECT_EQ(invitation->at("recording_id"), recording);
    window.teammate().answer_live_invitation(invitation->at("id").get<std::string>(), true);
    ASSERT_TRUE(window.run_frames_until(
        [&](const AppState& a) {
            const auto& sent = a.live_sharing.share->sent_invitations;
            return !sent.empty() && sent.front().status == InvitationStatus::Accepted;
        },
        seconds(45)));
    driver.frames(2);
    EXPECT_TRUE(window.shows("Accepted"));

    // The device writes; Bob's reads of the stream get exactly the journal's new lines.
    const std::string written = window.device().write_lines(0, 5);
    ASSERT_TRUE(window.run_frames_until(
        [&](const AppState&) {
            return stored_bytes(window.teammate(), recording).find(SimulatedDevice::line(4)) !=
                   std::string::npos;
        },
        seconds(30)));
    const std::string streamed = stored_bytes(window.teammate(), recording);
    EXPECT_NE(streamed.find(written), std::string::npos);

    ASSERT_TRUE(driver.click("Stop sharing"));
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) { return !a.live_sharing.share; },
                                        seconds(30)));
    driver.frames(2);
    EXPECT_TRUE(window.shows(kLiveSharingStoppedText));
    EXPECT_TRUE(window.teammate().live_invitations().dump().find(recording) == std::string::npos);
    window.stop();
    secrets.expect_none_in(window.home());
}

// Receive live: the teammate shares a live stream with the program's account; the invitation
// window, "Later", the strip, "Review invitation", "Accept" into a free tab; his lines arrive
// and "Leave stream" closes the tab.
TEST(LiveSharingJourney, TheTeammatesLiveStreamIsPutOffAcceptedWatchedAndLeft) {
    SignedInWindow window;
    const ServiceSeed bob = window.seed().as(window.teammate());
    const std::string field = bob.organization("Field team");
    const std::string probe = bob.project(field, "Probe");
    bob.member(field, window.operator_actor(), probe, "read");
    const std::string recording = random_hex(16);
    window.teammate().share_live(recording, random_hex(16),
                                 {window.operator_actor().principal_id()});
    window.teammate().append(recording, "boot: ready\nsensor: 21.5 C\n");
    SecretWatch secrets;
    ASSERT_TRUE(window.sign_in_with_static_token());
    secrets.watch(window.operator_actor().token());
    ui::testing::FrameDriver& driver = window.driver();
    AppState& app = window.app();

    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return !a.live_sharing.received_invitations.empty(); },
        seconds(30)))
        << app.live_sharing.inbox_text.value_or("no inbox text");
    driver.frames(2);
    EXPECT_TRUE(window.shows("Live stream invitation"));
    EXPECT_TRUE(window.shows("bob invited you to watch a live monitor.")) << driver.text();
    ASSERT_TRUE(driver.click("Later"));
    driver.frames(2);
    EXPECT_FALSE(window.shows("bob invited you"));
    ASSERT_TRUE(driver.click("Dismiss"));
    driver.frames(2);
    ASSERT_TRUE(driver.click("Review invitation"));
    driver.frames(2);
    EXPECT_TRUE(window.shows("bob invited you to watch a live monitor."));
    ASSERT_TRUE(driver.click("Accept"));
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) {
            return a.remote_view_tab && a.collaboration_reads.open_remote_view &&
                   a.collaboration_reads.open_remote_view->snapshot.rows.size() == 2;
        },
        seconds(30)))
        << app.live_sharing.error_text.value_or("no error text");
    EXPECT_EQ(app.monitor_set.monitors.size(), 2u);

    // Bob's device writes on: the lines arrive in the open stream.
    window.teammate().append(recording, "E: pump stalled\n");
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) {
            const auto& view = a.collaboration_reads.open_remote_view;
            return view && view->snapshot.rows.size() == 3;
        },
        seconds(30)));
    EXPECT_EQ(app.collaboration_reads.open_remote_view->snapshot.rows.back()->raw(),
              "E: pump stalled");
    driver.frames(2);
    driver.screenshot("e2e_live_stream_watched");

    ASSERT_TRUE(driver.click("Leave stream"));
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return !a.remote_view_tab && !a.live_sharing.open_stream_invitation;
    }));
    EXPECT_FALSE(app.collaboration_reads.open_remote_view);
    driver.frames(2);
    driver.screenshot("e2e_live_stream_left");
    EXPECT_EQ(app.monitor_set.monitors.size(), 1u);
    window.stop();
    secrets.expect_none_in(window.home());
}

}  // namespace
}  // namespace morvel::testing
