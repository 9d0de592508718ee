#include "app/shell/app_frame.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../../platform/temp_folder.hpp"
#include "app/capture/usb_open_fakes.hpp"
#include "app/preferences/preferences_defaults.hpp"
#include "app/session/monitors/monitor_guards.hpp"
#include "startup_fixtures.hpp"

namespace morvel {
namespace {

using testing::quiet_startup;
using testing::run_frame;
using testing::app_state_from;
using testing::ScriptedLoad;
using testing::startup_without_folders;


SharedStoredPreferences loaded(std::uint32_t baud_rate, StartupView view) {
    StoredPreferences stored = *default_preferences();
    stored.preferences.monitor_defaults.line.baud_rate = baud_rate;
    stored.preferences.monitor_defaults.command_ending = CommandEnding::Lf;
    stored.preferences.startup_view = view;
    stored.loaded_bytes = std::string("{}");
    return std::make_shared<const StoredPreferences>(std::move(stored));
}

TEST(UpdateAppFrame, AsksForTheNextFrameAfter50Ms) {
    auto app = app_state_from(startup_without_folders());
    const testing::FrameRun run = run_frame(*app);
    EXPECT_EQ(run.requests.repaint_after, std::chrono::milliseconds(50));
    EXPECT_FALSE(run.requests.close);
    EXPECT_FALSE(run.requests.cancel_close);
    EXPECT_FALSE(app->frame.ports);  // released when the frame ends
}

// A scan's result may come without waking the window (when it changes nothing on show): while
// the active monitor's search runs, a frame stays due after the repaint interval, so that a
// window at rest still takes the result.
TEST(UpdateAppFrame, ARunningSearchKeepsAFrameDue) {
    auto app = app_state_from(startup_without_folders());
    run_frame(*app);
    MonitorSession* monitor = find_monitor(app->monitor_set, app->monitor_set.active_monitor_id);
    ASSERT_TRUE(monitor);
    EXPECT_FALSE(run_frame(*app).requests.wake_after);
    for (int i = 0; i < 1000; ++i) {
        auto record = std::make_shared<LogRecord>();
        record->set_raw("boot line " + std::to_string(i));
        record->set_message(record->raw());
        monitor->retained.push_back(std::move(record));
    }
    monitor->search_text = "boot";
    testing::FrameRun run = run_frame(*app);
    ASSERT_TRUE(monitor->search_running);
    EXPECT_EQ(run.requests.wake_after, kRepaintInterval);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (monitor->search_running && std::chrono::steady_clock::now() < deadline)
        run = run_frame(*app);
    ASSERT_FALSE(monitor->search_running);
    EXPECT_FALSE(run.requests.wake_after);
}

TEST(UpdateAppFrame, ReadsThePortTableThatDiscoveryPublishedLast) {
    auto app = app_state_from(startup_without_folders());
    EXPECT_EQ(*run_frame(*app).ports, UsbDiscoveryState{});

    UsbDiscoveryState scanned;
    scanned.detected_ports = {{"/dev/ttyUSB0 (FT232R)", "/dev/ttyUSB0"}};
    scanned.sequence = 3;
    ASSERT_TRUE(app->discovery_snapshot->publish(std::make_shared<UsbDiscoveryState>(scanned)));
    EXPECT_EQ(*run_frame(*app).ports, scanned);

    // A worker that failed leaves the cell poisoned: the frame sees an empty table that says
    // discovery stopped.
    app->discovery_snapshot->poison();
    const testing::FrameRun run = run_frame(*app);
    ASSERT_TRUE(run.ports);
    EXPECT_TRUE(run.ports->detected_ports.empty());
    EXPECT_EQ(run.ports->error, "Serial device discovery stopped unexpectedly.");
}

TEST(UpdateAppFrame, TheFirstMonitorOpensWithTheLoadedDefaultsWhenTheLoadAnswers) {
    ScriptedLoad load;
    auto app = app_state_from(quiet_startup({}, load.launcher()));
    for (int frame = 0; frame < 3; ++frame)
        run_frame(*app);
    EXPECT_TRUE(app->monitor_set.monitors.empty());
    EXPECT_FALSE(app->projects_view);

    ASSERT_TRUE(load.answer(loaded(9600, StartupView::Projects)));
    run_frame(*app);

    EXPECT_FALSE(app->preferences_store.worker.has_value());
    EXPECT_TRUE(app->preferences_store.settled);
    EXPECT_FALSE(app->preferences_store.error_text.has_value());
    ASSERT_EQ(app->monitor_set.monitors.size(), 1u);
    const MonitorSession& first = app->monitor_set.monitors.front();
    EXPECT_EQ(first.title, "Monitor 1");
    EXPECT_EQ(first.line.baud_rate, 9600u);
    EXPECT_EQ(first.command_ending, CommandEnding::Lf);
    EXPECT_EQ(app->monitor_set.defaults.line.baud_rate, 9600u);
    // The stored startup view "Projects" shows the projects view at start.
    EXPECT_TRUE(app->projects_view);

    // A later load changes the defaults of monitors yet to come; the open monitor keeps its
    // settings, and the startup view no longer moves the workspace.
    ASSERT_TRUE(start_preferences_load(app->preferences_store).ok());
    run_frame(*app);
    EXPECT_EQ(app->monitor_set.defaults.line.baud_rate, 9600u);  // nothing applied while loading
    ASSERT_TRUE(load.answer(loaded(19200, StartupView::Monitor)));
    run_frame(*app);
    EXPECT_EQ(app->monitor_set.defaults.line.baud_rate, 19200u);
    ASSERT_EQ(app->monitor_set.monitors.size(), 1u);
    EXPECT_EQ(app->monitor_set.monitors.front().line.baud_rate, 9600u);
    EXPECT_TRUE(app->projects_view);
}

// A load that fails, or a worker that ends without answering, still opens the first monitor,
// with the default monitor settings, in the frame that sees it.
TEST(UpdateAppFrame, AFailedOrLostLoadOpensTheFirstMonitorWithTheDefaults) {
    struct Case {
        const char* name;
        std::optional<PreferencesError> error;  // none: the worker is lost
        std::string error_text;
    };
    const Case cases[] = {
        {"load failed", PreferencesError::text("Preferences are not valid JSON."),
         "Preferences are not valid JSON."},
        {"worker lost", std::nullopt,
         "The preferences worker stopped unexpectedly. Reload preferences before saving."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLoad load;
        auto app = app_state_from(quiet_startup({}, load.launcher()));
        run_frame(*app);
        ASSERT_TRUE(app->monitor_set.monitors.empty());

        if (c.error) {
            ASSERT_TRUE(load.answer(err(*c.error)));
        } else {
            load.lose_worker();
        }
        run_frame(*app);

        EXPECT_FALSE(app->preferences_store.settled);
        EXPECT_EQ(app->preferences_store.error_text, c.error_text);
        ASSERT_EQ(app->monitor_set.monitors.size(), 1u);
        EXPECT_EQ(app->monitor_set.monitors.front().title, "Monitor 1");
        EXPECT_EQ(app->monitor_set.monitors.front().line.baud_rate, 115200u);
        EXPECT_EQ(app->monitor_set.defaults, MonitorDefaults{});
        EXPECT_FALSE(app->projects_view);
    }
}

// The real morvel-preferences worker reads preferences.json from the configuration folder
// of the environment; the frames pick its answer up without waiting for it.
TEST(UpdateAppFrame, TheRealWorkerLoadsPreferencesFromTheConfigurationFolder) {
    morvel::testing::TempFolder home;
    const std::filesystem::path config = home / "xdg-config";
    std::filesystem::create_directories(config / "Morvel" / "config");
    PreferencesDocument document;
    document.preferences.monitor_defaults.line.baud_rate = 57600;
    document.preferences.monitor_defaults.preview_row_limit = 5000;
    auto bytes = write_preferences_document(document);
    ASSERT_TRUE(bytes.ok());
    morvel::testing::write_whole_file(config / "Morvel" / "config" / "preferences.json", *bytes);

    const std::map<std::string, std::string> environment = {
        {"HOME", home.path().string()},
        {"XDG_CONFIG_HOME", config.string()},
    };
    auto app = app_state_from(
        quiet_startup(environment, testing::launcher_in(testing::fake_environment(environment))));
    ASSERT_TRUE(app->preferences_store.worker.has_value());

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (app->monitor_set.monitors.empty() && std::chrono::steady_clock::now() < deadline) {
        run_frame(*app);
        std::this_thread::yield();
    }
    ASSERT_EQ(app->monitor_set.monitors.size(), 1u)
        << app->preferences_store.error_text.value_or("");
    EXPECT_FALSE(app->preferences_store.worker.has_value());
    EXPECT_FALSE(app->preferences_store.error_text.has_value());
    EXPECT_EQ(app->preferences_store.stored->loaded_bytes, *bytes);
    EXPECT_EQ(app->monitor_set.monitors.front().line.baud_rate, 57600u);
    EXPECT_EQ(app->monitor_set.monitors.front().preview_row_limit, 5000u);
}

// With auto-detect chosen in the loaded preferences and the adapter already in the port
// table, the frame that opens the first monitor starts the open attempt, and a later frame
// hands the opened port to that monitor's capture.
TEST(UpdateAppFrame, AutoDetectConnectsTheChosenAdapterToTheFirstMonitor) {
    using morvel::testing::adapter_on;
    using morvel::testing::kAdapter;
    using morvel::testing::kAdapterPort;
    using morvel::testing::kWorkerDeadline;
    morvel::testing::TempFolder home;
    auto usb = std::make_shared<morvel::testing::FakeUsbSystem>();
    usb->set_ports({adapter_on(kAdapterPort)});

    ScriptedLoad load;
    AppStartup startup = quiet_startup({{"HOME", home.path().string()}}, load.launcher());
    startup.usb_open = [usb](UsbOpenRequest request) {
        return spawn_usb_open_worker(std::move(request), usb->system());
    };
    auto app = app_state_from(startup);
    UsbDiscoveryState table;
    apply_usb_discovery_scan(table, std::vector{adapter_on(kAdapterPort)});
    ASSERT_TRUE(app->discovery_snapshot->publish(std::make_shared<UsbDiscoveryState>(table)));

    // Nothing is tried before the preferences say which adapter to take.
    run_frame(*app);
    EXPECT_FALSE(app->usb_auto_detect.attempt_running());

    StoredPreferences stored = *loaded(38400, StartupView::Monitor);
    stored.preferences.auto_detect = {true, kAdapter};
    ASSERT_TRUE(load.answer(std::make_shared<const StoredPreferences>(std::move(stored))));
    run_frame(*app);
    ASSERT_EQ(app->monitor_set.monitors.size(), 1u);
    ASSERT_TRUE(app->usb_auto_detect.attempt_running());
    EXPECT_EQ(app->monitor_set.pending_auto_detect, (PendingAutoDetect{1, kAdapterPort}));

    ASSERT_TRUE(testing::wait_for_usb_open(app->usb_auto_detect));
    run_frame(*app);
    ASSERT_EQ(app->monitor_set.monitors.size(), 1u);
    MonitorSession& monitor = app->monitor_set.monitors.front();
    ASSERT_TRUE(monitor.capture_drain.has_value())
        << app->monitor_set.notice.value_or(SessionNotice{}).text;
    EXPECT_EQ(monitor.port_name, kAdapterPort);
    EXPECT_EQ(usb->last_open()->second.line.baud_rate, 38400u);  // the loaded monitor defaults

    // The worker ends once the capture has taken the port; the next frame clears the marker.
    const auto deadline = std::chrono::steady_clock::now() + kWorkerDeadline;
    while (app->usb_auto_detect.attempt_running() && std::chrono::steady_clock::now() < deadline) {
        testing::wait_for_usb_open(app->usb_auto_detect);
        run_frame(*app);
    }
    EXPECT_FALSE(app->usb_auto_detect.attempt_running());
    EXPECT_FALSE(app->monitor_set.pending_auto_detect.has_value());
    EXPECT_FALSE(app->monitor_set.notice.has_value());

    request_capture_stop(monitor);
    monitor.capture_drain->reader.join();
}

}  // namespace
}  // namespace morvel
