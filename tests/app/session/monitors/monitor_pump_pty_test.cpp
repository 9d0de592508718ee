// The whole path of a capture on a pseudo-terminal: a device writes log lines, the reader
// journals and frames them, and the frame's pump turns them into retained records.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/session/monitor_set_fixture.hpp"
#include "app/session/monitors/capture_start.hpp"
#include "app/session/monitors/monitor_guards.hpp"
#include "app/session/monitors/monitor_pump.hpp"
#include "platform/serial_port_pty.hpp"
#include "platform/temp_folder.hpp"

namespace morvel {
namespace {

using namespace morvel::testing;
using namespace std::chrono_literals;

std::string log_line(std::size_t n) {
    std::string line = "[12:00:00.000][I][dev] line " + std::to_string(n) + " value=42";
    line.resize(79, '.');
    return line;
}

// Pumps frames until `done` holds or ten seconds pass.
template <class Done>
bool pump_until(SessionManager& manager, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        pump_monitors(manager);
        std::this_thread::yield();
    }
    return true;
}

// Waits, without pumping, until `done` holds or ten seconds pass.
template <class Done>
bool wait_until(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(MonitorPumpPty, EveryLineADeviceWritesIsRetainedAndJournaled) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    TempFolder data_home;
    MonitorSetFixture set{{{"HOME", data_home.path().string()},
                           {"XDG_DATA_HOME", (data_home.path() / "share").string()}}};
    set.opened();
    CaptureStartSystem system;
    system.environment = set.manager.environment;
    MonitorSession& monitor = set.monitor(1);
    monitor.port_name = pty.path();
    ASSERT_TRUE(connect_serial_port(set.manager, 1, system));

    // 3000 lines of 80 bytes, written in device reads of at most 4096 bytes; the next chunk is
    // written once the pump has taken the previous one.
    constexpr std::size_t kLines = 3000;
    std::string stream;
    for (std::size_t n = 0; n < kLines; ++n)
        stream += log_line(n) + "\n";
    for (std::size_t at = 0; at < stream.size(); at += 4096) {
        const std::string chunk = stream.substr(at, 4096);
        ASSERT_TRUE(pty.device_write(chunk));
        const std::size_t complete = (at + chunk.size()) / 80;
        ASSERT_TRUE(pump_until(set.manager, [&] { return monitor.retained.size() >= complete; }))
            << "lines retained " << monitor.retained.size() << " of " << complete;
    }

    request_capture_stop(monitor);
    ASSERT_TRUE(pump_until(set.manager, [&] { return !monitor.capture_drain; }));

    ASSERT_EQ(monitor.retained.size(), kLines);
    for (std::size_t n = 0; n < kLines; ++n) {
        ASSERT_EQ(monitor.retained[n]->raw(), log_line(n));
        ASSERT_EQ(monitor.retained[n]->id, n);
        ASSERT_EQ(monitor.retained[n]->tag(), std::optional<std::string>("dev"));
    }
    EXPECT_FALSE(monitor.capture_notice);
    EXPECT_FALSE(monitor.capture_stopped);
    EXPECT_EQ(monitor.rows_outside_memory, 0u);
    EXPECT_TRUE(monitor.capture_ended_at);
    const JournalSnapshot journal = snapshot_journal_status(*monitor.journal_status);
    EXPECT_TRUE(journal.finalized);
    EXPECT_FALSE(journal.failure_text);
    EXPECT_EQ(journal.committed_position.bytes, stream.size());
    ASSERT_TRUE(journal.journal_path);
    EXPECT_TRUE(std::filesystem::exists(*journal.journal_path));
}

// A device writing 80-byte lines at the rate the frame budget drains at the slowest pacing
// (256 lines every 50 ms, 409.6 kB/s) for five seconds of frames, on a monitor that keeps 5,000
// rows: every line becomes a record, the journal-backed history evicts the oldest rows instead
// of stopping, and the capture queue never fills. The frames are paced by the device's output
// rather than by time: each frame's bytes are written, the pump runs once the reader has
// journaled them, and the monitor's clock moves on by 50 ms.
TEST(MonitorPumpPty, ALineRateDevicePacedAtTheSlowestFrameRateLosesNoLine) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    TempFolder data_home;  // the journal's folder, on the temporary folder's file system
    MonitorSetFixture set{{{"HOME", data_home.path().string()},
                           {"XDG_DATA_HOME", (data_home.path() / "share").string()}}};
    MonitorDefaults defaults;
    defaults.preview_row_limit = 5000;
    set.opened(defaults);
    CaptureStartSystem system;
    system.environment = set.manager.environment;
    MonitorSession& monitor = set.monitor(1);
    monitor.port_name = pty.path();
    ASSERT_TRUE(connect_serial_port(set.manager, 1, system));

    constexpr std::size_t kFrames = 100;
    constexpr std::size_t kLinesPerFrame = kPumpFrameBudget;
    std::size_t written = 0;
    for (std::size_t frame = 0; frame < kFrames; ++frame) {
        std::string chunk;
        for (std::size_t n = 0; n < kLinesPerFrame; ++n)
            chunk += log_line(frame * kLinesPerFrame + n) + "\n";
        ASSERT_TRUE(pty.device_write(chunk));
        written += chunk.size();
        ASSERT_TRUE(wait_until([&] {
            return snapshot_journal_status(*monitor.journal_status).committed_position.bytes >=
                   written;
        }));
        set.clock.advance(50ms);
        pump_monitors(set.manager);
        ASSERT_FALSE(monitor.capture_notice) << monitor.capture_notice->text;
    }
    const std::uint64_t lines = kFrames * kLinesPerFrame;
    ASSERT_TRUE(pump_until(set.manager, [&] { return monitor.next_record_id == lines; }));
    request_capture_stop(monitor);
    ASSERT_TRUE(pump_until(set.manager, [&] { return !monitor.capture_drain; }));

    EXPECT_FALSE(monitor.capture_notice);
    EXPECT_FALSE(monitor.capture_stopped);
    EXPECT_EQ(monitor.next_record_id, lines);
    EXPECT_EQ(monitor.rows_not_retained, 0u);
    EXPECT_EQ(monitor.rows_outside_memory + monitor.retained.size(), lines);
    ASSERT_FALSE(monitor.retained.empty());
    EXPECT_LE(monitor.retained.size(), 5000u);
    EXPECT_EQ(monitor.retained.back()->id, lines - 1);
    EXPECT_EQ(monitor.retained.back()->raw(), log_line(lines - 1));
    const JournalSnapshot journal = snapshot_journal_status(*monitor.journal_status);
    EXPECT_FALSE(journal.failure_text);
    EXPECT_EQ(journal.committed_position.bytes, written);
}

}  // namespace
}  // namespace morvel
