/*
 * Decides which idle monitors may reconnect now, and how soon the next one will be ready. Both
 * public functions combine the same two tests, one for state and port and one for time since the
 * last connection change. next_idle_monitor yields monitors with no settle time left, and
 * next_reconnect_in looks only at those that still have some. Nothing is kept between calls except
 * the caller's cursor.
 */
#include "app/session/monitors/idle_monitor_scan.hpp"

#include <algorithm>

#include "platform/port_identity.hpp"

namespace morvel {
namespace {

// Everything but the time: idle, nothing pending, its last port still configured and listed.
bool waits_to_reconnect(const IdleMonitorView& m, const std::vector<std::string>& port_names) {
    if (m.capture_requested || m.has_capture_handle) {
        return false;
    }
    if (m.pending_file_work || m.autosave_finishing || m.retained_history_limited ||
        m.has_autosave_failure_notice) {
        return false;
    }
    // The empty check on reconnect_port comes first because both comparisons after it dereference
    // the optional.
    return m.reconnect_port && platform::same_port(*m.reconnect_port, m.port_name) &&
           std::any_of(port_names.begin(), port_names.end(), [&](const std::string& listed) {
               return platform::same_port(listed, *m.reconnect_port);
           });
}

// What is left of the settle time since the monitor's last connection change.
std::chrono::nanoseconds settle_left(const IdleMonitorView& m,
                                     std::chrono::steady_clock::time_point now) {
    // A change stamped later than now counts as zero elapsed, so the full wait applies instead of
    // a negative duration. With 200 ms elapsed, 300 ms are left; from 500 ms on, nothing is left.
    const auto elapsed =
        now < m.last_connection_change
            ? std::chrono::nanoseconds(0)
            : std::chrono::duration_cast<std::chrono::nanoseconds>(now - m.last_connection_change);
    return elapsed < kReconnectSettleTime ? kReconnectSettleTime - elapsed
                                          : std::chrono::nanoseconds(0);
}

}  // namespace

std::optional<std::uint64_t> next_idle_monitor(
    std::size_t& cursor, std::span<const IdleMonitorView> monitors,
    std::chrono::steady_clock::time_point now,
    const std::optional<std::vector<std::string>>& port_names) {
    if (!port_names) {
        // Moving the cursor to the end makes further calls with it find nothing, just as after a
        // full pass.
        cursor = monitors.size();
        return std::nullopt;
    }
    while (cursor < monitors.size()) {
        // The cursor advances before the tests, so rejected monitors are passed as well and a
        // repeated call cannot yield the same one twice.
        const IdleMonitorView& m = monitors[cursor++];
        if (settle_left(m, now) == std::chrono::nanoseconds(0) &&
            waits_to_reconnect(m, *port_names)) {
            return m.id;
        }
    }
    return std::nullopt;
}

std::optional<std::chrono::nanoseconds> next_reconnect_in(
    std::span<const IdleMonitorView> monitors, std::chrono::steady_clock::time_point now,
    const std::optional<std::vector<std::string>>& port_names) {
    std::optional<std::chrono::nanoseconds> soonest;
    if (!port_names)
        return soonest;
    for (const IdleMonitorView& m : monitors) {
        const std::chrono::nanoseconds left = settle_left(m, now);
        // Monitors with nothing left are skipped because they are due already. With 300 ms, 0 and
        // 120 ms left on otherwise ready monitors, the result is 120 ms.
        if (left > std::chrono::nanoseconds(0) && waits_to_reconnect(m, *port_names) &&
            (!soonest || left < *soonest))
            soonest = left;
    }
    return soonest;
}

}  // namespace morvel
