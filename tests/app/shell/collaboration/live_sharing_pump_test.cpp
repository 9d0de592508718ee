// The live stream steps of the collaboration pump on an application state without a window:
// opening or keeping an accepted stream, the stream's end and failures in the monitor set's
// notice, the read retry 3 s after a passing failure, and the remote view tab's upkeep.
#include "app/shell/collaboration/live_sharing_pump.hpp"

#include <gtest/gtest.h>

#include "app/collaboration/live/live_sharing_pump.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/startup_fixtures.hpp"

namespace morvel {
namespace {

using Kind = ServiceError::Kind;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Repeats one character 32 times as the id, so '2' gives "222..." and can be told from '1' at a
// glance. The recording id is the same for all of them.
LiveInvitation invitation(char c) {
    LiveInvitation i;
    i.id = ResourceId(32, c);
    i.recording_id = ResourceId(32, 'd');
    return i;
}

// One open local monitor; the reads signed in.
std::unique_ptr<AppState> make_pump_app() {
    auto [sender, receiver] = make_channel<UpdateHandoff>(1);
    auto app = create_app_state(std::move(sender), testing::startup_without_folders());
    // Adds a monitor only when startup left none, so the state has at least one and a capacity of
    // 1 already means the limit is reached.
    if (app->monitor_set.monitors.empty())
        app->monitor_set.monitors.push_back(new_monitor_session(app->monitor_set, 1));
    // The upkeep of the tab drops the addressed view when this token is missing, so tests that
    // expect a view to stay depend on it.
    app->collaboration_reads.sign_in_credential = make_shared_access_token("token").value();
    return app;
}

// A remote view tab on monitor 1 showing view 5.
void open_tab(AppState& app) {
    app.remote_view_tab = RemoteViewTab{1, 5};
}

// Calls the step twice to show that the flag decides: without it the tab stays, and with it one
// call consumes the flag, closes the tab, stops addressing the view and leaves a notice that is
// not an error.
TEST(LiveStreamViews, TheEndedStreamClosesTheViewWithItsNotice) {
    auto app = make_pump_app();
    open_tab(*app);
    app->collaboration_reads.addressed_remote_view = 5;
    end_live_stream(*app);
    EXPECT_TRUE(app->remote_view_tab);  // not ended: nothing happens

    app->live_sharing.stream_ended = true;
    end_live_stream(*app);
    EXPECT_FALSE(app->live_sharing.stream_ended);
    EXPECT_FALSE(app->remote_view_tab);
    EXPECT_FALSE(app->collaboration_reads.addressed_remote_view);
    ASSERT_TRUE(app->monitor_set.notice);
    EXPECT_EQ(*app->monitor_set.notice, (SessionNotice{std::string(kLiveStreamEndedText),
                                                       std::string(kLiveStreamEndedTitle), false}));
}

// Separates two ways of not opening. When no tab can open, the stream is taken and its invitation
// kept for a later try; when the window is closing or a read is due, the stream stays where it is
// and nothing changes.
TEST(LiveStreamViews, AnAcceptedStreamIsKeptWhenNoTabCanOpenAndWaitsForReads) {
    struct Case {
        const char* what;
        std::function<void(AppState&)> edit;
        // True when the step emptied accepted_stream. It matches the return value in these rows,
        // but not in the run after the loop, which returns false although the stream was handled.
        bool taken;
        bool kept_without_trying;
    };
    const Case cases[] = {
        {"another remote view tab", [](AppState& a) { open_tab(a); }, true, true},
        {"monitor limit", [](AppState& a) { a.monitor_set.capacity = 1; }, true, true},
        {"no monitor yet", [](AppState& a) { a.monitor_set.monitors.clear(); }, true, true},
        {"monitor ids exhausted", [](AppState& a) { a.monitor_set.next_session_id.reset(); }, true,
         true},
        {"closing", [](AppState& a) { a.monitor_set.window_closing = true; }, false, false},
        {"a read is due", [](AppState& a) { a.collaboration_reads.projects_reload = true; }, false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto app = make_pump_app();
        c.edit(*app);
        // The accepted invitation is already in the list and stands second, so the checks below
        // can see it move to the front without being added twice.
        app->live_sharing.received_invitations = {invitation('1'), invitation('2')};
        app->live_sharing.accepted_stream = AcceptedStream{invitation('2'), Recording{}};
        EXPECT_EQ(open_accepted_live_stream(*app), c.kept_without_trying);
        EXPECT_EQ(!app->live_sharing.accepted_stream, c.taken);
        EXPECT_FALSE(app->monitor_set.notice);
        if (!c.taken)
            continue;
        // Still two entries: invitation 2 moved ahead of 1. It is also remembered as the accepted
        // one.
        ASSERT_EQ(app->live_sharing.received_invitations.size(), 2u);
        EXPECT_EQ(app->live_sharing.received_invitations[0].id, ResourceId(32, '2'));
        EXPECT_EQ(app->live_sharing.accepted_invitation, invitation('2'));
    }

    // Otherwise it goes to the dispatcher: it opens as a tab or comes back with a notice.
    auto app = make_pump_app();
    app->live_sharing.accepted_stream = AcceptedStream{invitation('2'), Recording{}};
    EXPECT_FALSE(open_accepted_live_stream(*app));
    // Either outcome is accepted. What must hold is that the invitation is not lost: it belongs to
    // the open stream or is back as the accepted one, with an error notice.
    if (app->remote_view_tab) {
        EXPECT_EQ(app->live_sharing.open_stream_invitation, invitation('2'));
    } else {
        EXPECT_EQ(app->live_sharing.accepted_invitation, invitation('2'));
        ASSERT_TRUE(app->monitor_set.notice);
        EXPECT_EQ(app->monitor_set.notice->title, kLiveStreamNotOpenedTitle);
        EXPECT_EQ(app->monitor_set.notice->text, kLiveStreamNotOpenedText);
        EXPECT_TRUE(app->monitor_set.notice->is_error);
    }
}

// Follows one retry on a manual clock. The first call only sets the time, a call 1 ms early does
// nothing, and the call at exactly 3 s submits the read and clears the time.
TEST(LiveStreamViews, APassingReadFailureIsRetried3SecondsLaterWhenNoReadRuns) {
    platform::ManualClock clock;
    platform::OsSeam os;
    os.clock = &clock;
    auto app = make_pump_app();
    open_tab(*app);
    auto& reads = app->collaboration_reads;
    // The same number as the view in the tab, so the failure belongs to the stream being shown.
    reads.addressed_remote_view = 5;
    reads.last_error = ServiceError::of(Kind::TimedOut);
    app->live_sharing.open_stream_invitation = invitation('2');

    retry_live_stream_read(*app, os);
    EXPECT_EQ(app->live_sharing.stream_retry_at, clock.monotonic_now() + seconds(3));
    clock.advance(seconds(3) - milliseconds(1));
    retry_live_stream_read(*app, os);
    // The error text serves as the sign of a submitted read, because a read without a service
    // address refuses at once and writes one.
    EXPECT_FALSE(app->live_sharing.error_text);  // nothing submitted yet
    clock.advance(milliseconds(1));
    retry_live_stream_read(*app, os);
    EXPECT_FALSE(app->live_sharing.stream_retry_at);
    // Submitted: without a service address the read refuses, and says why.
    EXPECT_EQ(app->live_sharing.error_text,
              format_service_error(ServiceError::of(Kind::SignInRequired)));

    // A due read, or a failure that is not passing, clears the retry.
    for (const auto& edit : std::vector<std::function<void()>>{
             [&] { reads.projects_reload = true; },
             [&] { reads.last_error = ServiceError::of(Kind::AccessDenied); },
             [&] { app->live_sharing.open_stream_invitation.reset(); }}) {
        // Undoes the edit of the previous pass and sets the retry up again. Status 503 counts as a
        // passing failure, so the next call must schedule a retry before the edit can be seen to
        // clear it.
        reads.projects_reload = false;
        reads.last_error = ServiceError::http_status(503);
        app->live_sharing.open_stream_invitation = invitation('2');
        retry_live_stream_read(*app, os);
        ASSERT_TRUE(app->live_sharing.stream_retry_at);
        edit();
        retry_live_stream_read(*app, os);
        EXPECT_FALSE(app->live_sharing.stream_retry_at);
    }
}

// The first call may schedule, 3 s go by and the second call may submit. A blocked row ends with
// no error text, a retried one with the refusal of the submitted read.
TEST(LiveStreamViews, NoRetryWhileFollowingOrWhileTheWindowShowsTheViewWithoutASelection) {
    // The window blocks the retry only if three things hold together: it is open, its serial
    // equals the tab's view 5, and no record is selected. The rows change them one by one.
    const auto window_on = [](std::uint64_t view, bool selected) {
        return [=](AppState& a) {
            a.collaboration_view.remote_window_open = true;
            a.collaboration_view.view_state_serial = view;
            a.collaboration_view.remote_selection_flag = selected;
        };
    };
    struct Case {
        const char* what;
        std::function<void(AppState&)> edit;
        bool retried;
    };
    const Case cases[] = {
        {"nothing in the way", [](AppState&) {}, true},
        {"following a presenter", [](AppState& a) { a.presence.follow = FollowState{}; }, false},
        {"the window shows the view, nothing selected", window_on(5, false), false},
        {"the window shows the view with a selected record", window_on(5, true), true},
        {"the window shows another view", window_on(6, false), true},
        {"the window is closed", [](AppState& a) { a.collaboration_view.view_state_serial = 5; },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ManualClock clock;
        platform::OsSeam os;
        os.clock = &clock;
        auto app = make_pump_app();
        open_tab(*app);
        app->collaboration_reads.addressed_remote_view = 5;
        app->collaboration_reads.last_error = ServiceError::of(Kind::Unreachable);
        app->live_sharing.open_stream_invitation = invitation('2');
        c.edit(*app);
        retry_live_stream_read(*app, os);
        clock.advance(seconds(3));
        retry_live_stream_read(*app, os);
        // Holds for both kinds of row, so it cannot tell them apart; the error text below does.
        EXPECT_FALSE(app->live_sharing.stream_retry_at);
        // A submitted read refuses without a service address, and says why.
        EXPECT_EQ(app->live_sharing.error_text.has_value(), c.retried);
    }
}

// Compares a passing failure with a lasting one. Both show an error notice, but only the passing
// one puts the invitation back in the received list so the stream can be accepted again.
TEST(LiveStreamViews, AFailedStreamShowsItsErrorAndComesBackOnlyAfterAPassingFailure) {
    struct Case {
        ServiceError error;
        bool remembered;
    };
    for (const Case& c : {Case{ServiceError::of(Kind::TimedOut), true},
                          Case{ServiceError::of(Kind::AccessDenied), false}}) {
        const std::string text = format_service_error(c.error);
        SCOPED_TRACE(text);
        auto app = make_pump_app();
        open_tab(*app);
        app->live_sharing.open_stream_invitation = invitation('2');
        // Another invitation is waiting, so the front of the list shows whether the failed stream
        // was put ahead of it.
        app->live_sharing.received_invitations = {invitation('1')};
        app->collaboration_reads.last_error = c.error;
        note_live_stream_unavailable(*app);
        ASSERT_TRUE(app->monitor_set.notice);
        EXPECT_EQ(*app->monitor_set.notice,
                  (SessionNotice{text, std::string(kLiveStreamUnavailableTitle), true}));
        // After a passing failure the open stream is released at once. After a lasting one it
        // stays noted while the tab is open, and the second call below clears it.
        EXPECT_EQ(app->live_sharing.open_stream_invitation.has_value(), !c.remembered);
        EXPECT_EQ(app->live_sharing.received_invitations.front().id,
                  ResourceId(32, c.remembered ? '2' : '1'));

        // The tab's upkeep closes the view nothing addresses; then the stream is forgotten.
        keep_remote_view_tab(*app);
        EXPECT_FALSE(app->remote_view_tab);
        note_live_stream_unavailable(*app);
        EXPECT_FALSE(app->live_sharing.open_stream_invitation);
    }
}

TEST(LiveStreamViews, TheTabGoesWithItsMonitorAndStopsReadingWithoutAToken) {
    auto app = make_pump_app();
    auto& reads = app->collaboration_reads;
    open_tab(*app);
    reads.addressed_remote_view = 5;
    // One call is enough for both effects: the missing token stops the addressing, and the tab
    // then closes because nothing is addressed.
    reads.sign_in_credential.reset();
    keep_remote_view_tab(*app);
    EXPECT_FALSE(reads.addressed_remote_view);
    EXPECT_FALSE(app->remote_view_tab);  // closed: nothing addressed any more

    open_tab(*app);
    reads.addressed_remote_view = 5;
    reads.sign_in_credential = make_shared_access_token("token").value();
    keep_remote_view_tab(*app);
    EXPECT_TRUE(app->remote_view_tab && reads.addressed_remote_view);
    // No monitor has this id, so the tab has lost its place. The view must stop being addressed
    // too, or reads would go on for a tab that no longer exists.
    app->remote_view_tab->monitor_id = 42;  // its monitor was closed
    keep_remote_view_tab(*app);
    EXPECT_FALSE(app->remote_view_tab);
    EXPECT_FALSE(reads.addressed_remote_view);
}

TEST(LiveStreamViews, TheTabsMonitorShowsLoadingWhileAReadRunsOrIsDue) {
    struct Case {
        bool running, reload, loading;
    };
    // All four combinations: loading is shown if a read runs, if one is due, or both.
    for (const Case& c : {Case{false, false, false}, Case{false, true, true},
                          Case{true, false, true}, Case{true, true, true}})
        EXPECT_EQ(remote_view_tab_loading(c.running, c.reload), c.loading) << c.running << c.reload;

    // The upkeep sets it on the tab's monitor from the reads, and clears it again.
    auto app = make_pump_app();
    auto& reads = app->collaboration_reads;
    open_tab(*app);
    MonitorSession& monitor = app->monitor_set.monitors.front();
    // Ties the monitor to view 5, the one the tab shows and the reads address, so that the loading
    // flag applies to it.
    monitor.remote_view_id = 5;
    reads.addressed_remote_view = 5;
    // A due read alone is enough to show loading, as none is running here. The tab stays open
    // between the two calls, so the flag can be seen going on and off again.
    reads.projects_reload = true;
    keep_remote_view_tab(*app);
    EXPECT_TRUE(monitor.remote_view_loading);
    reads.projects_reload = false;
    keep_remote_view_tab(*app);
    EXPECT_FALSE(monitor.remote_view_loading);
}

}  // namespace
}  // namespace morvel
