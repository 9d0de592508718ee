// The "Monitor options" submenu of the "View" menu: the monitor's title, then the command and
// log-file options of a local monitor, disabled as a group unless the monitor is ready.
#pragma once

#include <vector>

#include "app/session/command_destination.hpp"
#include "app/session/monitors/monitor_session.hpp"
#include "app/session/session_action.hpp"

namespace morvel::ui {

inline constexpr float kMonitorOptionsWidth = 208.0f;

// The items: "Clear command after accepted send" (the monitor's own flag), "LOG FILES", the
// file limit row and "Choose save location" (which records the log file picker and leaves
// the submenu open).
void show_monitor_options_items(MonitorSession& monitor, std::vector<SessionAction>& actions);

// The submenu's body, 208 points wide: the title, then the items in a scope of their own.
void show_monitor_options_menu(const CommandDestination& destination, MonitorSession& monitor,
                               std::vector<SessionAction>& actions);

}  // namespace morvel::ui
