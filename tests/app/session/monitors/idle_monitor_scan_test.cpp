/*
 * Checks which idle monitors may reconnect once their port is listed again, and how long to wait
 * for the next one. Monitor views are built by hand and passed with a made-up time and a port list
 * to next_idle_monitor, which walks them through a cursor kept by the caller, and to
 * next_reconnect_in. Both need the same things of a monitor: a listed port, no other work or
 * notice, and half a second since its last connection change.
 */
#include "app/session/monitors/idle_monitor_scan.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace morvel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A fixed time point instead of the real clock makes the half-second edges exact, and leaves room
// for a `now` before the change.
const Clock::time_point kChange = Clock::time_point{} + 100s;

// Sets just what makes a monitor eligible; both port names must agree, so a test can spoil one
// condition at a time.
IdleMonitorView idle_on(std::uint64_t id, const std::string& port) {
    IdleMonitorView m;
    m.id = id;
    m.last_connection_change = kChange;
    m.reconnect_port = port;
    m.port_name = port;
    return m;
}

std::vector<std::uint64_t> all_yielded(const std::vector<IdleMonitorView>& monitors,
                                       Clock::time_point now,
                                       const std::optional<std::vector<std::string>>& ports) {
    std::vector<std::uint64_t> ids;
    std::size_t cursor = 0;
    while (auto id = next_idle_monitor(cursor, monitors, now, ports)) {
        ids.push_back(*id);
    }
    // Running out must leave the cursor at the end, even when nothing was yielded or there is no
    // port list.
    EXPECT_EQ(cursor, monitors.size());
    return ids;
}

TEST(NextIdleMonitor, YieldsIdleMonitorsWhosePortCameBack) {
    const std::vector<std::string> ports = {"COM3", "COM5"};
    std::vector<IdleMonitorView> monitors = {idle_on(1, "COM3"), idle_on(2, "COM5"),
                                             idle_on(3, "COM9")};
    // Exactly 500 ms is already enough, and COM9 is left out because it is not listed.
    EXPECT_EQ(all_yielded(monitors, kChange + 500ms, ports), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_TRUE(all_yielded(monitors, kChange + 400ms, ports).empty());
    EXPECT_TRUE(all_yielded(monitors, kChange - 10s, ports).empty());  // clock behind the change
    EXPECT_TRUE(all_yielded(monitors, kChange + 1s, std::nullopt).empty());  // scan failed

    // The wait for the half second: the soonest of the listed monitors, none once due.
    monitors[1].last_connection_change = kChange + 50ms;
    // Monitor 1 is due at 500 ms and monitor 2 now at 550 ms. At 400 ms the waits are 100 and 150,
    // so 100 wins; at 500 ms monitor 1 no longer counts and 50 remains.
    EXPECT_EQ(next_reconnect_in(monitors, kChange + 400ms, ports), 100ms);
    EXPECT_EQ(next_reconnect_in(monitors, kChange + 500ms, ports), 50ms);
    EXPECT_FALSE(next_reconnect_in(monitors, kChange + 550ms, ports));
    EXPECT_FALSE(next_reconnect_in(monitors, kChange + 400ms, std::nullopt));
}

TEST(NextIdleMonitor, BusyOrChangedMonitorsAreLeftAlone) {
    // COM4 is listed so that the reconfigured case fails on its mismatch with the COM3 of the last
    // capture, not on a missing port.
    const std::vector<std::string> ports = {"COM3", "com4"};
    std::vector<void (*)(IdleMonitorView&)> changes = {
        [](IdleMonitorView& m) { m.capture_requested = true; },
        [](IdleMonitorView& m) { m.has_capture_handle = true; },
        [](IdleMonitorView& m) { m.pending_file_work = true; },
        [](IdleMonitorView& m) { m.autosave_finishing = true; },
        [](IdleMonitorView& m) { m.retained_history_limited = true; },
        [](IdleMonitorView& m) { m.has_autosave_failure_notice = true; },
        [](IdleMonitorView& m) { m.reconnect_port.reset(); },
        [](IdleMonitorView& m) { m.port_name = "COM4"; },  // reconfigured
        [](IdleMonitorView& m) { m.reconnect_port = m.port_name = "COM5"; },  // not listed
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        IdleMonitorView m = idle_on(1, "COM3");
        changes[i](m);
        EXPECT_TRUE(all_yielded({m}, kChange + 1s, ports).empty()) << "change " << i;
        // Unchanged, this monitor would report a wait of 400 ms, so an empty result comes from the
        // change alone.
        EXPECT_FALSE(next_reconnect_in(std::vector{m}, kChange + 100ms, ports)) << "change " << i;
    }
}

TEST(NextIdleMonitor, PortsCompareAsOnePortIgnoringAsciiCase) {
    // The scan lists com4; the monitor's last capture and its setting name COM4.
    IdleMonitorView m = idle_on(1, "COM3");
    m.reconnect_port = m.port_name = "COM4";
    EXPECT_EQ(all_yielded({m}, kChange + 1s, std::vector<std::string>{"com4"}),
              (std::vector<std::uint64_t>{1}));
    m.port_name = "com4";
    EXPECT_EQ(all_yielded({m}, kChange + 1s, std::vector<std::string>{"COM4"}),
              (std::vector<std::uint64_t>{1}));
}

}  // namespace
}  // namespace morvel
