// CommandDestination: for one monitor, where a typed command would go and which monitor
// operations are possible now. Computed once per frame for the displayed monitor and read by
// the command bar, the workspace, the menus and the title bar; a pure function of the
// monitor set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/session/monitors/monitor_set.hpp"

namespace morvel {

struct CommandDestination {
    bool sendable = false;  // a command can be sent now
    std::uint64_t monitor_id = 0;
    // The connection a command goes to; meaningful only when sendable. A SendCommand names it.
    std::optional<std::uint64_t> connection_id;
    std::string title;
    std::string text;  // shown beside the command bar and in the title bar
    bool can_connect = false;
    // Why the monitor's port cannot be connected now, when something else claims it: USB
    // auto-detect opening it, or another monitor's capture holding it.
    std::optional<SessionRefusal> port_claim;
    bool accepts_input = false;  // neither the window nor the monitor is closing
    bool can_save_session = false;
    bool can_open_into = false;  // a session open or raw recovery into this monitor
    bool can_export_filtered = false;
    bool can_clear = false;

    friend bool operator==(const CommandDestination&, const CommandDestination&) = default;
};

// A finished capture whose records are still being taken: no longer connected, its capture
// not yet ended.
bool capture_draining(const MonitorSession& monitor);

// Nothing when no monitor has the id.
std::optional<CommandDestination> describe_command_destination(const SessionManager& manager,
                                                               std::uint64_t monitor_id);

// The active monitor with where its commands go; nothing without an active monitor.
struct ActiveMonitorDestination {
    MonitorSession* monitor = nullptr;
    CommandDestination destination;
};
std::optional<ActiveMonitorDestination> active_monitor_destination(SessionManager& manager);

}  // namespace morvel
