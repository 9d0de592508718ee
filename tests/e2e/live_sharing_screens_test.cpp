// The live-sharing screens through the window against the test service. The sharer: "Share
// live" on a monitor capturing a pseudo-terminal opens "Share live logs", the only project the
// operator may publish to is chosen and its teammates load, two ticks and the invite button
// start the share, a teammate's acceptance turns its row to "Accepted", the device's lines
// reach the teammate's reads of the stream and "Stop sharing" ends the share. A refused share
// shows its text in the attention section; on the trial server "Connect Organization Server…"
// beside it leads to the server form. The receiver: a teammate's stream invitation shows its
// window; "Later" leaves the strip and the title bar's "Review invitation", "Dismiss" the
// title bar's button alone, which brings it back; "Accept" opens the stream in a free monitor
// tab, shown loading until its view opens, and with every tab taken the next invitation says
// so and cannot be accepted.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app/collaboration/live/live_sharing_exchanges.hpp"
#include "app/collaboration/live/live_sharing_pump.hpp"
#include "app/collaboration/service_endpoints.hpp"
#include "app/shell/collaboration/collaboration_sharing.hpp"
#include "app/shell/collaboration/live_sharing_actions.hpp"
#include "collaboration_journey.hpp"
#include "e2e_program.hpp"
#include "simulated_device.hpp"
#include "ui/collaboration/live/invitation_rules.hpp"
#include "ui/collaboration/live/live_sharing_attention.hpp"
#include "ui/collaboration/live/monitor_live_role.hpp"
#include "ui/collaboration/login_window.hpp"

namespace morvel::testing {
namespace {

using std::chrono::seconds;

constexpr char kIssuer[] = "https://static-issuer.morvel.test";

// The sharer, Ann and Bob; a project the sharer may publish to.
struct LiveTeam {
    CollaborationService service;
    std::string organization;
    std::string project;
    ResourceId ann;
    ResourceId bob;

    LiveTeam() : service(options()) {
        organization = service.add_organization();
        project =
            service.add_project({{"organization_id", organization},
                                 {"name", "Bench"},
                                 {"publishers", {{{"issuer", kIssuer}, {"subject", "sharer"}}}}});
        // The service knows a principal once it has called.
        ann = fetch_principal(service_call(service, 1)).value().principal_id;
        bob = fetch_principal(service_call(service, 2)).value().principal_id;
    }

