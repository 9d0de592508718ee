// The session command dispatcher: the order of a frame's actions, the "Action for" prefix,
// clearing, storage-failure acknowledgement, the exit decisions and the autosave settings.
#include "app/session/session_dispatcher.hpp"

#include "app/session/notice_waits.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "app/session/monitor_set_fixture.hpp"

namespace morvel {
namespace {

using namespace morvel::testing;
namespace act = session_action;

// The general refusal, used when the reason itself is given elsewhere or not at all. On the set's
// notice it follows the "Action for Monitor 1: " prefix.
const char* const kRejected =
    "The addressed session could not accept the operation; review its status.";
const char* const kStale = "This close decision is no longer current.";

// A spawn that keeps the autosave worker's body without running it: its command channel
// stays open until the kept bodies are dropped.
struct HeldWorkers {
    // Clearing this vector is how a test makes a started worker look gone: the next command for it
    // can no longer be delivered.
    std::vector<std::function<void()>> bodies;
    // Makes later spawns fail, for the case where autosave cannot start its worker.
    bool refuse = false;
    AutosaveSystem system() {
        AutosaveSystem s;
        // The lambda keeps the address of this object, so the object must stay in place for as
        // long as the returned system is used.
        s.spawn = [this](std::string,
                         std::function<void()> body) -> Result<WorkerHandle<void>, std::string> {
            if (refuse) {
                return err(std::string("Resource temporarily unavailable"));
            }
            bodies.push_back(std::move(body));
            // No thread was started, so an empty handle takes its place and the caller sees a
            // successful spawn.
            return WorkerHandle<void>();
        };
        return s;
    }
};

// Starts with monitor 1 open and routes autosave spawns into workers. The system member points
// back into workers, so a copy of the fixture would still spawn into the original.
struct DispatchFixture : MonitorSetFixture {
    HeldWorkers workers;
    SessionActionSystem system;
    DispatchFixture() {
        opened();
        system.autosave = workers.system();
    }
    // Hands the whole list over in one call, as one frame's actions, so a test can check how an
    // earlier action affects a later one. The result is the list of commands sent, not of
    // refusals; those are read from the notices.
    std::vector<SentCommand> apply(std::vector<SessionAction> actions) {
        return apply_session_action(manager, file_dialog, std::move(actions), system);
    }
    FileDialogSlot file_dialog;
};

TEST(SessionDispatcher, ActionsRunInOrderAndRefusalsNameTheMonitor) {
    struct Case {
        const char* name;
        std::vector<SessionAction> actions;
        std::vector<std::uint64_t> ids;
        std::uint64_t active;
        std::optional<SessionNotice> notice;
    };
    // Each case starts from monitor 1 alone. With two adds the first creates monitor 2 and the
    // second meets the limit, so the ids are 1 and 2. Where closing monitor 7 is refused, the
    // select after it still runs and moves the active monitor from 2 back to 1. Ids 7 and 9 name
    // no monitor, so their notices carry no prefix.
    const Case cases[] = {
        {"two adds in one frame",
         {act::AddMonitor{}, act::AddMonitor{}},
         {1, 2},
         2,
         waiting_notice("Monitor limit reached",
                        "Session limit reached. Close a finished session before adding another.",
                        NoticeWait::of(WaitedState::MonitorLimit))},
        {"a disconnect after the close in the same list",
         {act::AddMonitor{}, act::CloseMonitor{1}, act::Disconnect{1}},
         {1, 2},
         2,
         waiting_notice("Session closing",
                        "Action for Monitor 1: Keep this session open before starting another "
                        "operation.",
                        NoticeWait::of(WaitedState::MonitorClose, 1))},
        {"selecting an unknown monitor has no prefix",
         {act::SelectMonitor{9}},
         {1},
         1,
         notice("Session unavailable", "The addressed session no longer exists.")},
        {"a refusal does not stop the list",
         {act::AddMonitor{}, act::CloseMonitor{7}, act::SelectMonitor{1}},
         {1, 2},
         1,
         notice("Session unavailable", "The addressed session no longer exists.")},
        {"closing the last monitor",
         {act::CloseMonitor{1}},
         {1},
         1,
         waiting_notice("Last monitor open",
                        "Action for Monitor 1: The last monitor stays open. Close the window to "
                        "exit Morvel.",
                        NoticeWait::of(WaitedState::LastOpenMonitor, 1))},
        {"dismissing the notice",
         {act::SelectMonitor{9}, act::DismissNotice{}},
         {1},
         1,
         std::nullopt},
        {"window actions are passed by",
         {act::OpenSettings{}, act::OpenLocalHistory{9}, act::CloseSettingsTab{},
          act::OpenSoftwareUpdates{}},
         {1},
         1,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DispatchFixture f;
        // None of these lists sends a command, so nothing may be reported as sent.
        EXPECT_TRUE(f.apply(c.actions).empty());
        std::vector<std::uint64_t> ids;
        for (const MonitorSession& m : f.manager.monitors) {
            ids.push_back(m.id);
        }
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(f.manager.active_monitor_id, c.active);
        EXPECT_EQ(f.manager.notice, c.notice);
    }
}

TEST(SessionDispatcher, ARefusedMonitorKeepsThePlainSentence) {
    DispatchFixture f;
    // The flag alone is enough to refuse the disconnect; no close request has to exist.
    f.manager.window_closing = true;
    f.apply({act::Disconnect{1}});
    EXPECT_EQ(f.manager.notice,
              waiting_notice("Window closing",
                             "Action for Monitor 1: Keep the application open before starting "
                             "another operation.",
                             NoticeWait::of(WaitedState::WindowClose)));
    // The monitor's own notice leaves out the prefix, since it already belongs to that monitor.
    // Both copies wait for the same state, the window's close.
    EXPECT_EQ(f.monitor(1).notice,
              waiting_notice("Window closing",
                             "Keep the application open before starting another operation.",
                             NoticeWait::of(WaitedState::WindowClose)));
}

// A refusal because a monitor is closing stands while it closes and goes once the monitor has
// closed and left the set; the other monitor's notice stays. A close that ends before the
// window has drawn the refusal and shown it for its reading time leaves it for that.
TEST(SessionDispatcher, AClosingRefusalGoesWhenItsMonitorHasClosed) {
    for (const bool drawn_before_the_end : {true, false}) {
        SCOPED_TRACE(drawn_before_the_end ? "drawn, then closed" : "closed before drawn");
        DispatchFixture f;
        f.apply({act::AddMonitor{}, act::CloseMonitor{2}});
        // An unrelated notice on the monitor that stays open, to show that clearing the refusal
        // does not sweep up other notices.
        f.monitor(1).notice = notice("Command too large", "Edit it before retrying.");
        f.apply({act::Disconnect{2}});
        // Monitor 2 is still closing here, so this pass must remove neither the monitor nor the
        // refusal.
        remove_finished_monitors(f.manager);
        ASSERT_TRUE(f.manager.notice);
        EXPECT_EQ(f.manager.notice->title, "Session closing");
        EXPECT_EQ(f.monitor(2).notice->title, "Session closing");

        if (drawn_before_the_end) {
            // Both copies of the refusal, the set's and monitor 2's, are reported as drawn, and
            // then the full reading time passes. By the time the monitor finishes, nothing holds
            // the refusal back any longer.
            note_session_notices_drawn(f.manager, {.set_notice = true, .monitor_notices = {2}});
            f.clock.advance(kNoticeReadingTime);
        }
        // The finished state is set by hand in place of a real close, and the next pass takes
        // monitor 2 out of the set.
        f.monitor(2).close_state = MonitorFinished{};
        remove_finished_monitors(f.manager);
        ASSERT_EQ(f.manager.monitors.size(), 1u);
        // Here the refusal outlives its monitor. Drawing it only starts the reading time, so the
        // first settling keeps it and the second, after the clock has moved on, clears it. The
        // report still names monitor 2, which has already left the set.
        if (!drawn_before_the_end) {
            ASSERT_TRUE(f.manager.notice);
            EXPECT_EQ(f.manager.notice->title, "Session closing");
            note_session_notices_drawn(f.manager, {.set_notice = true, .monitor_notices = {2}});
            FileDialogSlot no_dialog;
            settle_session_notices(f.manager, no_dialog);
            EXPECT_TRUE(f.manager.notice) << "drawn, and to be read";
            f.clock.advance(kNoticeReadingTime);
            settle_session_notices(f.manager, no_dialog);
        }
        EXPECT_FALSE(f.manager.notice);
        EXPECT_EQ(f.monitor(1).notice, notice("Command too large", "Edit it before retrying."));
    }
}

// A refusal that only says the monitor could not accept the action, while the monitor's own
// notice says why, lasts as long as that notice; one that nothing else explains, or that a
// later notice replaced, stays until dismissed.
TEST(SessionDispatcher, AnExplainedRefusalGoesWithTheMonitorsOwnNotice) {
    // What the set shows when a monitor refuses an action without the set's notice saying why. It
    // is the same text whether or not the monitor's own notice explains it, so the text cannot
    // tell the two situations apart.
    const SessionNotice general =
        notice("Action unavailable", std::string("Action for Monitor 1: ") + kRejected);
    const SessionNotice missing =
        notice("Session unavailable", "The addressed session no longer exists.");
    struct Case {
        const char* name;
        std::function<void(DispatchFixture&)> refuse;  // leaves a refusal as the set's notice
        std::function<void(DispatchFixture&)> then;    // what happens before the next drawing
        std::optional<SessionNotice> kept;
    };
    // A limit of 0 is out of range, so the monitor gets a notice with the reason while the set
    // gets only the general refusal. That pair is what ties the two notices together.
    const auto explained = [](DispatchFixture& f) { f.apply({act::SetAutosaveLimit{1, 0}}); };
    // Clearing the monitor's notice ends the refusal; putting another notice in its place does
    // not, as the second case shows.
    const auto resolved = [](DispatchFixture& f) { f.monitor(1).notice.reset(); };
    const Case cases[] = {
        {"the monitor's notice still says why", explained, [](DispatchFixture&) {}, general},
        {"the monitor's notice is replaced by another", explained,
         [](DispatchFixture& f) { f.monitor(1).notice = notice("Opening session", "Opening…"); },
         general},
        {"the monitor's trouble is resolved", explained, resolved, std::nullopt},
        {"the monitor is gone", explained, [](DispatchFixture& f) { f.manager.monitors.clear(); },
         std::nullopt},
        {"nothing else says why",
         [](DispatchFixture& f) {
             // Clearing a shared recording is refused without a reason on the monitor, so there is
             // no notice whose end could take the refusal away.
             f.monitor(1).source_kind = MonitorSourceKind::SharedRecording;
             f.apply({act::ClearLogs{1}});
         },
         [](DispatchFixture&) {}, general},
        {"a later refusal replaced it",
         [&](DispatchFixture& f) {
             // The explained refusal is replaced before the monitor's notice is cleared. The
             // clearing must then leave the newer notice alone, although the older one was tied to
             // that monitor.
             explained(f);
             f.apply({act::SelectMonitor{9}});
         },
         resolved, missing},
        {"a later explained refusal is held again",
         [&](DispatchFixture& f) {
             // The first refusal is dismissed and settled before the second one is made, so the
             // second has to be tied to the monitor's notice afresh and not rely on the earlier
             // link.
             explained(f);
             f.apply({act::DismissNotice{}});
             f.monitor(1).notice.reset();
             settle_explained_refusal(f.manager);
             explained(f);
         },
         resolved, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DispatchFixture f;
        c.refuse(f);
        // This first settling runs while the reason still stands, so the refusal has to survive
        // it. Only the change made after it may take the refusal away.
        settle_explained_refusal(f.manager);
        ASSERT_TRUE(f.manager.notice.has_value());
        c.then(f);
        settle_explained_refusal(f.manager);
        EXPECT_EQ(f.manager.notice, c.kept);
        // Once the set's notice is no longer the explained refusal, the link is forgotten.
        if (f.manager.notice != general) {
            EXPECT_FALSE(f.manager.explained_refusal.has_value());
        }
    }
}

TEST(SessionDispatcher, DisconnectStopsTheCaptureAndWithdrawsItsAutoDetect) {
    DispatchFixture f;
    MonitorSession& m = f.monitor(1);
    m.stop_state = std::make_shared<CaptureStopFlag>();
    // The receiver stays in scope to the end of the test, so the control channel is open when the
    // disconnect drops its sender.
    auto [sender, receiver] = make_channel<CaptureControl>(16);
    m.control_sender.emplace(std::move(sender));
    m.connected = true;
    m.connected_port_name = "COM3";
    m.capture_port_name = "COM3";
    // The pending detection names the same monitor and port as the capture, so disconnecting that
    // monitor has to withdraw it.
    f.manager.pending_auto_detect = PendingAutoDetect{1, "COM3"};

    f.apply({act::Disconnect{1}});
    EXPECT_TRUE(m.stop_state->stop_requested());
    EXPECT_FALSE(m.connected);
    EXPECT_FALSE(m.control_sender);
    EXPECT_FALSE(m.connected_port_name);
    // The port of the capture is kept while the connected port is forgotten; the two names are
    // separate state and must not be cleared together.
    EXPECT_EQ(m.capture_port_name, "COM3");
    // The withdrawal is a request left in a flag on the set.
    EXPECT_TRUE(f.manager.cancel_pending_auto_detect);
    EXPECT_FALSE(f.manager.notice);
}

TEST(SessionDispatcher, ClearingEmptiesTheHistoryAndForgetsItsSource) {
    DispatchFixture f;
    MonitorSession& m = f.monitor(1);
    auto record = std::make_shared<LogRecord>();
    record->id = 4;
    // Records, count and byte total are separate fields set by hand, so clearing has to reset each
    // of them; emptying the list alone would leave the totals behind.
    m.retained = {record, record};
    m.retained_count = 2;
    m.retained_bytes = 900;
    m.unsaved_history = true;
    m.capture_stopped = true;
    m.selection = {4};
    m.selection_anchor = 4;
    m.source_label = "/logs/old.morvel";
    m.recovery_title = "Recovered";
    m.recovery_detail = "Clean final marker validated";
    m.source_notes.recovery = RecoveryOutcome::Interrupted;
    m.source_notes.capture_interrupted = true;
    m.notes_text = "Capture was interrupted. Device output may be missing.";
    m.connected = true;  // a running capture keeps running
    m.clear_generation = 6;

    f.apply({act::ClearLogs{1}});
    EXPECT_TRUE(m.retained.empty());
    EXPECT_EQ(m.retained_count, 0u);
    EXPECT_EQ(m.retained_bytes, 0u);
    EXPECT_FALSE(m.unsaved_history);
    EXPECT_FALSE(m.capture_stopped);
    EXPECT_TRUE(m.selection.empty());
    EXPECT_FALSE(m.selection_anchor);
    EXPECT_FALSE(m.source_label);
    EXPECT_FALSE(m.recovery_title);
    EXPECT_FALSE(m.recovery_detail);
    EXPECT_FALSE(m.notes_text);
    EXPECT_EQ(m.source_notes, SourceNotes{});
    // Clearing moves the generation on by one, from 6 to 7, and does not start it again from zero.
    EXPECT_EQ(m.clear_generation, 7u);
    EXPECT_TRUE(m.connected);
    EXPECT_FALSE(f.manager.notice);

    // A shared recording's view is not cleared.
    m.source_kind = MonitorSourceKind::SharedRecording;
    // One record is put back, so a clear that went through would show as an empty list.
    m.retained = {record};
    f.apply({act::ClearLogs{1}});
    EXPECT_EQ(m.retained.size(), 1u);
    EXPECT_EQ(f.manager.notice,
              notice("Action unavailable", std::string("Action for Monitor 1: ") + kRejected));
}

TEST(SessionDispatcher, AcknowledgingAStorageFailure) {
    struct Case {
        const char* name;
        std::function<void(MonitorSession&)> prepare;
        // A null text marks the case that must succeed; otherwise it is the exact reason expected
        // on the monitor.
        const char* text;  // the monitor's notice; none when acknowledged
    };
    const Case cases[] = {
        {"no journal", [](MonitorSession&) {}, "No raw capture belongs to this session."},
        {"no failure", [](MonitorSession& m) { m.journal_status = make_journal_status(); },
         "There is no raw storage failure to acknowledge."},
        {"pending bytes",
         [](MonitorSession& m) {
             m.journal_status = make_journal_status();
             record_journal_failure(*m.journal_status, "disk full");
             // The failure is the same as in the last case, and the two held bytes are the only
             // difference, so they alone must cause the refusal.
             m.journal_status->with_lock([](JournalStatusFields& s) {
                 s.pending_raw_bytes = {1, 2};
             });
         },
         "Save the pending raw bytes before acknowledging this storage failure."},
        {"acknowledged",
         [](MonitorSession& m) {
             m.journal_status = make_journal_status();
             record_journal_failure(*m.journal_status, "disk full");
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DispatchFixture f;
        MonitorSession& m = f.monitor(1);
        c.prepare(m);
        f.apply({act::AcknowledgeStorageFailure{1}});
        if (c.text == nullptr) {
            EXPECT_FALSE(f.manager.notice);
            EXPECT_TRUE(snapshot_journal_status(*m.journal_status).acknowledged);
            // Once acknowledged, the failure gives the check no reason to refuse.
            EXPECT_EQ(check_storage_failure_acknowledgement(*m.journal_status), std::nullopt);
        } else {
            // The reason goes to the monitor under its own title, while the set shows only the
            // general refusal. Of the three refusals, only the one about pending bytes carries a
            // wait, tied to monitor 1.
            SessionNotice refused = notice("Recovery decision failed", c.text);
            if (std::string_view(c.name) == "pending bytes")  // lasts while they are held
                refused.wait = NoticeWait::of(WaitedState::RawBytesHeld, 1);
            EXPECT_EQ(m.notice, refused);
            EXPECT_EQ(f.manager.notice, notice("Action unavailable",
                                               std::string("Action for Monitor 1: ") + kRejected));
            // In the case without a journal this pointer is null, so it must be tested before the
            // status is read.
            if (m.journal_status) {
                EXPECT_FALSE(snapshot_journal_status(*m.journal_status).acknowledged);
            }
        }
    }
}

// The exit decisions, from a window close that left monitor 1 Blocked and monitor 2 waiting
// for "Close without saving session".
TEST(SessionDispatcher, ExitDecisionsDuringTheWindowsClose) {
    // Closing means the decision changed nothing and the shutdown goes on; the other values name
    // the one effect the decision had.
    enum class After { Closing, Cancelled, DiscardedTwo, Forced };
    struct Case {
        const char* name;
        SessionAction action;
        After after;
        std::optional<SessionNotice> notice;
    };
    const auto stale = [](const char* prefix) {
        return notice("Close request expired", std::string(prefix) + kStale);
    };
    // Each pair is a monitor id and the generation of its close request, and both must match: {2,
    // 1} is stale because generation 1 belongs to monitor 1. A current pair can still meet the
    // wrong state. Discarding a blocked monitor then gets the general refusal, while forcing out
    // one that is not blocked is reported as expired.
    const Case cases[] = {
        {"keep open cancels the whole shutdown", act::KeepOpen{{1, 1}}, After::Cancelled,
         std::nullopt},
        {"keep open of another monitor too", act::KeepOpen{{2, 2}}, After::Cancelled, std::nullopt},
        {"keep open with an older generation", act::KeepOpen{{1, 0}}, After::Closing,
         stale("Action for Monitor 1: ")},
        {"keep application open", act::KeepApplicationOpen{}, After::Cancelled, std::nullopt},
        {"close without saving", act::CloseWithoutSaving{{2, 2}}, After::DiscardedTwo,
         std::nullopt},
        {"close without saving a blocked monitor", act::CloseWithoutSaving{{1, 1}}, After::Closing,
         notice("Action unavailable", std::string("Action for Monitor 1: ") + kRejected)},
        {"close without saving, generation of another monitor", act::CloseWithoutSaving{{2, 1}},
         After::Closing, stale("Action for Monitor 2: ")},
        {"force exit of the blocked monitor", act::ForceExit{{1, 1}}, After::Forced, std::nullopt},
        {"force exit of a monitor that is not blocked", act::ForceExit{{2, 2}}, After::Closing,
         stale("Action for Monitor 2: ")},
        {"a decision for a monitor that is gone", act::ForceExit{{9, 1}}, After::Closing,
         stale("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DispatchFixture f;
        f.apply({act::AddMonitor{}, act::CloseAllMonitors{}});
        // Generations are numbered across the whole set, not per monitor, so closing both monitors
        // gives monitor 1 generation 1 and monitor 2 generation 2.
        ASSERT_EQ(f.manager.close_requests, (std::vector<CloseRequest>{{1, 1}, {2, 2}}));
        // The states are set by hand after the requests exist, so the ids and generations in the
        // cases stay valid.
        f.monitor(1).close_state = MonitorBlocked{"Autosave has pending data."};
        f.monitor(2).close_state = MonitorAwaitingDiscard{};

        f.apply({c.action});
        EXPECT_EQ(f.manager.notice, c.notice);
        // Keeping one monitor open ends the whole shutdown: the window stops closing, the requests
        // are dropped and both monitors return to open, whichever monitor was named.
        const bool cancelled = c.after == After::Cancelled;
        EXPECT_EQ(f.manager.window_closing, !cancelled);
        EXPECT_EQ(f.manager.force_exit, c.after == After::Forced);
        EXPECT_EQ(f.manager.close_requests.empty(), cancelled);
        if (cancelled) {
            EXPECT_TRUE(is_open(f.monitor(1).close_state));
            EXPECT_TRUE(is_open(f.monitor(2).close_state));
        } else {
            // Monitor 1 stays blocked in the remaining outcomes, even after a force exit, which
            // sets the flag on the set and leaves the monitor's state as it was.
            EXPECT_TRUE(std::holds_alternative<MonitorBlocked>(f.monitor(1).close_state));
            EXPECT_EQ(std::holds_alternative<MonitorFinished>(f.monitor(2).close_state),
                      c.after == After::DiscardedTwo);
        }
    }
}

TEST(SessionDispatcher, ExitDecisionsOnOneClosingMonitor) {
    DispatchFixture f;
    f.apply({act::AddMonitor{}, act::CloseMonitor{2}});
    // Monitor 2 gets generation 1 here because its request is the first in this set.
    ASSERT_EQ(f.manager.close_requests, (std::vector<CloseRequest>{{2, 1}}));
    f.monitor(2).close_state = MonitorBlocked{"Autosave has pending data."};

    // Force exit needs the window's close; keep application open does nothing here.
    f.apply({act::ForceExit{{2, 1}}, act::KeepApplicationOpen{}});
    EXPECT_FALSE(f.manager.force_exit);
    EXPECT_EQ(f.manager.notice,
              notice("Close request expired", std::string("Action for Monitor 2: ") + kStale));
    // The monitor is still closing, so neither the refused force exit nor the ignored keep
    // application open has reopened it.
    EXPECT_FALSE(is_open(f.monitor(2).close_state));

    // Keep open returns only this monitor; a second keep open is then stale.
    f.apply({act::DismissNotice{}, act::KeepOpen{{2, 1}}});
    EXPECT_FALSE(f.manager.notice);
    EXPECT_TRUE(is_open(f.monitor(2).close_state));
    EXPECT_TRUE(f.manager.close_requests.empty());
    f.apply({act::KeepOpen{{2, 1}}});
    EXPECT_EQ(f.manager.notice->title, "Close request expired");

    // Closing again takes the next generation; the old decision stays stale.
    f.apply({act::CloseMonitor{2}, act::KeepOpen{{2, 1}}});
    EXPECT_EQ(f.manager.close_requests, (std::vector<CloseRequest>{{2, 2}}));
    EXPECT_EQ(f.manager.notice->title, "Close request expired");
}

TEST(SessionDispatcher, AutosaveLimit) {
    DispatchFixture f;
    MonitorSession& m = f.monitor(1);
    const std::uint64_t limit = m.autosave_limit_mb;
    const auto invalid =
        notice("Invalid autosave limit", "Autosave file limit must be between 1 and 4096 MB.");
    // The values just outside the range on either side; the accepted ends, 1 and 4096, follow in
    // the next loop.
    for (std::uint64_t megabytes : {0u, 4097u}) {
        SCOPED_TRACE(megabytes);
        // Without this reset the second pass could match the notice left by the first.
        m.notice.reset();
        f.apply({act::SetAutosaveLimit{1, megabytes}});
        EXPECT_EQ(m.autosave_limit_mb, limit);
        EXPECT_EQ(m.notice, invalid);
        EXPECT_EQ(f.manager.notice,
                  notice("Action unavailable", std::string("Action for Monitor 1: ") + kRejected));
    }
    for (std::uint64_t megabytes : {1u, 4096u}) {
        f.apply({act::SetAutosaveLimit{1, megabytes}});
        EXPECT_EQ(m.autosave_limit_mb, megabytes);
    }

    // While autosave runs, the worker takes the new limit; a worker that is gone keeps the old.
    m.capture_drain.emplace();
    f.apply({act::DismissNotice{}, act::SetAutosaveEnabled{1, true}, act::SetAutosaveLimit{1, 64}});
    EXPECT_EQ(m.autosave_limit_mb, 64u);
    EXPECT_FALSE(f.manager.notice);
    // Dropping the kept body closes the worker's command channel. The limit of 128 can then not be
    // delivered, so the monitor stays at 64, the last value a worker took, instead of showing a
    // limit that is not in force.
    f.workers.bodies.clear();
    f.apply({act::SetAutosaveLimit{1, 128}});
    EXPECT_EQ(m.autosave_limit_mb, 64u);
    EXPECT_EQ(f.manager.notice->title, "Action unavailable");
    EXPECT_EQ(m.autosave_notice->title, "Autosave worker stopped");

    m.source_kind = MonitorSourceKind::SharedRecording;
    // 10 is within the range, so what refuses it is the kind of source and not the number.
    f.apply({act::SetAutosaveLimit{1, 10}});
    EXPECT_EQ(m.autosave_limit_mb, 64u);
}

TEST(SessionDispatcher, AutosaveSwitch) {
    DispatchFixture f;
    MonitorSession& m = f.monitor(1);

    // On without a capture: no worker and no log file until a capture starts. A failure that
    // left nothing unsaved no longer holds autosave back.
    m.autosave_blocked = true;
    m.autosave_notice = notice("Autosave write failed", "Autosave write failed: disk full.");
    f.apply({act::SetAutosaveEnabled{1, true}});
    EXPECT_TRUE(m.autosave_enabled);
    // The enabled flag is the switch, while the active flag and the link belong to a started
    // worker, so without a capture only the first may change.
    EXPECT_FALSE(m.autosave_active);
    EXPECT_FALSE(m.autosave_link);
    EXPECT_FALSE(m.autosave_blocked);
    EXPECT_FALSE(m.autosave_notice);
    EXPECT_FALSE(f.manager.notice);
    f.apply({act::SetAutosaveEnabled{1, false}});
    EXPECT_FALSE(m.autosave_enabled);
    EXPECT_FALSE(m.autosave_link);
    // Unsaved payloads refuse it as they refuse a restart.
    m.unsaved_payloads.push_back(UnsavedPayload{AutosaveWrite{"x\n", 1}, 0});
    f.apply({act::SetAutosaveEnabled{1, true}});
    EXPECT_FALSE(m.autosave_enabled);
    EXPECT_EQ(m.notice->title, "Autosave restart blocked");
    m.unsaved_payloads.clear();
    f.apply({act::DismissNotice{}});
    m.notice.reset();

    // On while a capture runs: autosave starts with the monitor's path and limit.
    m.capture_drain.emplace();
    f.apply({act::SetAutosaveEnabled{1, true}});
    EXPECT_TRUE(m.autosave_enabled);
    EXPECT_TRUE(m.autosave_active);
    EXPECT_TRUE(m.autosave_link);
    EXPECT_FALSE(f.manager.notice);

    // Off: Finalize is sent; until it is answered the switch cannot finalize again.
    f.apply({act::SetAutosaveEnabled{1, false}});
    EXPECT_FALSE(m.autosave_enabled);
    EXPECT_FALSE(m.autosave_active);
    // The kept body is never run, so nothing answers Finalize and the pending flag stays set. The
    // next step relies on this.
    EXPECT_TRUE(m.autosave_finalize_pending);
    EXPECT_FALSE(f.manager.notice);

    // On again while the finalization is pending: the restart is refused and the switch
    // returns to off.
    f.apply({act::SetAutosaveEnabled{1, true}});
    EXPECT_FALSE(m.autosave_enabled);
    EXPECT_EQ(m.notice->title, "Autosave restart blocked");
    EXPECT_EQ(f.manager.notice,
              notice("Action unavailable", std::string("Action for Monitor 1: ") + kRejected));

    // A worker that cannot start leaves the switch off.
    DispatchFixture g;
    g.workers.refuse = true;
    g.monitor(1).capture_drain.emplace();
    g.apply({act::SetAutosaveEnabled{1, true}});
    EXPECT_FALSE(g.monitor(1).autosave_enabled);
    EXPECT_EQ(g.monitor(1).autosave_notice->title, "Autosave start failed");
    EXPECT_EQ(g.manager.notice->title, "Action unavailable");

    // Off while the worker is gone: Finalize is not taken and the switch stays on.
    DispatchFixture h;
    h.monitor(1).capture_drain.emplace();
    h.apply({act::SetAutosaveEnabled{1, true}});
    // With the body gone the channel is closed, so Finalize cannot be handed over. Both flags must
    // stay true, as turning them off would claim an end to autosave that was not asked of any
    // worker.
    h.workers.bodies.clear();
    h.apply({act::SetAutosaveEnabled{1, false}});
    EXPECT_TRUE(h.monitor(1).autosave_enabled);
    EXPECT_TRUE(h.monitor(1).autosave_active);
    EXPECT_EQ(h.manager.notice->title, "Action unavailable");

    // A shared recording's view has no autosave.
    DispatchFixture r;
    r.monitor(1).source_kind = MonitorSourceKind::SharedRecording;
    r.apply({act::SetAutosaveEnabled{1, true}});
    EXPECT_FALSE(r.monitor(1).autosave_enabled);
    EXPECT_FALSE(r.monitor(1).autosave_link);
}

TEST(SessionActionKinds, AddressedMonitors) {
    // The monitor is the 3, not the 1 after it; the two differ so that reading the wrong field
    // would fail.
    EXPECT_EQ(addressed_monitor(act::SendCommand{"x", 3, 1}), 3u);
    // A decision carries its monitor inside the close request, so the id is taken from there and
    // the generation 9 is ignored.
    EXPECT_EQ(addressed_monitor(act::ForceExit{{4, 9}}), 4u);
    EXPECT_EQ(addressed_monitor(act::FilePicked{FileOperation::OpenSession, std::nullopt, "/a", 5}),
              5u);
    // The 2 here is not taken as a monitor to address, so a refusal would get no monitor prefix
    // from it.
    EXPECT_EQ(addressed_monitor(act::OpenLocalHistory{2}), std::nullopt);
    EXPECT_EQ(addressed_monitor(act::CloseAllMonitors{}), std::nullopt);
    EXPECT_EQ(session_action_kind(act::SetAutosaveLimit{}), SessionActionKind::SetAutosaveLimit);
    EXPECT_TRUE(is_window_action(act::CloseSettingsTab{}));
    // Dismissing a notice names no monitor either, but it changes the set's own state, so it must
    // not be passed by as a window action.
    EXPECT_FALSE(is_window_action(act::DismissNotice{}));
}

}  // namespace
}  // namespace morvel
