// Journeys of a session's records: save, clear and open again; export filtered text; the
// autosave log with its rotation; commands from the device library and the entry.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "e2e_program.hpp"

namespace morvel::testing {
namespace {

using std::chrono::seconds;

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::filesystem::path> files_under(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file())
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> raw_texts(const MonitorSession& monitor) {
    std::vector<std::string> texts;
    for (const auto& record : monitor.retained)
        texts.emplace_back(record->raw());
    return texts;
}

// The operator asks for a file operation and picks `path` in the dialog; runs frames until
// the operation has finished.
void pick_file(E2eProgram& program, FileOperation operation, const std::filesystem::path& path) {
    const std::size_t dialogs = program.dialogs().dialogs.size();
    program.driver().frame([&](AppState& app) {
        app.frame.actions.push_back(
            session_action::OpenFilePicker{operation, std::nullopt, program.monitor().id});
    });
    ASSERT_TRUE(program.driver().run_until(
        [&](const AppState&) { return program.dialogs().dialogs.size() > dialogs; }))
        << (program.app().monitor_set.notice ? program.app().monitor_set.notice->text : "");
    program.dialogs().choose(path);
    ASSERT_TRUE(program.driver().run_until([&](const AppState& app) {
        const MonitorSession& monitor = app.monitor_set.monitors.front();
        return !monitor.file_work && !app.file_dialog.has_value();
    }));
    program.driver().frames(2);
}

// Save the session, clear, open it again: the same records; then export them as text.
TEST(SessionJourney, SaveClearOpenAndExport) {
    E2eProgram program;
    program.start();
    ASSERT_TRUE(program.device_listed());
    ASSERT_TRUE(program.connect());
    program.device().write_lines(0, 50);
    ASSERT_TRUE(program.records_reach(50));
    const std::vector<std::string> captured = raw_texts(program.monitor());

    // A session is saved once its capture has stopped.
    program.driver().frame([&](AppState& app) {
        app.frame.actions.push_back(session_action::Disconnect{program.monitor().id});
    });
    ASSERT_TRUE(program.driver().run_until(
        [](const AppState& app) { return !app.monitor_set.monitors.front().capture_drain; }));
    const std::filesystem::path session = program.home() / "bench-run.mvlsession";
    pick_file(program, FileOperation::SaveSession, session);
    ASSERT_TRUE(std::filesystem::exists(session))
        << (program.monitor().notice ? program.monitor().notice->text : "no notice");

    program.driver().frame([&](AppState& app) {
        app.frame.actions.push_back(session_action::ClearLogs{program.monitor().id});
    });
    ASSERT_TRUE(program.driver().run_until(
        [](const AppState& app) { return app.monitor_set.monitors.front().retained.empty(); }));

    pick_file(program, FileOperation::OpenSession, session);
    EXPECT_EQ(raw_texts(program.monitor()), captured)
        << (program.monitor().notice ? program.monitor().notice->text : "no notice");

    const std::filesystem::path text = program.home() / "export.txt";
    pick_file(program, FileOperation::ExportFilteredText, text);
    const std::string exported = file_text(text);
    // Lines in the "[time] [level] message" form.
    EXPECT_NE(exported.find("] heartbeat 0\n"), std::string::npos) << exported.substr(0, 200);
    EXPECT_NE(exported.find("] no answer 47\n"), std::string::npos);
}

// Autosave on: the log file holds the device's lines; past the size limit it rotates into a
// second file.
TEST(SessionJourney, AutosaveWritesTheLinesAndRotatesAtTheLimit) {
    E2eProgram program;
    program.start();
    ASSERT_TRUE(program.device_listed());
    const std::uint64_t id = program.monitor().id;
    program.driver().frame([&](AppState& app) {
        app.frame.actions.push_back(session_action::SetAutosaveLimit{id, 1});
        app.frame.actions.push_back(session_action::SetAutosaveEnabled{id, true});
    });
    // Switched on before any capture, autosave opens nothing yet: the log comes with the
    // capture, so a monitor that never connects leaves no empty file.
    EXPECT_TRUE(program.monitor().autosave_enabled);
    EXPECT_FALSE(program.monitor().autosave_link);
    ASSERT_TRUE(program.connect());
    program.device().write_lines(0, 20);
    ASSERT_TRUE(program.records_reach(20));

    const std::filesystem::path documents = program.home() / "Documents";
    ASSERT_TRUE(program.driver().run_until([&](const AppState&) {
        const auto logs = files_under(documents);
        // Line 19's message, in the log's "[time] [level] message" form.
        return !logs.empty() && file_text(logs.front()).find("] packet 19\n") != std::string::npos;
    })) << files_under(documents).size();

    // About 1.3 MB of lines: past the 1 MB limit.
    for (int first = 20; first < 40020; first += 2000) {
        ASSERT_TRUE(program.device().write_lines(first, 2000).size() > 0);
        ASSERT_TRUE(program.driver().run_until([&](const AppState& app) {
            const MonitorSession& monitor = app.monitor_set.monitors.front();
            return monitor.retained.back()->raw() == SimulatedDevice::line(first + 1999);
        }));
    }
    ASSERT_TRUE(program.driver().run_until(
        [&](const AppState&) { return files_under(documents).size() >= 2; }, seconds(60)));
}

// Commands: the operator opens the device sidebar, applies the device's profile, picks LF as
// the line ending, recalls a command from the profile's library and sends it, then types one
// in the entry and sends it with Enter. The device receives both with LF and answers; the
// library command's use is saved in preferences.json, the typed one is not counted.
TEST(SessionJourney, LibraryAndTypedCommandsReachTheDeviceAndTheLibraryUseIsSaved) {
    E2eProgram program;
    PreferencesDocument saved;
    saved.preferences.device_profiles = {DeviceProfile{"bench-modem",
                                                       "Bench modem",
                                                       "SIM7600",
                                                       program.device().port().string(),
                                                       {{"Attention", "AT"}, {"Firmware", "AT+GMR"}}}};
    program.write_preferences(saved);
    program.start();
    ui::testing::FrameDriver& driver = program.driver();
    ASSERT_TRUE(program.connect());
    ASSERT_TRUE(driver.run_until(
        [](const AppState& app) { return app.monitor_set.monitors.front().connected; }));
    MonitorSession& monitor = program.monitor();
    EXPECT_EQ(monitor.command_ending, CommandEnding::CrLf);

    ASSERT_TRUE(driver.click(ui::kDeviceToggleText));
    driver.frame();
    ASSERT_TRUE(driver.click_in(ui::kDeviceSidebarPanelName, "##profile"));
    driver.frame();
    ASSERT_TRUE(driver.click("Bench modem"));
    EXPECT_EQ(monitor.detected_device_key, "bench-modem");

    ASSERT_TRUE(driver.click("##line_ending"));
    driver.frame();
    ASSERT_TRUE(driver.click("LF"));
    EXPECT_EQ(monitor.command_ending, CommandEnding::Lf);

    ASSERT_TRUE(driver.click_in(ui::kDeviceSidebarPanelName, "Attention"));
    EXPECT_EQ(monitor.command_input, "AT");
    ASSERT_TRUE(driver.click("##send"));
    ASSERT_TRUE(driver.run_until([&](const AppState&) { return program.device().received() == "AT\n"; }))
        << program.device().received();
    ASSERT_TRUE(program.records_reach(1));
    EXPECT_EQ(monitor.retained.back()->raw(), "OK");

    ASSERT_TRUE(driver.click("##command_entry"));
    driver.type_text("ATI");
    driver.press_key(ImGuiKey_Enter);
    ASSERT_TRUE(driver.run_until(
        [&](const AppState&) { return program.device().received() == "AT\nATI\n"; }))
        << program.device().received();
    ASSERT_TRUE(program.records_reach(2));
    EXPECT_EQ(monitor.retained.back()->raw(), "ERROR");

    ASSERT_TRUE(driver.run_until([&](const AppState&) {
        const auto document = program.saved_preferences();
        return document && document->command_usage.contains("bench-modem");
    })) << "no command usage in preferences.json";
    const CommandUsage expected{{"bench-modem", {{"AT", 1}}}};
    EXPECT_EQ(program.saved_preferences()->command_usage, expected);
    driver.screenshot("e2e_command_library");
}

}  // namespace
}  // namespace morvel::testing
