/*
 * Drives the presence session frame by frame against an AppState with no service behind it: a
 * manual clock sets the time and a recorder, or a starter written in the test, stands in for the
 * workers. A pump derives the session's link from the open view and collects finished workers,
 * commands start operations on that link, and what the window should show waits in the session's
 * effect queue until the effects step applies it. Hence the order in the tests: pump before a
 * command, send a reply before the pump that should collect it, and queue an effect before
 * changing the state it is checked against.
 */
#include "app/shell/collaboration/presence_steps.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/collaboration/investigation/loaded_window.hpp"
#include "app/collaboration/presence_session_fixture.hpp"
#include "app/collaboration/service_transport.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/timer_wakes.hpp"

namespace morvel {
namespace {

using namespace presence_fixture;

constexpr std::uint64_t kView = 5;

class PresenceSteps : public ::testing::Test {
  protected:
    // The view is opened in the constructor body because it uses the clock and the recorder, which
    // exist only once the members have been initialized.
    PresenceSteps() { open_view(app); }

    // A signed-in application with the view open in a monitor tab.
    void open_view(AppState& state) {
        state.presence.os.clock = &clock;
        recorder.install(state.presence);
        apply_monitor_defaults(state.monitor_set, MonitorDefaults{});
        // The tab names a monitor that exists and carries the same view id as the reads below. If
        // either stops matching, the session's effects are dropped.
        state.remote_view_tab =
            RemoteViewTab{add_monitor_session(state.monitor_set).value(), kView};
        auto& reads = state.collaboration_reads;
        reads.service_address = validate_service_origin("https://collab.example.test/").value();
        reads.sign_in_credential = make_shared_access_token("read-token").value();
        // An arbitrary nonzero generation, so that finding 3 in the link shows it was copied from
        // the reads.
        reads.request_generation = 3;
        reads.open_remote_view = OpenRemoteView{kView, viewed_recording(), {}};
    }

    // Lease ends are absolute Unix seconds, so tests add the remaining time to this value. It
    // counts whole seconds: half a second on the clock does not show in it.
    std::uint64_t unix_now() const { return presence_unix_now(clock).value_or(0); }

    // The session linked to the view, which the remote window shows.
    void link_shown_view() {
        // The pump comes first because effects are queued with the session's link, which does not
        // exist before it.
        pump_presence_session(app);
        app.collaboration_view.remote_window_open = true;
        app.collaboration_view.view_state_serial = kView;
    }

    // Joins through the command and applies the join reply in the next frame.
    void join(std::uint64_t lease_expires_in = 30) {
        // Makes the link from the open view; without it the join command would be refused.
        pump_presence_session(app);
        ASSERT_TRUE(run_presence_command(app, {PresenceCommand::JoinCollaboration{}}));
        const Lease lease{kOwnLease, kOwnPrincipal, unix_now() + lease_expires_in};
        // The reply stays with the worker until the pump below collects it, so the lease appears
        // in the session only after that pump.
        recorder.send(PresenceReply{PresenceReply::Joined{
            kInstance, PresenceSnapshot{lease, {lease}, std::nullopt, true}}});
        pump_presence_session(app);
        // A failed ASSERT leaves this helper only; the calling test goes on without a lease.
        ASSERT_TRUE(app.presence.lease.has_value());
    }

