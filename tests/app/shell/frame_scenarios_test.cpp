// Scenarios of the frame with scripted parts: the close request and the exit, the reconnect
// rule, the copy shortcut's guards, the open-settings actions and the order of the frame's
// steps.
#include <gtest/gtest.h>

#include <functional>

#include "../../platform/temp_folder.hpp"
#include "app/shell/app_frame.hpp"
#include "app/shell/panel_layout.hpp"
#include "app/shell/timer_wakes.hpp"
#include "app/shell/workspace_close.hpp"
#include "startup_fixtures.hpp"

namespace morvel {
namespace {

using std::chrono::milliseconds;
using testing::run_frame;

constexpr const char* kPort = "/dev/ttyFAKE0";

struct Fixture {
    morvel::testing::TempFolder home;
    std::shared_ptr<platform::ManualClock> clock =
        std::make_shared<platform::ManualClock>(platform::WallTime{},
                                                platform::MonotonicTime{std::chrono::seconds(50)});
    int opens = 0;
    std::unique_ptr<AppState> app;

    Fixture() {
        // The captures folder under the temporary home; no configuration folder.
        AppStartup startup = testing::startup_without_folders({{"HOME", home.path().string()}});
        startup.preferences.find_preferences_path = [] {
            return std::optional<std::filesystem::path>();
        };
        startup.capture.open_port = [this](const std::string&, const platform::SerialPortSettings&)
            -> Result<std::unique_ptr<platform::SerialPort>, platform::PortError> {
            ++opens;
            return err(platform::PortError{platform::PortErrorKind::NotFound, "no such device"});
        };
        auto [sender, receiver] = make_channel<UpdateHandoff>(1);
        app = create_app_state(std::move(sender), startup);
        app->monitor_set.clock = clock.get();
    }
    MonitorSession& first() { return app->monitor_set.monitors.front(); }
    void list_port(bool listed) {
        UsbDiscoveryState table;
        if (listed)
            table.detected_ports = {{std::string(kPort) + " (test)", kPort}};
        ASSERT_TRUE(app->discovery_snapshot->publish(std::make_shared<UsbDiscoveryState>(table)));
    }
};

// The first close starts the shutdown and is cancelled; a second one while the monitor
// still drains is cancelled without a second shutdown; the frame closes the window once the
// monitor has finished, and a close request then goes through.
TEST(FrameClose, TheFirstRequestStartsTheShutdownAndTheFrameClosesWhenDone) {
    Fixture f;
    // A capture still draining: its record queue is open.
    auto [batches, queue] = make_channel<FramedBatch>(1);
    f.first().capture_drain.emplace();
    f.first().capture_drain->records = std::move(queue);
    const testing::FrameRun first = run_frame(*f.app, FrameInput{true});
    EXPECT_TRUE(first.requests.cancel_close);
    EXPECT_FALSE(first.requests.close);
    EXPECT_TRUE(f.app->monitor_set.window_closing);
    ASSERT_EQ(f.app->monitor_set.close_requests.size(), 1u);
    const CloseRequest request = f.app->monitor_set.close_requests.front();
    EXPECT_TRUE(std::holds_alternative<MonitorDraining>(f.first().close_state));

    const testing::FrameRun second = run_frame(*f.app, FrameInput{true});
    EXPECT_TRUE(second.requests.cancel_close);
    EXPECT_EQ(f.app->monitor_set.close_requests, std::vector<CloseRequest>{request});

    f.first().capture_drain.reset();  // the capture has ended and drained
    EXPECT_FALSE(run_frame(*f.app).requests.close);  // Draining -> Finalizing
    EXPECT_TRUE(run_frame(*f.app).requests.close);   // Finished: the exit completes
    ASSERT_TRUE(std::holds_alternative<MonitorFinished>(f.first().close_state));
    const testing::FrameRun through = run_frame(*f.app, FrameInput{true});
    EXPECT_FALSE(through.requests.cancel_close);
}

TEST(FrameClose, WithoutAnyMonitorTheWindowClosesAtOnce) {
    auto [sender, receiver] = make_channel<UpdateHandoff>(1);
    testing::ScriptedLoad load;
    auto app = create_app_state(std::move(sender), testing::quiet_startup({}, load.launcher()));
    ASSERT_TRUE(app->monitor_set.monitors.empty());  // the load has not answered
    load.lose_worker();  // so that no preferences worker holds the exit
    app->monitor_set.window_closing = true;
    // The lost load opens the first monitor only while the window is not closing.
    const testing::FrameRun run = run_frame(*app, FrameInput{true});
    EXPECT_FALSE(run.requests.cancel_close);
    EXPECT_TRUE(run.requests.close);
}

// A forced exit leaves without waiting for a monitor whose close is blocked.
TEST(FrameClose, AForcedExitClosesWhatever) {
    Fixture f;
    f.first().capture_drain.emplace();
    run_frame(*f.app, FrameInput{true});
    f.first().close_state = MonitorBlocked{"Capture queue full."};
    EXPECT_FALSE(run_frame(*f.app).requests.close);
    f.app->monitor_set.force_exit = true;
    EXPECT_TRUE(run_frame(*f.app).requests.close);
}

// The exit waits for unsaved command usage behind a preferences failure, but never without a
// configuration folder.
TEST(FrameClose, ExitCompletionWaitsForWorkersAndUnsavedUsage) {
    Fixture f;
    f.app->monitor_set.window_closing = true;
    f.first().close_state = MonitorFinished{};
    EXPECT_TRUE(exit_ready(*f.app));  // no configuration folder: counts never hold it
    f.app->preferences_store.pending_usage["esp"]["AT"] = 1;
    EXPECT_TRUE(exit_ready(*f.app));
    f.app->preferences_store.path = "/config/preferences.json";
    EXPECT_FALSE(exit_ready(*f.app));
    f.app->preferences_store.error_text.reset();
    EXPECT_TRUE(exit_ready(*f.app));
    f.app->monitor_set.window_closing = false;
    EXPECT_FALSE(exit_ready(*f.app));
}

// An idle monitor whose last port is listed again is reconnected at most once per 500 ms,
// and only while its port is in this frame's table. The frame asks for a timed wake when the
// next attempt falls due, so that a resting window retries without input.
TEST(FrameReconnect, OneAttemptPerHalfSecondWhileThePortIsListed) {
    Fixture f;
    f.first().port_name = kPort;
    f.first().connected_port_name = kPort;
    f.first().last_connection_change = f.clock->monotonic_now();  // the capture's end
    f.list_port(false);
    f.clock->advance(milliseconds(200));
    EXPECT_FALSE(run_frame(*f.app).requests.wake_after);  // nothing to wait for unlisted
    f.clock->advance(milliseconds(400));
    run_frame(*f.app);
    EXPECT_EQ(f.opens, 0);

    f.list_port(true);
    EXPECT_EQ(run_frame(*f.app).requests.wake_after, milliseconds(500));  // the failed attempt
    EXPECT_EQ(f.opens, 1);
    f.clock->advance(milliseconds(499));
    EXPECT_EQ(run_frame(*f.app).requests.wake_after, milliseconds(1));
    EXPECT_EQ(f.opens, 1);
    f.clock->advance(milliseconds(1));
    run_frame(*f.app);
    EXPECT_EQ(f.opens, 2);

    // Not while the window closes, and not for a monitor whose configured port differs.
    f.clock->advance(milliseconds(300));
    f.first().port_name = "/dev/ttyOTHER";
    EXPECT_FALSE(run_frame(*f.app).requests.wake_after);
    f.clock->advance(milliseconds(300));
    run_frame(*f.app);
    EXPECT_EQ(f.opens, 2);
}

// Timers the frame reads on the clock ask for a wake when they fall due, so that a resting
// window acts on them without input; one already due, or with nothing to change, asks none.
TEST(FrameTimerWakes, EachTimerWakesTheWindowWhenItFallsDue) {
    struct Case {
        const char* name;
        std::function<void(Fixture&)> arrange;
        std::optional<milliseconds> wake;
    };
    using std::chrono::seconds;
    const auto now = [](const Fixture& f) { return f.clock->monotonic_now(); };
    const std::vector<Case> cases = {
        {"the sign-in's deadline",
         [&](Fixture& f) {
             f.app->identity.session_expiry_monotonic = now(f) + milliseconds(90'250);
         },
         milliseconds(90'250)},
        {"the signed-in session's expiry",
         [](Fixture& f) {
             f.app->identity.signed_in_session = true;
             f.app->identity.session_expiry_wall = f.clock->wall_now() + seconds(120);
         },
         seconds(120)},
        {"a sign-in deadline already passed", [&](Fixture& f) {
             f.app->identity.session_expiry_monotonic = now(f) - seconds(1);
         }, std::nullopt},
        {"a records-per-second figure still shown",
         [&](Fixture& f) {
             f.first().records_per_second = 12;
             f.first().rate_window_start = now(f) - milliseconds(300);
         },
         milliseconds(700)},
        {"records counted in the running window",
         [&](Fixture& f) {
             f.first().records_this_window = 3;
             f.first().rate_window_start = now(f) - milliseconds(999);
         },
         milliseconds(1)},
        {"a figure of nothing", [&](Fixture& f) { f.first().rate_window_start = now(f); },
         std::nullopt},
        // A refusal waiting on a port to be chosen, on screen for a second of its reading time.
        {"a drawn refusal's reading time",
         [&](Fixture& f) {
             f.first().notice = SessionNotice{"Select a port first.", "Select a port", true,
                                              NoticeWait::of(WaitedState::NoPortChosen, 1), true,
                                              now(f) - seconds(1)};
         },
         kNoticeReadingTime - seconds(1)},
        {"a refusal not drawn yet",
         [&](Fixture& f) {
             f.first().notice = SessionNotice{"Select a port first.", "Select a port", true,
                                              NoticeWait::of(WaitedState::NoPortChosen, 1)};
         },
         std::nullopt},
        {"a drawn notice that tells a fact",
         [&](Fixture& f) {
             f.first().notice = SessionNotice{"Edit it before retrying.", "Command too large",
                                              true, std::nullopt, true, now(f)};
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.app->collaboration_os.clock = f.clock.get();
        c.arrange(f);
        EXPECT_EQ(run_frame(*f.app).requests.wake_after, c.wake);
    }
}

// Live sharing and the publication read the system's clock in their steps; the wakes read the
// clock the frame passes for them.
TEST(FrameTimerWakes, LiveSharingAndThePublicationWakeWhenTheirRetriesFallDue) {
    Fixture f;
    const platform::MonotonicTime now = f.clock->monotonic_now();
    const auto wake = [&] {
        f.app->frame.window = WindowRequests{};
        f.app->frame.now = now;
        request_timer_wakes(*f.app, *f.clock);
        return f.app->frame.window.wake_after;
    };
    EXPECT_FALSE(wake());

    LiveSharingState& live = f.app->live_sharing;
    PendingLiveShareRevocation pending;
    pending.retry_at = now + kLiveShareRevocationRetry;
    live.pending_revocations.push_back(std::move(pending));
    EXPECT_EQ(wake(), kLiveShareRevocationRetry);
    live.stream_retry_at = now + milliseconds(2500);
    EXPECT_EQ(wake(), milliseconds(2500));
    live.next_poll_at = now + milliseconds(1200);
    EXPECT_EQ(wake(), milliseconds(2500));  // no poll while live sharing is not connected
    live.connected = true;
    EXPECT_EQ(wake(), milliseconds(1200));
    live = LiveSharingState{};

    PublicationControllerState& publication = f.app->publication.emplace();
    publication.retry_at = now + std::chrono::seconds(4);
    EXPECT_EQ(wake(), std::chrono::seconds(4));
    publication.stalled = true;  // a stalled publication does not retry
    EXPECT_FALSE(wake());
}

// Every wake is measured from the frame's start, however long the frame's steps took: a timer
// that fell due while they ran still wakes the window, never with a negative or cut-short
// delay, and one due at or before the start (which the steps found due) asks none.
TEST(FrameTimerWakes, WakesAreMeasuredFromTheFramesStart) {
    using platform::MonotonicTime;
    using platform::WallTime;
    using std::chrono::nanoseconds;
    struct Timer {
        const char* name;
        std::function<void(AppState&, MonotonicTime, WallTime)> set_due;
    };
    const std::vector<Timer> timers = {
        {"the sign-in's deadline",
         [](AppState& a, MonotonicTime due, WallTime) {
             a.identity.session_expiry_monotonic = due;
         }},
        {"the signed-in session's expiry",
         [](AppState& a, MonotonicTime, WallTime due) {
             a.identity.signed_in_session = true;
             a.identity.session_expiry_wall = due;
         }},
        {"a live share revocation's retry",
         [](AppState& a, MonotonicTime due, WallTime) {
             a.live_sharing.pending_revocations.clear();
             a.live_sharing.pending_revocations.emplace_back().retry_at = due;
         }},
        {"the publication's retry",
         [](AppState& a, MonotonicTime due, WallTime) { a.publication.emplace().retry_at = due; }},
        {"a records-per-second window",
         [](AppState& a, MonotonicTime due, WallTime) {
             MonitorSession& monitor = a.monitor_set.monitors.front();
             monitor.records_this_window = 1;
             monitor.rate_window_start = due - std::chrono::seconds(1);
         }},
    };
    struct Due {
        const char* name;
        nanoseconds after_start;
        std::optional<milliseconds> wake;
    };
    constexpr milliseconds kStepsTook{30};
    const std::vector<Due> dues = {
        {"a second before the start", -std::chrono::seconds(1), std::nullopt},
        {"at the start", nanoseconds(0), std::nullopt},
        {"while the steps ran", milliseconds(10), milliseconds(10)},
        {"after the steps", milliseconds(45), milliseconds(45)},
        {"within a millisecond of the start", std::chrono::microseconds(200), milliseconds(1)},
        {"an hour on", std::chrono::hours(1), std::chrono::hours(1)},
    };
    for (const Timer& timer : timers) {
        Fixture f;
        f.app->collaboration_os.clock = f.clock.get();
        for (const Due& due : dues) {
            SCOPED_TRACE(std::string(timer.name) + ", due " + due.name);
            const MonotonicTime start = f.clock->monotonic_now();
            const WallTime wall = f.clock->wall_now();
            timer.set_due(*f.app, start + due.after_start, wall + due.after_start);
            f.app->frame.window = WindowRequests{};
            f.app->frame.now = start;
            f.app->frame.wall_now = wall;
            f.clock->advance(kStepsTook);
            request_timer_wakes(*f.app, *f.clock);
            EXPECT_EQ(f.app->frame.window.wake_after, due.wake);
            f.clock->set_monotonic(start);
            f.clock->set_wall(wall);
        }
    }
}

TEST(FrameCopyShortcut, CopiesTheDisplayedMonitorsRowsOnlyWhenNothingElseHasTheKeys) {
    Fixture f;
    FrameInput copy;
    copy.copy_shortcut = true;
    auto record = std::make_shared<LogRecord>();
    f.first().retained.push_back(record);
    EXPECT_TRUE(run_frame(*f.app, copy).requests.clipboard_text.has_value());

    struct Case {
        const char* name;
        std::function<void(AppState&, FrameInput&)> setup;
    };
    const Case guards[] = {
        {"no shortcut", [](AppState&, FrameInput& in) { in.copy_shortcut = false; }},
        {"text field focused", [](AppState&, FrameInput& in) { in.keyboard_focus_taken = true; }},
        {"projects view", [](AppState& a, FrameInput&) { a.projects_view = true; }},
        {"profile view",
         [](AppState& a, FrameInput&) { a.preferences_view.open = true; }},
        {"preferences editor",
         [](AppState& a, FrameInput&) {
             open_settings_editor(a.preferences_editor, a.preferences_store.stored->preferences);
         }},
        {"shared recording",
         [](AppState& a, FrameInput&) {
             a.monitor_set.monitors.front().source_kind = MonitorSourceKind::SharedRecording;
         }},
    };
    for (const Case& c : guards) {
        SCOPED_TRACE(c.name);
        Fixture g;
        g.first().retained.push_back(record);
        FrameInput input = copy;
        c.setup(*g.app, input);
        EXPECT_FALSE(run_frame(*g.app, input).requests.clipboard_text.has_value());
    }
}

// Rows too many to join in the frame go to a copy worker; one that cannot start ends in the
// set's notice and an immediate repaint, with nothing put on the clipboard.
TEST(FrameCopyShortcut, ALargeCopyWhoseWorkerCannotStartLeavesANotice) {
    Fixture f;
    f.app->row_copy.spawn = [](std::string, std::function<void()>)
        -> Result<WorkerHandle<void>, std::string> {
        return err(std::string("Resource temporarily unavailable"));
    };
    for (std::uint64_t id = 1; id <= 513; ++id) {
        auto record = std::make_shared<LogRecord>();
        record->id = id;
        f.first().retained.push_back(record);
    }
    FrameInput copy;
    copy.copy_shortcut = true;
    const auto run = run_frame(*f.app, copy);
    EXPECT_FALSE(run.requests.clipboard_text.has_value());
    EXPECT_EQ(run.requests.repaint_after, milliseconds(0));
    ASSERT_TRUE(f.app->monitor_set.notice.has_value());
    EXPECT_EQ(f.app->monitor_set.notice->title, "Log copy failed");
    EXPECT_EQ(f.app->monitor_set.notice->text,
              "Could not copy the selected logs: Resource temporarily unavailable.");
}

// Both open-settings actions in one frame open the editor on the device profiles.
TEST(FrameActions, OpenSettingsActionsOpenTheEditorAfterDrawing) {
    Fixture f;
    update_app_frame(*f.app, {});
    f.app->frame.actions.push_back(session_action::ManageDeviceProfiles{});
    f.app->frame.actions.push_back(session_action::OpenSettings{});
    finish_app_frame(*f.app);
    ASSERT_TRUE(f.app->preferences_editor.draft.has_value());
    EXPECT_EQ(f.app->preferences_editor.open_tab, SettingsTab::DeviceProfiles);
    EXPECT_TRUE(f.app->preferences_view.hidden);
    EXPECT_TRUE(f.app->frame.actions.empty());  // consumed in their own frame
    EXPECT_EQ(current_window_view(*f.app), WindowView::PreferencesEditor);
}

// The steps of one frame depend on each other in a fixed order: a close request starts the
// shutdown before the monitors' step, which moves the idle monitor on in the same frame; the
// removal of closed monitors does not run while the window closes; the hand-offs and the
// repaint come after; the screens' actions are carried out only after drawing.
TEST(FrameOrder, OneFramesStepsInOrder) {
    Fixture f;
    update_app_frame(*f.app, FrameInput{true});
    // Close handling (5), then the monitors' step (8) in the same frame.
    EXPECT_TRUE(std::holds_alternative<MonitorFinalizing>(f.first().close_state));
    EXPECT_EQ(f.app->monitor_set.monitors.size(), 1u);  // no removal while closing (10)
    EXPECT_EQ(f.app->frame.window.repaint_after, milliseconds(50));  // (13)
    EXPECT_TRUE(f.app->frame.window.cancel_close);
    EXPECT_TRUE(f.app->frame.actions.empty());  // the drawing phase starts empty
    ASSERT_TRUE(f.app->frame.ports);            // the port table lives until the finish
    f.app->frame.actions.push_back(session_action::AddMonitor{});
    finish_app_frame(*f.app);
    EXPECT_FALSE(f.app->frame.ports);
    // The dispatcher refused the new monitor because the window closes.
    EXPECT_EQ(f.app->monitor_set.monitors.size(), 1u);
}

}  // namespace
}  // namespace morvel
