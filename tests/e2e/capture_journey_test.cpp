// Journeys of a capture: start with empty folders, find the device, connect, watch records
// arrive, and what is on disk afterwards; the device disappearing mid-capture and coming back,
// also while the journal history shows the capture's journal.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e_program.hpp"
#include "journal_bytes.hpp"

namespace morvel::testing {
namespace {

using std::chrono::seconds;

// Empty folders: defaults and one monitor; the device is listed; 1,000 lines become records
// with their levels and tags; the raw journal holds exactly the bytes the device wrote and,
// after Disconnect, ends with a clean final marker.
TEST(CaptureJourney, FromEmptyFoldersToAThousandRecordsAndTheirJournal) {
    E2eProgram program;
    ASSERT_TRUE(program.device().ok());
    program.start();
    ASSERT_TRUE(program.driver().run_until(
        [](const AppState& app) { return app.monitor_set.monitors.size() == 1; }));
    ASSERT_TRUE(program.device_listed());

    ASSERT_TRUE(program.connect());
    MonitorSession& monitor = program.monitor();
    ASSERT_TRUE(monitor.capture_drain.has_value())
        << (monitor.notice ? monitor.notice->text : std::string("no notice"));
    const std::filesystem::path journal = program.journal_path();
    ASSERT_FALSE(journal.empty());

    const std::string written = program.device().write_lines(0, 1000);
    ASSERT_TRUE(program.driver().run_until(
        [](const AppState& app) { return app.monitor_set.monitors.front().retained.size() >= 1000; },
        seconds(30)));
    ASSERT_EQ(monitor.retained.size(), 1000u);
    for (int n : {0, 1, 2, 3, 4, 999}) {
        const LogRecord& record = *monitor.retained[static_cast<std::size_t>(n)];
        EXPECT_EQ(record.raw(), SimulatedDevice::line(n)) << n;
    }
    EXPECT_EQ(monitor.retained[0]->level, LogLevel::Info);
    EXPECT_EQ(monitor.retained[1]->level, LogLevel::Warn);
    EXPECT_EQ(monitor.retained[2]->level, LogLevel::Error);
    EXPECT_EQ(monitor.retained[3]->level, LogLevel::Debug);
    EXPECT_EQ(monitor.retained[4]->level, LogLevel::Verbose);
    EXPECT_EQ(monitor.retained[2]->tag(), "i2c");
    program.driver().screenshot("e2e_live_capture");

    program.driver().frame([&](AppState& app) {
        app.frame.actions.push_back(session_action::Disconnect{app.monitor_set.monitors.front().id});
    });
    ASSERT_TRUE(program.driver().run_until(
        [](const AppState& app) { return !app.monitor_set.monitors.front().capture_drain; }));
    const JournalContents contents = read_journal_contents(journal);
    ASSERT_TRUE(contents.readable);
    EXPECT_EQ(contents.bytes, written);
    EXPECT_EQ(contents.end, JournalEndState::Clean);
}

// "Disconnect Device" while a busy device holds the commands back: the capture ends at once,
// and since the command bar no longer shows the command the device holds the start of, the
// monitor says how many of its bytes the device took.
TEST(CaptureJourney, ADisconnectThatCutsACommandShortSaysHowMuchOfItTheDeviceHolds) {
    E2eProgram program;
    program.start();
    ASSERT_TRUE(program.device_listed());
    ASSERT_TRUE(program.connect());
    MonitorSession& monitor = program.monitor();
    const std::filesystem::path journal = program.journal_path();

    program.device().hold(true);
    constexpr std::size_t kCommand = 3000 + 2;  // each command and its CR LF
    program.driver().frame([&](AppState& app) {
        const MonitorSession& m = app.monitor_set.monitors.front();
        for (char c = 'A'; c < 'A' + 12; ++c) {
            app.frame.actions.push_back(
                session_action::SendCommand{std::string(3000, c), m.id, *m.connection_id});
        }
    });
    ASSERT_FALSE(monitor.notice.has_value()) << monitor.notice->text;
    // The commands wait: the port has no room for the rest of them.
    ASSERT_TRUE(
        program.driver().run_until([&](const AppState&) { return program.device().full(); }));
    const std::string written = program.device().write_lines(0, 5);
    ASSERT_TRUE(program.driver().run_until(
        [](const AppState& app) { return app.monitor_set.monitors.front().retained.size() >= 5; }));

    ASSERT_TRUE(program.driver().click("Disconnect Device"));
    ASSERT_TRUE(program.driver().run_until(
        [](const AppState& app) { return !app.monitor_set.monitors.front().capture_drain; }));
    // The device reads again, up to a mark sent after the capture closed its port.
    const std::string end_mark = "\x01end";
    program.device().hold(false);
    ASSERT_TRUE(program.device().mark(end_mark));
    ASSERT_TRUE(program.driver().run_until([&](const AppState&) {
        const std::string got = program.device().received();
        return got.size() >= end_mark.size() &&
               got.compare(got.size() - end_mark.size(), end_mark.size(), end_mark) == 0;
    }));
    std::string held = program.device().received();
    held.resize(held.size() - end_mark.size());
    // Whole commands, then the start of the one the stop cut (the commands' size is chosen so
    // that a full port's room does not end between two of them).
    const std::size_t cut = held.size() % kCommand;
    ASSERT_NE(cut, 0u);
    EXPECT_EQ(held.substr(held.size() - cut), std::string(cut, held.back()));

    ASSERT_TRUE(monitor.capture_notice.has_value());
    EXPECT_EQ(monitor.capture_notice->title, "Command cut short");
    EXPECT_EQ(monitor.capture_notice->text,
              "Capture stopped as requested while a command was being written. Confirmed command "
              "prefix: " +
                  std::to_string(cut) + " bytes. Received data is retained.");
    program.driver().frame();
    EXPECT_TRUE(program.driver().find("Command cut short details").has_value());
    program.driver().screenshot("e2e_command_cut_short");
    const JournalContents contents = read_journal_contents(journal);
    EXPECT_EQ(contents.bytes, written);
    EXPECT_EQ(contents.end, JournalEndState::Clean);
}

// The device disappears mid-capture: the capture ends with its notice and a finished journal
// holding every byte; when the device comes back under the same name, the monitor connects
// again by itself and records flow.
TEST(CaptureJourney, TheDeviceDisappearsAndComesBack) {
    E2eProgram program;
    program.start();
    ASSERT_TRUE(program.device_listed());
    ASSERT_TRUE(program.connect());
    MonitorSession& monitor = program.monitor();
    ASSERT_TRUE(monitor.capture_drain.has_value());
    const std::filesystem::path journal = program.journal_path();

    const std::string written = program.device().write_lines(0, 20);
    ASSERT_TRUE(program.driver().run_until(
        [](const AppState& app) { return app.monitor_set.monitors.front().retained.size() >= 20; }));
    program.device().hang_up();
    ASSERT_TRUE(program.driver().run_until(
        [](const AppState& app) { return !app.monitor_set.monitors.front().capture_drain; }));
    ASSERT_TRUE(monitor.capture_notice.has_value());
    const JournalContents contents = read_journal_contents(journal);
    EXPECT_EQ(contents.bytes, written);
    EXPECT_NE(contents.end, JournalEndState::Reading);
    EXPECT_NE(contents.end, JournalEndState::Corrupt);

    program.device().come_back();
    ASSERT_TRUE(program.driver().run_until(
        [](const AppState& app) { return app.monitor_set.monitors.front().capture_drain.has_value(); },
        seconds(15)));
    program.device().write_lines(20, 5);
    ASSERT_TRUE(program.driver().run_until(
        [](const AppState& app) { return app.monitor_set.monitors.front().retained.size() >= 25; }));
    EXPECT_EQ(monitor.retained.back()->raw(), SimulatedDevice::line(24));
}

// The device disappears and comes back while "Journal history…" shows the capture's journal:
// the ended capture keeps its journal on show, the monitor's new capture starts another one,
// and the window stays to say that the capture source changed until it is closed. Opened
// again, it pages through the new capture's journal.
TEST(CaptureJourney, TheJournalHistorySaysWhenTheDeviceCameBackWithANewCapture) {
    E2eProgram program;
    program.start();
    ASSERT_TRUE(program.device_listed());
    ASSERT_TRUE(program.connect());
    program.device().write_lines(0, 20);
    ASSERT_TRUE(program.records_reach(20));
    ui::testing::FrameDriver& driver = program.driver();
    ASSERT_TRUE(driver.click("Journal history…"));
    const LocalHistoryWindowState& window = program.app().local_history;
    ASSERT_TRUE(driver.run_until(
        [](const AppState& app) { return app.local_history.page_state.has_value(); }));
    const JournalIdentity first = window.history_source->expected_identity;

    program.device().hang_up();
    ASSERT_TRUE(driver.run_until(
        [](const AppState& app) { return !app.monitor_set.monitors.front().capture_drain; }));
    EXPECT_TRUE(window.history_source.has_value()) << "the ended capture's journal stays on show";

    program.device().come_back();
    ASSERT_TRUE(driver.run_until(
        [](const AppState& app) { return !app.local_history.history_source.has_value(); },
        seconds(15)));
    driver.frame();
    EXPECT_TRUE(window.history_open);
    ASSERT_TRUE(driver.click("Journal page unavailable details"));
    driver.frame();
    EXPECT_NE(driver.text().find("The capture source changed. Open its journal again from the "
                                 "monitor."),
              std::string::npos);
    driver.press_key(ImGuiKey_Escape);
    driver.frame();
    ASSERT_TRUE(driver.click("Close"));
    driver.frame();
    EXPECT_FALSE(window.history_open);

    ASSERT_TRUE(driver.run_until(
        [](const AppState& app) { return app.monitor_set.monitors.front().connected; }));
    program.device().write_lines(20, 5);
    ASSERT_TRUE(program.records_reach(25));
    ASSERT_TRUE(driver.click("Journal history…"));
    ASSERT_TRUE(driver.run_until([](const AppState& app) {
        return app.local_history.page_state.has_value() && !app.local_history.page_pending;
    }));
    EXPECT_NE(window.history_source->expected_identity, first);
    ASSERT_EQ(window.page_state->records.size(), 5u);
    EXPECT_EQ(window.page_state->records.front()->raw(), SimulatedDevice::line(20));
}

}  // namespace
}  // namespace morvel::testing
