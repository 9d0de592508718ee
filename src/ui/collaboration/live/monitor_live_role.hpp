// The live-sharing button at the end of the monitor row: the role the frame gives the active
// monitor, the button each role shows and the session action its click records.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/session/session_action.hpp"

namespace morvel {
struct AppState;
}

namespace morvel::ui {

// The accepted live stream that a monitor tab shows: the tab's monitor and view, and whether
// the tab is loading (a read of the view runs or is due). None while no stream is open in a
// tab.
struct WatchedStreamTab {
    std::uint64_t monitor_id = 0;
    std::uint64_t view_id = 0;
    bool loading = false;
};
std::optional<WatchedStreamTab> watched_stream_tab(const AppState& app);

struct MonitorLiveRole {
    enum class Kind : std::uint8_t { None, CanShare, Sharing, Watching };
    Kind kind = Kind::None;
    std::uint64_t value = 0;  // a monitor id, or the watched stream's view serial
    friend bool operator==(const MonitorLiveRole&, const MonitorLiveRole&) = default;
};

struct MonitorLiveRoleFacts {
    bool utility_view_in_front = false;  // the settings or the profile view
    // The view serial when the active monitor's tab shows an accepted live stream.
    std::optional<std::uint64_t> watched_view;
    std::optional<std::uint64_t> shared_monitor;  // while a share is active
    std::optional<std::uint64_t> active_monitor;
};

// Watching, else Sharing, else CanShare, else None; only Sharing or None while a utility
// view is in front.
MonitorLiveRole monitor_live_role(const MonitorLiveRoleFacts& facts);

struct LiveRoleButton {
    std::string_view text;  // literals, so .data() ends with a NUL
    std::string_view tooltip;
    bool enabled = false;
    friend bool operator==(const LiveRoleButton&, const LiveRoleButton&) = default;
};
// None for the None role; disabled while an install-and-close is pending.
std::optional<LiveRoleButton> live_role_button(const MonitorLiveRole& role, bool closing);

// The strip keeps room for the button for every role but None.
bool live_sharing_offered(const MonitorLiveRole& role);

// OpenLiveSharing for CanShare and Sharing, CloseLiveStream for Watching; none for None.
std::optional<SessionAction> live_role_action(const MonitorLiveRole& role);

// Draws the role's button in the accent colour at the given height, with its tooltip; the
// click appends the role's action.
void show_live_role_button(const MonitorLiveRole& role, bool closing, float height,
                           std::vector<SessionAction>& actions);

}  // namespace morvel::ui
