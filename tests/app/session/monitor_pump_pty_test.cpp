// The whole path of a capture on a pseudo-terminal: a device writes log lines, the reader
// journals and frames them, and the frame's pump turns them into retained records.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/session/capture_start.hpp"
#include "app/session/monitor_guards.hpp"
#include "app/session/monitor_pump.hpp"
#include "app/session/monitor_set_fixture.hpp"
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
bool pump_until(SessionManagerState& manager, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        pump_monitors(manager);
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
        ASSERT_EQ(monitor.retained[n]->raw, log_line(n));
        ASSERT_EQ(monitor.retained[n]->id, n);
        ASSERT_EQ(monitor.retained[n]->tag, std::optional<std::string>("dev"));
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

}  // namespace
}  // namespace morvel
