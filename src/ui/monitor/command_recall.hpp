// Command recall: the upper row of the command bar. "HISTORY:", a scrolling strip of chips
// (the device shortcuts of the monitor's device profile, then its recent commands, newest
// first) and the destination text. A click on a chip copies its command into the monitor's
// entry text; recall never sends.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/preferences/device_profiles/device_profile.hpp"
#include "app/preferences/preferences_store.hpp"
#include "app/session/command_destination.hpp"
#include "app/session/monitors/monitor_session.hpp"

namespace morvel::ui {

// The most recent-command chips the strip shows.
inline constexpr std::size_t kRecentChipLimit = 8;

// One chip of the strip, in strip order.
struct RecallChip {
    enum class Kind { DeviceShortcut, Recent };
    Kind kind = Kind::Recent;
    std::string command;
    std::string name;               // a shortcut's name; empty for a recent command
    bool separator_before = false;  // the first recent chip after shortcuts
    friend bool operator==(const RecallChip&, const RecallChip&) = default;
};

// The shortcuts in order, then at most eight recent commands (given oldest first), newest
// first; with shortcuts, a recent command byte-equal to a shortcut's command is left out.
std::vector<RecallChip> recall_chips(const std::vector<DeviceCommand>& shortcuts,
                                     const std::vector<std::string>& recent_commands);

// The widths of the chip strip and the destination text out of the width W left after the
// label: destination clamp(W × 0.30, 82, 340) with shortcuts, clamp(W × 0.48, 82, 340)
// without; strip max(W − destination − spacing, 40).
struct RecallRowWidths {
    float chips = 40;
    float destination = 82;
    friend bool operator==(const RecallRowWidths&, const RecallRowWidths&) = default;
};
RecallRowWidths recall_row_widths(float available, bool has_shortcuts, float item_spacing);

// "No history" in a strip narrower than 110 points, else "No command history".
const char* empty_history_label(float chip_strip_width);

inline constexpr char kDeviceShortcutHint[] = "Device shortcut · Recall into this monitor";
inline constexpr char kRecentCommandHint[] = "Recent command · Recall into this monitor";

// The device shortcuts of a device profile: its most used commands as the preferences store
// ranks them, at most three. None without a profile or for a profile the store does not know.
std::vector<DeviceCommand> collect_indexed_items_for_name(
    const PreferencesStoreState& store, const std::optional<std::string>& profile_id);

// The row, in an area of the full available width and 32 points.
void show_command_recall_row(const std::vector<DeviceCommand>& shortcuts, MonitorSession& monitor,
                             const CommandDestination& destination);

}  // namespace morvel::ui
