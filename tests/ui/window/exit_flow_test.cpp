// The exit through the window, end to end on a pseudo-terminal as the device: closing the
// window during a capture shows the exit window of the closing monitor, Escape keeps the
// application open, and closing without saving ends the program with the journal finished
// cleanly and no worker left running.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/preferences/preferences_document.hpp"
#include "app/preferences/preferences_store.hpp"
#include "app/session/monitors/monitor_port_choice.hpp"
#include "app/session/scripted_file_dialogs.hpp"
#include "platform/serial_port_pty.hpp"
#include "platform/temp_folder.hpp"
#include "support/worker.hpp"
#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/window/exit_window.hpp"

namespace morvel::ui::testing {
namespace {

bool awaiting_discard(const AppState& app) {
    return !app.monitor_set.monitors.empty() && std::holds_alternative<MonitorAwaitingDiscard>(
                                                    app.monitor_set.monitors.front().close_state);
}

TEST(ExitFlow, TheExitWindowKeepsOrClosesTheCapturingMonitor) {
    morvel::testing::PseudoTerminal device;
    ASSERT_TRUE(device.ok());
    morvel::testing::TempFolder home;
    FrameDriver driver(creation_with_port(device.path(), home.path()));
    driver.frame();
    ASSERT_EQ(driver.app().monitor_set.monitors.size(), 1u);
    const std::uint64_t id = driver.app().monitor_set.monitors.front().id;

    driver.frame([&](AppState& app) {
        const DetectedPort& listed = app.frame.ports->detected_ports.front();
        select_detected_port(app.monitor_set.monitors.front(),
                             DetectedPortChoice{listed.port_name, listed.label, listed.port_name});
        app.frame.actions.push_back(session_action::Connect{id});
    });
    MonitorSession& monitor = driver.app().monitor_set.monitors.front();
    ASSERT_TRUE(monitor.capture_drain.has_value())
        << (monitor.notice ? monitor.notice->text : std::string("no notice"));
    const SharedJournalStatus journal = monitor.capture_drain->journal_status;
    ASSERT_TRUE(device.device_write("I (10) boot: hello\r\nE (12) app: oops\r\n"));
    ASSERT_TRUE(driver.run_until(
        [](const AppState& app) { return app.monitor_set.monitors.front().retained.size() >= 2; }));

    // Closing the window: the capture stops, and the exit window asks about the history
    // that was never saved.
    driver.close_window();
    EXPECT_TRUE(driver.requests().cancel_close);
    ASSERT_TRUE(driver.run_until(awaiting_discard));
    driver.frame();
    EXPECT_NE(driver.text().find("Monitor 1 has not been saved as a Morvel session"),
              std::string::npos);
    ASSERT_TRUE(driver.find("Keep application open").has_value());
    ASSERT_TRUE(driver.find("Close without saving session").has_value());
    driver.screenshot("exit_window_unsaved_history");

    // Escape keeps the application open: the shutdown is cancelled and the window goes.
    driver.press_key(ImGuiKey_Escape);
    EXPECT_FALSE(driver.app().monitor_set.window_closing);
    EXPECT_TRUE(driver.app().monitor_set.close_requests.empty());
    EXPECT_TRUE(is_open(driver.app().monitor_set.monitors.front().close_state));
    driver.frame();
    EXPECT_FALSE(driver.find("Close without saving session").has_value());
    EXPECT_FALSE(driver.window_closed());

    // Closing again and choosing to close without saving ends the program.
    driver.close_window();
    ASSERT_TRUE(driver.run_until(awaiting_discard));
    driver.frame();
    ASSERT_TRUE(driver.click("Close without saving session"));
    ASSERT_TRUE(driver.run_until_closed());

    const JournalSnapshot ended = snapshot_journal_status(*journal);
    EXPECT_TRUE(ended.finalized);
    EXPECT_EQ(ended.final_status, kJournalFinalClean);
    EXPECT_FALSE(ended.failure_text.has_value());
    EXPECT_TRUE(running_worker_names().empty());
}

// The window's Close while command counts could not be saved: the exit is held back and the
// failure dialog asks; closing without the counts then ends the program.
TEST(ExitFlow, AnExitWithCommandCountsAtRiskAsksFirst) {
    FrameDriver driver(quiet_creation());
    driver.frame();
    PreferencesStoreState& store = driver.app().preferences_store;
    store.path = "/config/Morvel/config/preferences.json";
    store.error_text = "The preferences file could not be written.";
    store.usage_error = true;
    store.pending_usage["esp-1"]["AT+GMR"] = 3;

    driver.click_at(ImVec2(1200 - 28, 12));  // the title bar's Close, at the right edge
    EXPECT_FALSE(driver.app().monitor_set.window_closing);
    EXPECT_TRUE(driver.app().preferences_view.command_usage_failure_open);
    driver.frame();
    EXPECT_NE(driver.text().find("Command usage could not be saved"), std::string::npos);
    EXPECT_NE(driver.text().find("The preferences file could not be written."), std::string::npos);
    EXPECT_FALSE(driver.window_closed());

    driver.frame();  // the dialog has its size from its first frame on
    ASSERT_TRUE(driver.click("Close without saving counts"));
    ASSERT_TRUE(driver.run_until_closed());
    EXPECT_FALSE(has_unsaved_usage(driver.app().preferences_store));
}

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Counts that another instance's change kept from being saved: every close asks again, and
// "Retry and close" loads the changed file, stores the counts into it and then closes.
TEST(ExitFlow, UnsavedCountsAskOnEveryCloseUntilARetryStoresThem) {
    morvel::testing::TempFolder config;
    const std::filesystem::path file = config.path() / "preferences.json";
    AppCreation creation = quiet_creation();
    creation.startup.preferences = system_preferences_launcher();
    creation.startup.preferences.find_preferences_path = [file] {
        return std::optional<std::filesystem::path>(file);
    };
    FrameDriver driver(std::move(creation));
    const auto idle = [](const AppState& app) {
        return !app.preferences_store.worker && app.preferences_store.settled;
    };
    ASSERT_TRUE(driver.run_until(idle));
    PreferencesStoreState& store = driver.app().preferences_store;
    Preferences with_profile = store.stored->preferences;
    DeviceProfile profile;
    profile.id = "esp";
    profile.name = "ESP32";
    profile.device_type = "ESP32";
    profile.port = "/dev/ttyUSB0";
    profile.commands = {{"Version", "AT+GMR"}};
    with_profile.device_profiles = {profile};
    ASSERT_TRUE(save_preferences(store, with_profile).ok());
    ASSERT_TRUE(driver.run_until(idle));
    ASSERT_FALSE(store.error_text.has_value()) << *store.error_text;

    // Another instance changes the file; the usage save of a sent command is then refused.
    auto changed = parse_preferences_document(file_bytes(file));
    ASSERT_TRUE(changed.ok());
    changed->preferences.monitor_defaults.line.baud_rate = 9600;
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        << *write_preferences_document(*changed);
    record_command_use(store, "esp", "AT+GMR");
    ASSERT_TRUE(
        driver.run_until([](const AppState& app) { return !app.preferences_store.worker; }));
    ASSERT_TRUE(unsaved_usage_at_risk(store));

    const auto asks = [&driver] {
        return driver.text().find("Command usage could not be saved") != std::string::npos;
    };
    driver.close_window();
    driver.frames(2);  // the dialog has its size from its first frame on
    EXPECT_TRUE(asks());
    EXPECT_FALSE(driver.app().monitor_set.window_closing);
    ASSERT_TRUE(driver.click("Keep open"));
    driver.frame();
    EXPECT_FALSE(asks());

    // The next close asks again; the counts are still there.
    driver.close_window();
    driver.frames(2);
    EXPECT_TRUE(asks());
    EXPECT_FALSE(driver.window_closed());
    EXPECT_TRUE(has_unsaved_usage(store));
    driver.screenshot("command_usage_failure_dialog");

    // No document is loaded any more: the retry loads the changed file, the counts follow.
    ASSERT_TRUE(driver.click("Retry and close"));
    ASSERT_TRUE(driver.run_until_closed());
    const auto saved = parse_preferences_document(file_bytes(file));
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved->command_usage.at("esp").at("AT+GMR"), 1u);
    EXPECT_EQ(saved->preferences.monitor_defaults.line.baud_rate, 9600u);  // theirs, kept
    EXPECT_FALSE(has_unsaved_usage(store));
}

// Once every monitor has closed, a running preferences operation holds the exit with its own
// dialog, which can keep the application open.
TEST(ExitFlow, ARunningPreferencesOperationHoldsTheExit) {
    FrameDriver driver(quiet_creation());
    driver.frame();
    // A save that has not answered yet.
    auto [answer, answers] = make_channel<PreferencesAnswer>(1);
    driver.app().preferences_store.worker =
        PreferencesWorker{WorkerHandle<void>(), std::move(answers)};

    driver.close_window();
    ASSERT_TRUE(driver.run_until([](const AppState& app) {
        return std::holds_alternative<MonitorFinished>(
            app.monitor_set.monitors.front().close_state);
    }));
    driver.frames(2);
    EXPECT_NE(driver.text().find(kFinishingPreferencesTitle), std::string::npos);
    EXPECT_TRUE(driver.app().preferences_view.exit_waiting_for_preferences);
    EXPECT_FALSE(driver.window_closed());

    ASSERT_TRUE(driver.click("Keep application open"));
    EXPECT_FALSE(driver.app().monitor_set.window_closing);
    driver.frame();
    EXPECT_EQ(driver.text().find(kFinishingPreferencesTitle), std::string::npos);
    EXPECT_FALSE(driver.window_closed());
}

// A file chooser asked for before a close and answered while the close waits: the operation is
// refused because of the close, and that refusal ends when the close is withdrawn; a later
// save of the same monitor then succeeds with no word of the closing left.
struct ChooserDuringClose : ::testing::Test {
    ChooserDuringClose() {
        driver.frames(2);
        driver.app().file_dialogs = &dialogs;
    }

