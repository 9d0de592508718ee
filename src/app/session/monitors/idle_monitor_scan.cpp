#include "app/session/monitors/idle_monitor_scan.hpp"

#include <algorithm>

#include "platform/port_identity.hpp"

namespace morvel {
namespace {

bool ready_to_reconnect(const IdleMonitorView& m, std::chrono::steady_clock::time_point now,
                        const std::vector<std::string>& port_names) {
    if (m.capture_requested || m.has_capture_handle) {
        return false;
    }
    if (m.pending_file_work || m.autosave_finishing || m.retained_history_limited ||
        m.has_autosave_failure_notice) {
        return false;
    }
    const auto elapsed =
        now < m.last_connection_change
            ? std::chrono::nanoseconds(0)
            : std::chrono::duration_cast<std::chrono::nanoseconds>(now - m.last_connection_change);
    if (elapsed < kReconnectSettleTime) {
        return false;
    }
    return m.reconnect_port && platform::same_port(*m.reconnect_port, m.port_name) &&
           std::any_of(port_names.begin(), port_names.end(), [&](const std::string& listed) {
               return platform::same_port(listed, *m.reconnect_port);
           });
}

}  // namespace

std::optional<std::uint64_t> next_idle_monitor(
    std::size_t& cursor, std::span<const IdleMonitorView> monitors,
    std::chrono::steady_clock::time_point now,
    const std::optional<std::vector<std::string>>& port_names) {
    if (!port_names) {
        cursor = monitors.size();
        return std::nullopt;
    }
    while (cursor < monitors.size()) {
        const IdleMonitorView& m = monitors[cursor++];
        if (ready_to_reconnect(m, now, *port_names)) {
            return m.id;
        }
    }
    return std::nullopt;
}

}  // namespace morvel
