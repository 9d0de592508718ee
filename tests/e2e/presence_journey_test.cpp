// Presenting and following on one sealed recording against the test service: Alice in the
// program's window joins and presents a record under a search text and a level set, Bob in a
// second application joins and follows, takes her filter and finds her record in it, gets his
// own place back with the changed-presenter notice when she stops, and closing his tab ends
// his session in one frame.
#include <gtest/gtest.h>

#include <string>

#include "app/collaboration/investigation/investigation_scope.hpp"
#include "app/collaboration/investigation/loaded_record_filter.hpp"
#include "app/collaboration/presence/presence_commands.hpp"
#include "app/shell/collaboration/presence_steps.hpp"
#include "collaboration_journey.hpp"
#include "e2e_program.hpp"

namespace morvel::testing {

namespace {

using std::chrono::seconds;

constexpr char kIssuer[] = "https://static-issuer.morvel.test";

// The remote view that is open, as its window names it.
PresenceViewIdentity open_view(const AppState& app) {
    const OpenRemoteView& open = *app.collaboration_reads.open_remote_view;
    return {open.view_id, open.recording.id, app.investigation.window, open.recording.can_view,
            open.recording};
}

// Runs a presence command as the remote view's command handler does; it must be taken.
std::function<void(AppState&)> command(PresenceCommand c) {
    return [c = std::move(c)](AppState& app) {
        auto ran = run_presence_command(app, c);
        ASSERT_TRUE(ran) << format_presence_error(ran.error());
    };
}

std::function<void(AppState&)> open_remote_view(const Recording& recording) {
    return [recording](AppState& app) {
        app.frame.collaboration_commands.push_back(collaboration_command::OpenRemoteView{recording});
    };
}

TEST(PresenceJourney, BobFollowsAlicesPresentationAndGetsHisPlaceBackWhenSheStops) {
    ServiceOptions options;
    options.static_principals = {{kIssuer, "alice"}, {kIssuer, "bob"}};
    CollaborationService service(options);
    const std::string organization = service.add_organization();
    const std::string project =
        service.add_project({{"organization_id", organization}, {"name", "Bench"}});
    const std::string recording_id =
        service
            .add_recording({{"project_id", project},
                            {"title", "Pump test"},
                            {"text", "boot: ready\nsensor: 21.5 C\nerror: pump stalled\n"},
                            {"sealed", true}})["id"]
            .get<std::string>();
    service.control("PUT", "presenter-grants",
                    {{"recording_id", recording_id},
                     {"issuer", kIssuer},
                     {"subject", "alice"},
                     {"can_present", true}});
    const Recording recording = fetch_recording(service_call(service, 0), recording_id).value();

    E2eProgram program;
    program.start();
    TwoApplications both(program.driver());
    AppState& alice = both.window();
    AppState& bob = both.teammate();
    ASSERT_TRUE(sign_in_with_static_token(alice, service, 0));
    ASSERT_TRUE(sign_in_with_static_token(bob, service, 1));
    ASSERT_TRUE(both.run_until([&] {
        return alice.collaboration_reads.principal && bob.collaboration_reads.principal;
    }));

    // Both open the recording in a monitor tab; each view gets its presence link. Bob's
    // remote window shows his view with a record of his own selected.
    both.frame(open_remote_view(recording), open_remote_view(recording));
    ASSERT_TRUE(both.run_until([&] { return alice.presence.view_link && bob.presence.view_link; }))
        << alice.collaboration_view.account_message.value_or("")
        << bob.collaboration_view.account_message.value_or("");
    CollaborationViewState& bob_window = bob.collaboration_view;
    bob_window.remote_window_open = true;
    bob_window.view_state_serial = bob.remote_view_tab->view_id;
    bob_window.remote_selection = 0;
    bob_window.remote_selection_flag = true;

    // Alice joins and presents the third record under "pump" at the error and warning levels.
    both.frame(command({PresenceCommand::Join{}}), command({PresenceCommand::Join{}}));
    ASSERT_TRUE(both.run_until([&] { return alice.presence.lease && bob.presence.lease; }));
    both.frame(command({PresenceCommand::Present{}}));
    ASSERT_TRUE(both.run_until([&] { return alice.presence.presentation.has_value(); }))
        << (alice.presence.last_error ? format_presence_error(*alice.presence.last_error) : "");
    ASSERT_TRUE(alice.collaboration_reads.open_remote_view->snapshot.rows.size() == 3);
    LogLevelSet levels{0};
    levels.insert(LogLevel::Error);
    levels.insert(LogLevel::Warn);
    const PresenterFilterKey filter{"pump", levels};
    both.frame([&](AppState& app) {
        // The pump's remote view step has taken the loaded window's snapshot; the window's
        // record is selected in it.
        ASSERT_TRUE(app.investigation.window);
        const PresenceViewIdentity view = open_view(app);
        const SharedLogRecord record = app.collaboration_reads.open_remote_view->snapshot.rows[2];
        command({PresenceCommand::PublishLocation{{view, record}, filter}})(app);
    });
    ASSERT_TRUE(both.run_until([&] {
        return bob.presence.presenter && bob.presence.presenter->revision == 2;
    })) << (alice.presence.last_error ? format_presence_error(*alice.presence.last_error) : "");
    ASSERT_TRUE(bob.presence.presenter->anchor);
    EXPECT_EQ(bob.presence.presenter->anchor->record_sequence,
              alice.collaboration_reads.open_remote_view->snapshot.rows[2]->id + 1);

    // Bob follows: his loaded-record filter and his window's become Alice's.
    const PersonalLocation bobs_place{0, "", LogLevelSet::all(), true};
    both.frame({}, command({PresenceCommand::Follow{bobs_place}}));
    both.frame();
    ASSERT_TRUE(bob.presence.follow);
    EXPECT_EQ(bob.investigation.filter, (LoadedRecordFilter{"pump", levels}));
    EXPECT_EQ(bob_window.loaded_search_text, "pump");
    EXPECT_EQ(bob_window.loaded_search_levels.bits, levels.bits);
    // Bob's view refilters under her filter and finds the presented record in it.
    ASSERT_TRUE(both.run_until([&] { return bob.presence.navigation_target.has_value(); }));
    const NavigationTarget& target = *bob.presence.navigation_target;
    ASSERT_TRUE(target.snapshot && target.snapshot->positions &&
                target.position < target.snapshot->positions->size());
    const auto row = (*target.snapshot->positions)[target.position];
    EXPECT_EQ((*target.snapshot->window->rows)[row]->id + 1,
              bob.presence.presenter->anchor->record_sequence);

    // Alice stops presenting: Bob's next read stops following with the changed-presenter
    // notice and gives him back his own place.
    both.frame(command({PresenceCommand::StopPresenting{}}));
    ASSERT_TRUE(both.run_until([&] { return !bob.presence.follow; }));
    both.frame();
    EXPECT_FALSE(alice.presence.presentation);
    EXPECT_EQ(bob.presence.notice, kFollowStoppedNotice);
    EXPECT_EQ(bob.investigation.filter, LoadedRecordFilter{});
    EXPECT_EQ(bob_window.loaded_search_text, "");
    EXPECT_EQ(bob_window.remote_selection, 0u);
    EXPECT_TRUE(bob_window.remote_selection_flag);

    // Bob closes his tab without saving it; the frame after the monitor is gone ends the
    // session of its view.
    const std::uint64_t tab = bob.remote_view_tab->monitor_id;
    both.frame({}, [tab](AppState& app) {
        app.frame.actions.push_back(session_action::CloseMonitor{tab});
    });
    ASSERT_EQ(bob.monitor_set.close_requests.size(), 1u);
    const CloseRequest close = bob.monitor_set.close_requests.front();
    both.frame({}, [close](AppState& app) {
        app.frame.actions.push_back(session_action::CloseWithoutSaving{close});
    });
    ASSERT_TRUE(both.run_until([&] { return !find_monitor(bob.monitor_set, tab); }));
    both.frame();
    EXPECT_FALSE(bob.remote_view_tab);
    EXPECT_FALSE(bob.presence.view_link);
    EXPECT_FALSE(bob.presence.lease);
    EXPECT_TRUE(alice.presence.lease);
}

}  // namespace
}  // namespace morvel::testing
