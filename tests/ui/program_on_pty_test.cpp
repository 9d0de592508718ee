// The program end to end in the frame driver, on a pseudo-terminal as the device: its path is
// in the port list at start, a connect action captures it, device lines become retained
// records within a few frames, and closing the window ends the capture cleanly.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/session/monitors/monitor_port_choice.hpp"
#include "frame_driver.hpp"
#include "platform/serial_port_pty.hpp"
#include "platform/temp_folder.hpp"
#include "quiet_creation.hpp"

namespace morvel::ui::testing {
namespace {

TEST(ProgramOnPseudoTerminal, ConnectCaptureAndACleanClose) {
    morvel::testing::PseudoTerminal device;
    ASSERT_TRUE(device.ok());
    morvel::testing::TempFolder home;

    // The port list holds the pseudo-terminal; journals go under the temporary home; no
    // configuration folder, so nothing is loaded or saved.
    FrameDriver driver(creation_with_port(device.path(), home.path()));
    driver.frame();
    ASSERT_EQ(driver.app().monitor_set.monitors.size(), 1u);
    const std::uint64_t id = driver.app().monitor_set.monitors.front().id;

    // The operator picks the listed port and connects.
    driver.frame([&](AppState& app) {
        ASSERT_TRUE(app.frame.ports);
        ASSERT_EQ(app.frame.ports->detected_ports.size(), 1u);
        const DetectedPort& listed = app.frame.ports->detected_ports.front();
        select_detected_port(app.monitor_set.monitors.front(),
                             DetectedPortChoice{listed.port_name, listed.label, listed.port_name});
        app.frame.actions.push_back(session_action::Connect{id});
    });
    MonitorSession& monitor = driver.app().monitor_set.monitors.front();
    ASSERT_TRUE(monitor.capture_drain.has_value())
        << (monitor.notice ? monitor.notice->text : std::string("no notice"));
    const SharedJournalStatus journal = monitor.capture_drain->journal_status;
    ASSERT_TRUE(journal);

    // Device lines become retained records within a few frames.
    ASSERT_TRUE(device.device_write("I (10) boot: hello\r\nW (11) wifi: weak\r\nE (12) app: oops\r\n"));
    ASSERT_TRUE(driver.run_until(
        [](const AppState& app) { return app.monitor_set.monitors.front().retained.size() >= 3; }));
    EXPECT_NE(monitor.retained.back()->message().find("oops"), std::string::npos);
    driver.screenshot("program_capturing_pty");

    // Closing the window stops the capture; the unsaved history waits for the operator's
    // decision, which closes without saving; then the window closes by itself.
    driver.close_window();
    EXPECT_FALSE(driver.window_closed());
    EXPECT_TRUE(driver.requests().cancel_close);
    ASSERT_TRUE(driver.run_until([](const AppState& app) {
        return std::holds_alternative<MonitorAwaitingDiscard>(
            app.monitor_set.monitors.front().close_state);
    }));
    const CloseRequest decision = driver.app().monitor_set.close_requests.front();
    driver.frame([&](AppState& app) {
        app.frame.actions.push_back(session_action::CloseWithoutSaving{decision});
    });
    ASSERT_TRUE(driver.run_until_closed());

    // The journal ends with a clean final marker.
    const JournalSnapshot ended = snapshot_journal_status(*journal);
    EXPECT_TRUE(ended.finalized);
    EXPECT_EQ(ended.final_status, kJournalFinalClean);
    EXPECT_FALSE(ended.failure_text.has_value());
}

}  // namespace
}  // namespace morvel::ui::testing