    static ServiceOptions options() {
        ServiceOptions o;
        o.static_principals = {{kIssuer, "sharer"}, {kIssuer, "ann"}, {kIssuer, "bob"}};
        return o;
    }
};

// The program capturing the simulated device in its first monitor, signed in as the sharer,
// its projects loaded (by the window's own "Refresh projects" when nothing asked for them);
// then "Share live" opens the window, which chooses the only project the sharer may publish
// to and asks for its team in the same frame, and the two teammates arrive.
bool open_share_window(E2eProgram& program, const LiveTeam& team) {
    if (!program.device().ok())
        return false;
    program.start();
    ui::testing::FrameDriver& driver = program.driver();
    if (!driver.run_until([](const AppState& a) { return a.monitor_set.monitors.size() == 1; }) ||
        !program.device_listed() || !program.connect() ||
        !sign_in_with_static_token(program.app(), team.service, 0))
        return false;
    // Signed in, with the capture's journal ready to be shared.
    if (!driver.run_until(
            [](const AppState& a) {
                const auto source =
                    describe_live_capture_source(a, a.monitor_set.active_monitor_id);
                return a.collaboration_reads.principal.has_value() && source && source->ready;
            },
            seconds(20)))
        return false;
    bool loaded = false;
    for (int attempt = 0; attempt < 3 && !loaded; ++attempt) {
        loaded = driver.run_until(
            [](const AppState& a) { return !a.collaboration_reads.loaded_projects.empty(); },
            seconds(20));
        if (!loaded)
            driver.click("Refresh projects");
    }
    if (!loaded || !driver.click("Share live") ||
        !program.app().collaboration_view.live_share_draft)
        return false;
    return driver.run_until(
        [&](const AppState& a) {
            return a.live_sharing.members_project_id == team.project &&
                   a.live_sharing.members.size() == 2 && !a.live_sharing.members_worker;
        },
        seconds(20));
}

std::string stream_text(const CollaborationService& service, std::size_t index,
                        const std::string& recording) {
    auto page = fetch_chunk_page(service_call(service, index), recording,
                                 {{"after", "0"}, {"include_bytes", "true"}});
    std::string text;
    if (page && page.value().bytes) {
        for (const auto& bytes : *page.value().bytes)
            text.append(bytes.begin(), bytes.end());
    }
    return text;
}

TEST(LiveSharingScreens, TheOperatorSharesAMonitorLiveWithTwoTeammatesAndStops) {
    LiveTeam team;
    E2eProgram program;
    ASSERT_TRUE(open_share_window(program, team));
    ui::testing::FrameDriver& driver = program.driver();
    AppState& app = program.app();
    EXPECT_EQ(app.collaboration_view.live_share_draft->selected_project_id, team.project);
    EXPECT_EQ(app.collaboration_view.live_share_draft->teammates_requested_for, team.project);
    EXPECT_EQ(
        count_requests(team.service, "GET", "/v1/projects/" + team.project + "/stream-members"), 1);
    // A teammate's stream declined earlier left its answer as the status text: the window
    // shows it under the form.
    app.live_sharing.status_text = std::string(kInvitationDeclinedText);
    driver.frames(2);
    EXPECT_TRUE(shows(driver, "Share live logs"));
    EXPECT_TRUE(shows(driver, "Send invitation"));
    EXPECT_TRUE(shows(driver, kInvitationDeclinedText));
    // Each teammate's check box stands whole inside the list, the last one included.
    for (const ResourceId& teammate : {team.ann, team.bob}) {
        const auto row = driver.find("##teammate_" + teammate);
        ASSERT_TRUE(row);
        const ImGuiWindow* list = ImGui::FindWindowByName(row->window.c_str());
        ASSERT_NE(list, nullptr);
        EXPECT_GE(row->min.y, list->InnerClipRect.Min.y) << teammate;
        EXPECT_LE(row->max.y, list->InnerClipRect.Max.y) << teammate;
    }

    ASSERT_TRUE(driver.click("##teammate_" + team.ann));
    ASSERT_TRUE(driver.click("##teammate_" + team.bob));
    EXPECT_EQ(app.collaboration_view.live_share_draft->selected_teammates,
              (std::vector<std::string>{team.ann, team.bob}));
    driver.move_mouse(ImVec2(1100, 600));
    driver.frames(2);
    EXPECT_TRUE(shows(driver, "Invite 2 teammates"));
    driver.screenshot("collab_share_live_form");

    // The invite button starts the share; its publication registers the live recording and
    // the invitations go out.
    ASSERT_TRUE(driver.click("Invite 2 teammates"));
    ASSERT_TRUE(app.live_sharing.share) << app.live_sharing.error_text.value_or("");
    EXPECT_TRUE(app.collaboration_view.live_share_draft->selected_teammates.empty());
    ASSERT_TRUE(driver.run_until(
        [](const AppState& a) {
            return a.live_sharing.share && a.live_sharing.share->sent_invitations.size() == 2;
        },
        seconds(30)))
        << app.live_sharing.error_text.value_or("no error text")
        << app.collaboration_view.account_message.value_or("");
    const std::string recording = app.live_sharing.share->recording_id;
    driver.frames(2);
    EXPECT_TRUE(shows(driver, "Live sharing"));
    EXPECT_TRUE(shows(driver, "Invited"));
    EXPECT_TRUE(shows(driver, "Stop sharing"));

    // Ann accepts through the service; her row reads "Accepted" after the next send.
    const ServiceCall ann = service_call(team.service, 1);
    auto inbox = read_live_inbox(ann, team.ann);
    ASSERT_TRUE(inbox && inbox.value().size() == 1);
    ASSERT_TRUE(answer_live_invitation_request(ann, inbox.value().front(), true).ok());
    ASSERT_TRUE(driver.run_until(
        [&](const AppState& a) {
            const auto& sent = a.live_sharing.share->sent_invitations;
            return std::any_of(sent.begin(), sent.end(), [&](const LiveInvitation& i) {
                return i.recipient_id == team.ann && i.status == InvitationStatus::Accepted;
            });
        },
        seconds(45)));
    driver.frames(2);
    EXPECT_TRUE(shows(driver, "Accepted"));

    // The device writes; Ann's reads of the stream get the lines.
    ASSERT_FALSE(program.device().write_lines(0, 3).empty());
    const auto reached = [&] {
        return stream_text(team.service, 1, recording).find(SimulatedDevice::line(2)) !=
               std::string::npos;
    };
    ASSERT_TRUE(driver.run_until([&](const AppState&) { return reached(); }, seconds(30)));
    driver.screenshot("collab_share_live_active");

    // "Stop sharing" ends the share with its status text.
    ASSERT_TRUE(driver.click("Stop sharing"));
    ASSERT_TRUE(
        driver.run_until([](const AppState& a) { return !a.live_sharing.share; }, seconds(30)));
    driver.frames(2);
    EXPECT_EQ(app.live_sharing.status_text, std::string(kLiveSharingStoppedText));
    EXPECT_TRUE(shows(driver, kLiveSharingStoppedText));
    EXPECT_TRUE(shows(driver, "Share live logs"));
    // A teammate ticked for the next share: the last one's end is not said under it.
    ASSERT_TRUE(driver.click("##teammate_" + team.ann));
    driver.frames(2);
    EXPECT_FALSE(shows(driver, kLiveSharingStoppedText)) << driver.text();

    // The next share: "Share live" again opens its form without the last share's end.
    ASSERT_TRUE(driver.click("Close"));
    driver.frames(2);
    ASSERT_FALSE(app.collaboration_view.live_share_draft);
    ASSERT_TRUE(driver.click("Share live"));
    ASSERT_TRUE(driver.run_until(
        [](const AppState& a) {
            return a.collaboration_view.live_share_draft && !a.live_sharing.members_worker &&
                   a.live_sharing.members.size() == 2;
        },
        seconds(20)));
    driver.frames(2);
    EXPECT_TRUE(shows(driver, "Send invitation")) << driver.text();
    EXPECT_FALSE(shows(driver, kLiveSharingStoppedText)) << driver.text();
    driver.screenshot("collab_share_live_next_form");
}

TEST(LiveSharingScreens, ARefusedShareShowsItsTextInTheAttentionSectionAndTheWindowStaysOpen) {
    LiveTeam team;
    E2eProgram program;
    ASSERT_TRUE(open_share_window(program, team));
    ui::testing::FrameDriver& driver = program.driver();
    AppState& app = program.app();

    // A recipient outside the loaded team, as no tick could record it: the main window
    // refuses the share and the window shows why.
    const LiveShareDraft draft = *app.collaboration_view.live_share_draft;
    driver.frame([&](AppState& a) {
        carry_out_live_sharing_action(
            a, live_sharing_action::StartLiveShare{
                   *draft.capture_source, team.project, {std::string(32, 'e')}});
    });
    EXPECT_FALSE(app.live_sharing.share);
    ASSERT_TRUE(app.live_sharing.error_text);
    driver.frames(4);  // the body, then the window, take the new height
    EXPECT_TRUE(app.collaboration_view.live_share_draft);
    EXPECT_TRUE(driver.find(std::string(ui::kLiveAttentionTitle) + " details"));
    // On the organization server no "Connect Organization Server…" is offered.
    EXPECT_FALSE(driver.find("Connect Organization Server\u2026"));

    // Hovered, the header shows the text as its tooltip; a click keeps it open as a popup.
    const auto header = driver.find(std::string(ui::kLiveAttentionTitle) + " details");
    ASSERT_TRUE(header);
    driver.move_mouse(header->centre());
    driver.frames(2);
    EXPECT_TRUE(shows(driver, *app.live_sharing.error_text));
    ASSERT_TRUE(driver.click(std::string(ui::kLiveAttentionTitle) + " details"));
    driver.frames(2);
    EXPECT_TRUE(shows(driver, *app.live_sharing.error_text));
    driver.screenshot("collab_live_attention_popup");
}

TEST(LiveSharingScreens, AShareRefusedOnTheTrialServerOffersTheOrganizationServerForm) {
    LiveTeam team;
    // The trial server, whose organizations have no live share left.
    const nlohmann::json trial = {{"deployment_mode", "trial"},
                                  {"limits",
                                   {{"recording_max_bytes", "1073741824"},
                                    {"organization_max_bytes", "107374182400"},
                                    {"organization_max_recordings", nullptr},
                                    {"organization_max_live_shares", nullptr},
                                    {"live_share_max_recipients", 10}}}};
    ASSERT_EQ(team.service.control("PUT", "server-info", trial).status, 200);
    ASSERT_EQ(team.service.control("PUT", "live-sharing", {{"max_live_shares", 0}}).status, 200);
    E2eProgram program;
    ASSERT_TRUE(open_share_window(program, team));
    ui::testing::FrameDriver& driver = program.driver();
    AppState& app = program.app();
    ASSERT_TRUE(app.collaboration_reads.server_info);
    ASSERT_EQ(app.collaboration_reads.server_info->deployment_mode, DeploymentMode::Trial);
    driver.frames(2);

    // The window's own share: the service refuses its invitations, the share ends and the
    // window shows why, with the way to an organization server beside it.
    ASSERT_TRUE(driver.click("##teammate_" + team.ann));
    driver.frames(2);
    ASSERT_TRUE(driver.click("Invite 1 teammate"));
    ASSERT_TRUE(driver.run_until(
        [](const AppState& a) { return !a.live_sharing.share && a.live_sharing.error_text; },
        seconds(30)));
    driver.frames(4);
    EXPECT_TRUE(app.collaboration_view.live_share_draft);
    EXPECT_TRUE(driver.find(std::string(ui::kLiveAttentionTitle) + " details"));
    ASSERT_TRUE(driver.find("Connect Organization Server\u2026"));

    // It closes the window and opens the server form with the organization server chosen.
    ASSERT_TRUE(driver.click("Connect Organization Server\u2026"));
    driver.frames(4);
    EXPECT_FALSE(app.collaboration_view.live_share_draft);
    EXPECT_FALSE(shows(driver, "Share live logs"));
    EXPECT_TRUE(app.login_prompt_pending);
    EXPECT_TRUE(app.login.form.self_hosted);
    EXPECT_TRUE(shows(driver, ui::kSelfHostedChoiceText));
}

TEST(LiveSharingScreens, AnInvitationIsPutOffDismissedReviewedAndAcceptedIntoAFreeTab) {
    LiveTeam team;
    // The sharer shares a live monitor with Bob from outside the window.
    const ServiceCall sharer = service_call(team.service, 0);
    const ResourceId sharer_id = fetch_principal(sharer).value().principal_id;
    auto share_with_bob = [&] {
        const LiveInvitationSend send{
            team.project, team.organization, new_resource_id().value(), new_resource_id().value(),
            {team.bob},   sharer_id};
        EXPECT_TRUE(send_live_invitation_request(sharer, send).ok());
        team.service.append_chunks(send.recording_id, {{"text", "boot: ready\n"}});
        return send;
    };
    share_with_bob();

    E2eProgram program;
    program.start();
    ui::testing::FrameDriver& driver = program.driver();
    AppState& app = program.app();
    ASSERT_TRUE(sign_in_with_static_token(app, team.service, 2));
    ASSERT_TRUE(driver.run_until(
        [](const AppState& a) { return !a.live_sharing.received_invitations.empty(); },
        seconds(20)))
        << app.live_sharing.inbox_text.value_or("no inbox text");
    driver.frames(2);
    EXPECT_TRUE(shows(driver, "Live stream invitation"));
    EXPECT_TRUE(shows(driver, "sharer invited you to watch a live monitor."));
    EXPECT_TRUE(shows(driver, "Read-only \u00b7 Opens on your dashboard"));
    driver.screenshot("collab_live_invitation");

    // "Later": the strip and the title bar's button; "Dismiss": only the title bar's button;
    // it brings the window back.
    ASSERT_TRUE(driver.click("Later"));
    driver.frames(2);
    EXPECT_TRUE(app.collaboration_view.hidden_invitation_id);
    EXPECT_FALSE(shows(driver, "sharer invited you"));
    EXPECT_TRUE(driver.find("Review"));
    EXPECT_TRUE(driver.find("Review invitation"));
    driver.screenshot("collab_live_invitation_strip");
    ASSERT_TRUE(driver.click("Dismiss"));
    driver.frames(2);
    EXPECT_FALSE(driver.find("Review"));
    EXPECT_FALSE(shows(driver, "Live stream invitation"));
    ASSERT_TRUE(driver.click("Review invitation"));
    driver.frames(2);
    EXPECT_TRUE(shows(driver, "sharer invited you to watch a live monitor."));
    EXPECT_FALSE(driver.find("Review invitation"));

    // One monitor of two: "Accept" opens the stream in a new tab. While the service holds
    // the opening read back, the tab and its records area show the stream loading. (The
    // accept reads the recording first, the opening read next: both are held, the first
    // let go once it has come.)
    team.service.clear_request_log();
    team.service.add_fault({{"method", "GET"},
                            {"path", "/v1/recordings/*"},
                            {"count", 2},
                            {"kind", "pass"},
                            {"hold", true}});
    ASSERT_TRUE(driver.click("Accept"));
    ASSERT_TRUE(driver.run_until([&](const AppState&) {
        return team.service.held_request_count() >= 1;
    })) << "the accept's read never came";
    team.service.release_held_requests();
    ASSERT_TRUE(driver.run_until([&](const AppState&) {
        return team.service.held_request_count() >= 2;
    })) << "the opening read never came";
    ASSERT_TRUE(driver.run_until(
        [](const AppState& a) {
            const auto watched = ui::watched_stream_tab(a);
            return watched && watched->loading && !a.collaboration_reads.open_remote_view;
        },
        seconds(20)))
        << app.live_sharing.error_text.value_or("no error text");
    EXPECT_EQ(app.monitor_set.monitors.size(), 2u);
    driver.frames(2);
    EXPECT_TRUE(shows(driver, "Loading the authorized remote recording\u2026"));
    driver.screenshot("collab_live_stream_loading");
    team.service.release_held_requests();
    ASSERT_TRUE(driver.run_until(
        [](const AppState& a) { return a.collaboration_reads.open_remote_view.has_value(); },
        seconds(20)));
    driver.frames(2);
    EXPECT_FALSE(shows(driver, "Loading the authorized remote recording\u2026"));
    EXPECT_TRUE(shows(driver, "Live stream from sharer"));

    // Every tab taken: the next invitation cannot be accepted and says why.
    share_with_bob();
    ASSERT_TRUE(driver.run_until(
        [](const AppState& a) { return !a.live_sharing.received_invitations.empty(); },
        seconds(30)));
    driver.frames(2);
    EXPECT_TRUE(shows(driver, ui::kInvitationRoomText));
    // The disabled button takes no click: nothing is answered.
    ASSERT_TRUE(driver.click("Accept"));
    driver.frames(2);
    EXPECT_FALSE(app.live_sharing.answering_invitation);
    EXPECT_EQ(app.live_sharing.received_invitations.size(), 1u);
}

}  // namespace
}  // namespace morvel::testing
