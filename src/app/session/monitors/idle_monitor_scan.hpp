// The scan that finds idle monitors to reconnect: a monitor whose last capture's port has
// reappeared in the latest port scan, is still its configured port, and has been idle for at
// least half a second. Ports are compared with platform::same_port.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace morvel {

inline constexpr std::chrono::nanoseconds kReconnectSettleTime{500'000'000};

// What the scan reads of one monitor.
struct IdleMonitorView {
    std::uint64_t id = 0;
    bool capture_requested = false;
    bool has_capture_handle = false;
    bool pending_file_work = false;  // either slot of pending file work is set
    bool autosave_finishing = false;
    bool retained_history_limited = false;
    bool has_autosave_failure_notice = false;
    std::chrono::steady_clock::time_point last_connection_change;
    std::optional<std::string> reconnect_port;  // the port of its last capture
    std::string port_name;                      // its configured port
};

// The id of the next monitor, from `cursor` on, to reconnect; the cursor moves past it.
// `port_names` are those of the latest port scan, or nothing when that scan failed, in which
// case no monitor is yielded.
std::optional<std::uint64_t> next_idle_monitor(
    std::size_t& cursor, std::span<const IdleMonitorView> monitors,
    std::chrono::steady_clock::time_point now,
    const std::optional<std::vector<std::string>>& port_names);

// How long until the first monitor that waits only for its half second since the last
// connection change falls due; nothing when none waits for that alone.
std::optional<std::chrono::nanoseconds> next_reconnect_in(
    std::span<const IdleMonitorView> monitors, std::chrono::steady_clock::time_point now,
    const std::optional<std::vector<std::string>>& port_names);

}  // namespace morvel
