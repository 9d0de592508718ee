// The device monitor panel: the status column that ends the left rail's connect section for
// the displayed monitor. Top to bottom: the autosave row, the autosave status, the raw
// capture section (only for a monitor with a journal, from one snapshot per frame), the
// recovered-capture and session-source chips, the status notice (unless the raw capture
// section took it) and the refusal notice. It only reads the monitor, appends actions and
// records that it drew the refusal notice.
#pragma once

#include <cstdint>
#include <vector>

#include "app/session/command_destination.hpp"
#include "app/session/monitors/monitor_session.hpp"
#include "app/session/notice_waits.hpp"
#include "app/session/session_action.hpp"

namespace morvel::ui {

// The chips of the panel. Each chip of each monitor has its own salt, so every monitor keeps
// its own open and held-back state per chip.
enum class DevicePanelChip : std::uint8_t {
    AutosaveNotice,
    AutosaveQueue,
    AutosaveLog,
    RawCapture,
    RecoveredCapture,
    SessionSource,
    StatusNotice,
    RefusalNotice,
};

std::uint64_t device_panel_chip_salt(std::uint64_t monitor_id, DevicePanelChip chip);

// The chip title of a recovered capture: its label, else "Review recovered capture".
const char* recovered_capture_chip_title(const MonitorSession& monitor);

// Adds the monitor's id to `notices_drawn` when it draws the monitor's refusal notice.
void show_device_monitor_panel(const MonitorSession& monitor,
                               const CommandDestination& destination,
                               std::vector<SessionAction>& actions,
                               SessionNoticesDrawn* notices_drawn = nullptr);

}  // namespace morvel::ui