    // Declared before app because app's session keeps a pointer to it: members are destroyed in
    // reverse order, so the clock outlives its user.
    platform::ManualClock clock{platform::WallTime(std::chrono::seconds(kStartUnix)),
                                platform::MonotonicTime(1000s)};
    OperationRecorder recorder;
    AppState app;
};

TEST_F(PresenceSteps, TheLinkFollowsTheOpenViewAndItsAccountByIdentity) {
    join();
    // Holding this pointer keeps the first link alive, so a later link cannot reuse its address
    // and the inequality below really means a new object.
    const SharedPresenceViewLink first = app.presence.view_link;
    ASSERT_TRUE(first);
    EXPECT_EQ(first->view_id, kView);
    EXPECT_EQ(first->generation, 3u);
    EXPECT_EQ(first->token, app.collaboration_reads.sign_in_credential);
    pump_presence_session(app);
    // With nothing changed the pump keeps the same link object. Effects and workers are matched to
    // it by pointer, so rebuilding it each frame would drop them.
    EXPECT_EQ(app.presence.view_link, first);

    // A new sign-in with the same token text and the same view still starts a new session.
    app.collaboration_reads.sign_in_credential = make_shared_access_token("read-token").value();
    pump_presence_session(app);
    EXPECT_FALSE(app.presence.lease.has_value());
    ASSERT_TRUE(app.presence.view_link);
    EXPECT_NE(app.presence.view_link, first);
    // The lease belongs to the old sign-in and goes with it, while the instance id from the first
    // join outlives the change of link.
    EXPECT_EQ(app.presence.client_instance_id, kInstance);

    // A recording that may no longer be viewed gets no link.
    app.collaboration_reads.open_remote_view->recording.can_view = false;
    pump_presence_session(app);
    EXPECT_FALSE(app.presence.view_link);
}

TEST_F(PresenceSteps, ALeaseExpiringThisSecondEndsWithItsNotice) {
    // The lease ends at now + 5. After 4 s one second is left and it holds; after 5 s the
    // remaining time is zero, and that already counts as ended.
    join(5);
    clock.advance(4s);
    pump_presence_session(app);
    ASSERT_TRUE(app.presence.lease.has_value());
    clock.advance(1s);
    pump_presence_session(app);
    EXPECT_FALSE(app.presence.lease.has_value());
    EXPECT_EQ(app.presence.notice, "Collaboration lease ended \u00b7 Join explicitly to reconnect");
    // The pump sets the session's own notice; the remote view's differently worded text arrives
    // only through the queued effect. The queue must be empty afterwards, or the next frame would
    // apply the notice again.
    apply_presence_effects(app);
    EXPECT_EQ(app.collaboration_view.presence_notice,
              "The collaboration lease ended. Join explicitly to reconnect.");
    EXPECT_TRUE(app.presence.effects.empty());
}

// A joined session on a resting window: the frame asks for a wake when the next poll or
// renewal is due, and while a worker runs, when the lease runs out.
TEST_F(PresenceSteps, TheFrameAsksForAWakeWhenTheLeaseNeedsTheSession) {
    // Clears the window's requests first, so that the value read is the one asked for by this call
    // and not left from an earlier one.
    const auto wake = [this] {
        app.frame.window = WindowRequests{};
        request_timer_wakes(app);
        return app.frame.window.wake_after;
    };
    const auto frame_wake = [&] {
        pump_presence_session(app);
        return wake();
    };
    // Looks at the operation started last. A join is not a Refresh and gives false; the list must
    // not be empty, since back() is read unchecked.
    const auto renewing = [this] {
        const auto* refresh =
            std::get_if<PresenceOperation::Refresh>(&recorder.started.back().value);
        return refresh && refresh->renew;
    };
    // Starts the session's next operation and answers it with a lease that ends in 30 s.
    const auto start_and_answer = [&] {
        // Advances the session alone, which starts the due operation but leaves its answer for the
        // next pump to collect.
        advance_presence_session(app.presence);
        const Lease lease{kOwnLease, kOwnPrincipal, unix_now() + 30};
        recorder.send(PresenceReply{
            PresenceReply::Refreshed{PresenceSnapshot{lease, {lease}, std::nullopt, true}}});
    };
    join();                       // the join renews the lease
    EXPECT_EQ(frame_wake(), 1s);  // the first poll
    // At 9.5 s after the join the poll is overdue but the renewal is not, so a plain poll starts.
    // Once it is answered, the renewal is 0.5 s away and sooner than another poll, so it decides
    // the wake.
    clock.advance(9500ms);
    start_and_answer();
    EXPECT_FALSE(renewing());
    EXPECT_EQ(frame_wake(), 500ms);  // the renewal, ten seconds after the join's
    // Exactly ten seconds after the join the renewal is due and takes the place of a poll. It is
    // left unanswered, so its worker is still running for the wake below.
    clock.advance(500ms);
    advance_presence_session(app.presence);
    EXPECT_TRUE(renewing());
    // While the renewal runs, the lease running out is all that waits on the clock.
    EXPECT_EQ(wake(), 29s);

    // Without the view there is no session to wake for.
    app.remote_view_tab.reset();
    // The pump finds no tab and ends the session, so the frame asks for no timed wake at all.
    EXPECT_FALSE(frame_wake());
}

TEST_F(PresenceSteps, AWorkerThatFinishesAfterTheTabClosedIsDroppedUnapplied) {
    pump_presence_session(app);
    ASSERT_TRUE(run_presence_command(app, {PresenceCommand::JoinCollaboration{}}));
    // The tab goes while the join is still running, and the reply arrives before the next pump, so
    // that pump meets a finished worker and a closed view together.
    app.remote_view_tab.reset();
    const Lease lease{kOwnLease, kOwnPrincipal, unix_now() + 30};
    recorder.send(PresenceReply{
        PresenceReply::Joined{kInstance, PresenceSnapshot{lease, {lease}, std::nullopt, true}}});
    pump_presence_session(app);
    EXPECT_FALSE(app.presence.worker.has_value());
    EXPECT_FALSE(app.presence.lease.has_value());
    // The instance id comes with the Joined reply, so its absence shows that no part of the reply
    // was applied.
    EXPECT_FALSE(app.presence.client_instance_id.has_value());
    // Dropping the worker also raises its cancel flag, so that one still running could notice that
    // nobody waits for its answer.
    EXPECT_TRUE(is_cancelled(*recorder.last_cancel));
}

TEST_F(PresenceSteps, ANoticeActsOnlyWhileItsViewIsOpen) {
    struct Case {
        const char* name;
        bool tab_open;
        PresenceError error;
        bool signed_out_after;
        bool tab_after;
    };
    using SK = ServiceError::Kind;
    const std::vector<Case> cases = {
        {"sign-in required resets collaboration", true,
         PresenceError::service(ServiceError::of(SK::SignInRequired)), true, false},
        {"access denied closes the remote view", true,
         PresenceError::service(ServiceError::of(SK::AccessDenied)), false, false},
        {"a notice for a closed view is dropped, even sign-in required", false,
         PresenceError::service(ServiceError::of(SK::SignInRequired)), false, false},
        {"another kind only shows its text", true,
         PresenceError::of(PresenceError::Kind::LeaseEnded), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own state, because applying an effect may sign the account out or
        // close the tab.
        AppState local;
        local.presence.os.clock = &clock;
        apply_monitor_defaults(local.monitor_set, MonitorDefaults{});
        local.remote_view_tab =
            RemoteViewTab{add_monitor_session(local.monitor_set).value(), kView};
        local.collaboration_reads.service_address = app.collaboration_reads.service_address;
        local.collaboration_reads.sign_in_credential = make_shared_access_token("token").value();
        local.collaboration_reads.open_remote_view = OpenRemoteView{kView, viewed_recording(), {}};
        // Gives the session its link, which the notice queued next is bound to.
        pump_presence_session(local);
        end_collaboration_notice(local.presence, c.error);
        // Closed after the notice is queued and without another pump, so the effects step itself
        // has to notice that the view is gone.
        if (!c.tab_open)
            local.remote_view_tab.reset();
        apply_presence_effects(local);
        // Sign-in required removes the credential and the tab, whereas access denied closes the
        // tab and leaves the account signed in.
        EXPECT_EQ(local.collaboration_reads.sign_in_credential == nullptr, c.signed_out_after);
        EXPECT_EQ(local.remote_view_tab.has_value(), c.tab_after);
        // The text depends on the tab being open when the effect is applied, not afterwards:
        // access denied closes the tab and its notice still stays to be read.
        EXPECT_EQ(local.collaboration_view.presence_notice.has_value(), c.tab_open);
    }
}

TEST_F(PresenceSteps, FilterAndReplyEffectsReachTheRemoteWindow) {
    link_shown_view();
    auto& session = app.presence;
    // Effects apply in queue order. This filter for "boot" is replaced by the personal location
    // queued later, which is why "own" is expected at the end.
    session.effects.push_back(
        {session.view_link, PresenceEffect::ApplyPresenterFilter{"boot", LogLevelSet{0x03}}});
    // While a reply is awaited, the notice's text becomes that reply and ends the waiting;
    // presence_notice and the account message stay empty.
    app.collaboration_view.presence_reply_pending = true;
    end_collaboration_notice(session, PresenceError::message("The collaboration source changed."));
    session.effects.push_back(
        {session.view_link, PresenceEffect::RestorePersonalLocation{
                                PersonalLocation{9, "own", LogLevelSet{0x04}, true, false}}});
    // Starts enabled so that the false checked below can only come from the restored location.
    app.collaboration_view.incoming_records_enabled = true;
    apply_presence_effects(app);
    EXPECT_EQ(app.investigation.filter.search_text, "own");
    EXPECT_EQ(app.collaboration_view.loaded_search_text, "own");
    EXPECT_EQ(app.collaboration_view.loaded_search_levels, LogLevelSet{0x04});
    EXPECT_EQ(app.collaboration_view.remote_selection, 9u);
    EXPECT_TRUE(app.collaboration_view.remote_selection_flag);
    EXPECT_FALSE(app.collaboration_view.incoming_records_enabled);  // paused when following began
    EXPECT_EQ(app.collaboration_view.presence_reply, "The collaboration source changed.");
    EXPECT_FALSE(app.collaboration_view.presence_reply_pending);
    EXPECT_FALSE(app.collaboration_view.presence_notice.has_value());
    EXPECT_FALSE(app.collaboration_view.account_message.has_value());
}

// A presenter's filter that cannot be set is said in the remote window it would filter.
TEST_F(PresenceSteps, AFilterEffectRefusedIsTheRemoteWindowsLine) {
    link_shown_view();
    auto& session = app.presence;
    // The search text of 4097 characters is over the accepted length, so the filter is refused
    // when the effect is applied, not when it is queued.
    session.effects.push_back(
        {session.view_link,
         PresenceEffect::ApplyPresenterFilter{std::string(4097, 'x'), LogLevelSet::all()}});
    begin_refusal_frame(app.collaboration_view);
    apply_presence_effects(app);
    ASSERT_TRUE(app.collaboration_view.refusal_line);
    EXPECT_EQ(app.collaboration_view.refusal_line->window, CollaborationWindow::RemoteRecording);
    EXPECT_EQ(app.collaboration_view.refusal_line->text, "The loaded-record search is too long.");
}

// The filter worker's answer over the open view's loaded window, as the remote view step
// stores it for the view.
SharedFilterResult filtered_window(const AppState& app, const PresenterFilterKey& filter) {
    const auto& reads = app.collaboration_reads;
    // The scope names the generation, service, credential object, view and recording the rows came
    // from, taken from the same reads that the session's link is made from.
    auto scope = std::make_shared<InvestigationScope>();
    scope->view = {reads.request_generation, reads.service_address->text, reads.sign_in_credential,
                   kView, reads.open_remote_view->recording};
    const auto window =
        take_loaded_window_snapshot(loaded_remote_window(reads.open_remote_view->snapshot), scope);
    // Stays false, so the filter runs to its end on the calling thread. If it returned anything
    // but a result, std::get would throw and fail the test.
    CancelFlag running{false};
    return std::get<SharedFilterResult>(filter_loaded_records(
        {LoadedRecordFilter{filter.search_text, filter.levels}, window}, running));
}

TEST_F(PresenceSteps, TheFollowerLooksThePresentedRecordUpInItsFilteredWindow) {
    const std::vector<std::string> lines = {"boot: ready", "E: pump stalled",
                                            "error: pump stalled"};
    // Record ids count from 0 while anchors carry sequences from 1, so sequence 3 is the row with
    // id 2, "error: pump stalled".
    for (std::uint64_t id = 0; id < lines.size(); ++id)
        app.collaboration_reads.open_remote_view->snapshot.rows.push_back(
            std::make_shared<const LogRecord>(build_log_record(id, lines[id])));
    const std::vector<LogLevel> every = {LogLevel::Error, LogLevel::Warn,    LogLevel::Info,
                                         LogLevel::Debug, LogLevel::Verbose, LogLevel::Log};

    // The values are compared with the variant index of the location status, so their order must
    // follow its alternatives.
    enum { FiltersDiffer, NoLocation, NotLoaded, FilteredOut, Found };
    struct Case {
        const char* name;
        std::uint64_t record_sequence;  // 1-based, as the anchor carries it
        std::string query;
        std::vector<LogLevel> levels;
        std::size_t outcome;
        std::size_t position;  // among the filtered rows, when found
    };
    // Positions count rows after filtering. For "pump" with every level the rows are sequences 2
    // and 3, at positions 0 and 1. Under Error and Warn only sequence 3 is left, so the same
    // record moves to position 0.
    const std::vector<Case> cases = {
        {"an error line under its search and levels",
         3,
         "pump",
         {LogLevel::Error, LogLevel::Warn},
         Found,
         0},
        // A level letter is no level word: the record is of level Log, which the presenter's
        // levels leave out, although its search text matches.
        {"a line without a level word under error levels",
         2,
         "pump",
         {LogLevel::Error, LogLevel::Warn},
         FilteredOut,
         0},
        {"the same line with every level", 2, "pump", every, Found, 0},
        {"the second match under every level", 3, "pump", every, Found, 1},
        {"a record not loaded", 9, "pump", every, NotLoaded, 0},
    };

    // The join still runs through the recorder, which waits for a reply sent by hand; the starter
    // is replaced only once the lease is held.
    join();
    // From here the session's workers answer at once: a poll with the presenter of the case,
    // a lookup by running it over the snapshot it was given.
    std::optional<Presenter> current;
    std::vector<PresenceOperation> started;
    app.presence.starter =
        [&](SharedPresenceViewLink link,
            PresenceOperation operation) -> Result<PresenceWorker, PresenceError> {
        started.push_back(operation);
        auto [sender, receiver] = make_channel<PresenceAnswer>(1);
        // The poll hands back the lease it was given, so its end does not move. The five cases
        // advance the clock by 5 s in all, well within the 30 s lease and before the first
        // renewal.
        if (const auto* poll = std::get_if<PresenceOperation::Refresh>(&operation.value))
            sender.try_send(PresenceReply{PresenceReply::Refreshed{
                PresenceSnapshot{poll->lease, {poll->lease}, current, true}}});
        else
            sender.try_send(run_presence_operation(*link, operation, make_cancel_flag()));
        // The link is moved into the worker only here, after the lookup above has used it.
        return PresenceWorker{std::move(receiver), std::move(link), make_cancel_flag(), {}, {}};
    };

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // The presenter's next revision arrives with the next poll; the first is followed.
        current = presenter(i + 1, unix_now() + 30, kFence, c.query, c.levels);
        current->anchor->record_sequence = c.record_sequence;
        // One second makes the next poll due. As the starter answers at once, the single pump
        // below both starts the poll and takes in the new presenter.
        clock.advance(1s);
        pump_presence_session(app);
        ASSERT_EQ(app.presence.presenter, current);
        // Following begins once. The later cases rely on the follow taking up each new revision by
        // itself, which last_revision confirms: case i carries revision i + 1.
        if (i == 0) {
            ASSERT_TRUE(
                run_presence_command(app, {PresenceCommand::FollowPresenter{PersonalLocation{}}}));
        }
        ASSERT_EQ(app.presence.follow->last_revision, i + 1);

        // The view refilters under the presenter's filter; the next frames look the anchor up
        // in that window (a lookup started in an older window under the same filter is
        // collected first).
        app.investigation.filter_result =
            filtered_window(app, presenter_filter_key(current->filters));
        // Pumps at least one frame, then up to two more while a worker is outstanding. The limit
        // makes a lookup that keeps restarting fail the assertion below instead of hanging the
        // test.
        for (int frame = 0; frame < 3 && (frame == 0 || app.presence.worker); ++frame)
            pump_presence_session(app);
        ASSERT_FALSE(app.presence.worker);
        const auto* lookup = std::get_if<PresenceOperation::Locate>(&started.back().value);
        ASSERT_NE(lookup, nullptr);
        EXPECT_EQ(lookup->record_sequence, c.record_sequence);
        // Compares pointers: the lookup must have run over this very window, not an earlier one
        // with the same filter, as the last three cases share theirs.
        EXPECT_EQ(lookup->snapshot, app.investigation.filter_result);
        ASSERT_TRUE(app.presence.location_status);
        EXPECT_EQ(app.presence.location_status->value.index(), c.outcome);
        EXPECT_EQ(app.presence.navigation_target.has_value(), c.outcome == Found);
        if (app.presence.navigation_target) {
            EXPECT_EQ(app.presence.navigation_target->position, c.position);
            EXPECT_EQ(app.presence.navigation_target->snapshot, app.investigation.filter_result);
        }
        // The same window is not looked up again.
        const std::size_t count = started.size();
        // The clock has not moved since the poll, so no new poll is due and any added operation
        // would be a repeated lookup.
        pump_presence_session(app);
        EXPECT_EQ(started.size(), count);
    }
}

TEST_F(PresenceSteps, AnEffectWhoseShareTargetChangedIsDropped) {
    struct Case {
        const char* name;
        std::function<void(AppState&)> change;
        // False unless a case says otherwise, so a row that gives only its change expects the
        // effect to be dropped.
        bool applied = false;
    };
    const std::vector<Case> cases = {
        {"nothing changed", [](AppState&) {}, true},
        {"the tab shows another view", [](AppState& a) { a.remote_view_tab->view_id = kView + 1; }},
        {"the tab's monitor is gone", [](AppState& a) { a.monitor_set.monitors.clear(); }},
        {"the tab's monitor saves a session",
         [](AppState& a) {
             // No reply is ever sent; holding file work at all is what makes the monitor busy.
             auto [sender, receiver] = make_channel<SessionSaveReply>(1);
             find_monitor(a.monitor_set, a.remote_view_tab->monitor_id)->file_work =
                 FileWork(std::move(receiver));
         }},
        {"the application closes", [](AppState& a) { a.monitor_set.window_closing = true; }},
        {"another read generation",
         [](AppState& a) { a.collaboration_reads.request_generation++; }},
        {"another sign-in",
         [](AppState& a) {
             // The token text is the same as before. Only the credential object differs, and that
             // counts as another sign-in.
             a.collaboration_reads.sign_in_credential =
                 make_shared_access_token("read-token").value();
         }},
        {"another service",
         [](AppState& a) {
             a.collaboration_reads.service_address =
                 validate_service_origin("https://other.example.test/").value();
         }},
        {"the reads opened another view",
         [](AppState& a) { a.collaboration_reads.open_remote_view->view_id = kView + 1; }},
        {"the reads opened another recording",
         [](AppState& a) {
             a.collaboration_reads.open_remote_view->recording.id = ResourceId(32, '9');
         }},
        {"the view was closed",
         [](AppState& a) { a.collaboration_reads.open_remote_view.reset(); }},
        {"the recording may no longer be viewed",
         [](AppState& a) { a.collaboration_reads.open_remote_view->recording.can_view = false; }},
        {"the session holds an equal copy of the link",
         [](AppState& a) {
             // The copy is equal in every field but is another object, which shows that effects
             // are matched to the link by pointer and not by content.
             a.presence.view_link = std::make_shared<const PresenceViewLink>(*a.presence.view_link);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppState local;
        open_view(local);
        pump_presence_session(local);
        const SharedPresenceViewLink link = local.presence.view_link;
        ASSERT_TRUE(link);
        // Queued under the original link before the change. No pump follows the change, because it
        // would move the session to a new link before the effects step had judged the old one.
        end_collaboration_notice(local.presence,
                                 PresenceError::of(PresenceError::Kind::LeaseEnded));
        c.change(local);
        // The predicate and the effects step are checked against the same expectation, so a
        // condition added to one and not the other shows up here.
        EXPECT_EQ(check_publication_target_matches(publication_target_fields(local), link),
                  c.applied);
        apply_presence_effects(local);
        EXPECT_EQ(local.collaboration_view.presence_notice.has_value(), c.applied);
    }
}

TEST_F(PresenceSteps, CommandsNeedTheSessionsViewToBeCurrent) {
    // The view is open but no pump has run, so the session has no link yet and the join is
    // refused.
    auto refused = run_presence_command(app, {PresenceCommand::JoinCollaboration{}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(format_presence_error(refused.error()), "Open an authorized remote recording first.");
    pump_presence_session(app);
    EXPECT_TRUE(run_presence_command(app, {PresenceCommand::JoinCollaboration{}}));
    // One operation for two commands: the refused one started nothing.
    EXPECT_EQ(recorder.started.size(), 1u);
}

}  // namespace
}  // namespace morvel