    MonitorSession& monitor(std::uint64_t id) {
        return *find_monitor(driver.app().monitor_set, id);
    }

    // Records that were never saved: the close asks whether to drop them.
    void give_unsaved_history(std::uint64_t id) {
        MonitorSession& m = monitor(id);
        m.retained.push_back(std::make_shared<const LogRecord>(
            1, "10:00:00.000", LogLevel::Info, std::nullopt, "boot: ready", "boot: ready"));
        m.unsaved_history = true;
    }

    void ask_to_save(std::uint64_t id) {
        driver.frame([id](AppState& app) {
            app.frame.actions.push_back(
                session_action::OpenFilePicker{FileOperation::SaveSession, std::nullopt, id});
        });
        driver.frame();
        ASSERT_TRUE(driver.app().file_dialog.has_value());
    }

    bool awaits_discard(std::uint64_t id) {
        return driver.run_until([id](const AppState& app) {
            const MonitorSession* m = find_monitor(app.monitor_set, id);
            return m != nullptr && std::holds_alternative<MonitorAwaitingDiscard>(m->close_state);
        });
    }

    // Whether the set or monitor `id` holds a notice of a close.
    static bool holds_closing_notice(const AppState& app, std::uint64_t id) {
        const auto closing = [](const std::optional<SessionNotice>& notice) {
            return notice &&
                   (notice->title == "Window closing" || notice->title == "Session closing");
        };
        const MonitorSession* m = find_monitor(app.monitor_set, id);
        return closing(app.monitor_set.notice) || (m != nullptr && closing(m->notice));
    }

    // Whether any notice of the window speaks of a close.
    bool speaks_of_closing(std::uint64_t id) {
        driver.frame();
        const std::string shown = driver.text();
        const auto closing = [](const std::optional<SessionNotice>& notice) {
            return notice &&
                   (notice->title == "Window closing" || notice->title == "Session closing");
        };
        return closing(driver.app().monitor_set.notice) || closing(monitor(id).notice) ||
               shown.find("Keep the application open before starting another operation.") !=
                   std::string::npos ||
               shown.find("Keep this session open before starting another operation.") !=
                   std::string::npos;
    }

    morvel::testing::ScriptedFileDialogs dialogs;
    morvel::testing::TempFolder folder;
    FrameDriver driver{quiet_creation()};
};

TEST_F(ChooserDuringClose, TheWindowsClosingRefusalEndsWithKeepApplicationOpen) {
    give_unsaved_history(1);
    ask_to_save(1);
    driver.close_window();
    ASSERT_TRUE(awaits_discard(1));
    dialogs.choose(folder.path() / "during-exit.morvel");
    driver.frames(2);
    ASSERT_TRUE(speaks_of_closing(1));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "during-exit.morvel"));

    // The refusal goes with the close, once it has been on screen long enough to be read.
    ASSERT_TRUE(driver.click("Keep application open"));
    EXPECT_FALSE(driver.app().monitor_set.window_closing);
    ASSERT_TRUE(driver.run_until([](const AppState& app) { return !holds_closing_notice(app, 1); }));
    EXPECT_FALSE(speaks_of_closing(1)) << driver.text();
}

TEST_F(ChooserDuringClose, TheSessionsClosingRefusalEndsWithKeepSessionOpen) {
    driver.frame([](AppState& app) { app.frame.actions.push_back(session_action::AddMonitor{}); });
    const std::uint64_t second = driver.app().monitor_set.monitors.back().id;
    give_unsaved_history(second);
    ask_to_save(second);
    driver.frame([second](AppState& app) {
        app.frame.actions.push_back(session_action::CloseMonitor{second});
    });
    ASSERT_TRUE(awaits_discard(second));
    dialogs.choose(folder.path() / "during-close.morvel");
    driver.frames(2);
    ASSERT_TRUE(speaks_of_closing(second));

    ASSERT_TRUE(driver.click("Keep session open"));
    EXPECT_TRUE(driver.app().monitor_set.close_requests.empty());
    ASSERT_TRUE(driver.run_until(
        [second](const AppState& app) { return !holds_closing_notice(app, second); }));
    EXPECT_FALSE(speaks_of_closing(second)) << driver.text();

    // The save asked for again goes through, and says nothing of the close either.
    ask_to_save(second);
    dialogs.choose(folder.path() / "after-close.morvel");
    ASSERT_TRUE(driver.run_until([&](const AppState&) {
        return std::filesystem::exists(folder.path() / "after-close.morvel") &&
               !monitor(second).file_work;
    }));
    EXPECT_FALSE(speaks_of_closing(second)) << driver.text();
}

}  // namespace
}  // namespace morvel::ui::testing
