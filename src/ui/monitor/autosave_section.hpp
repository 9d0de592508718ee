// The autosave row at the top of the device monitor panel: the caption "Auto-Save Logs" and
// the monitor's autosave switch. The switch records the change as an action; the monitor
// itself is changed by the dispatcher, and the status below shows what is actually written.
#pragma once

#include <imgui.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/session/command_destination.hpp"
#include "app/session/session_action.hpp"

namespace morvel::ui {

inline constexpr float kAutosaveSwitchWidth = 32.0f;
inline constexpr float kAutosaveSwitchHeight = 20.0f;

struct AutosaveSwitchLook {
    ImU32 track = 0;
    ImU32 stroke = 0;
    float knob_x = 0;  // the knob's centre from the switch's left edge
};

AutosaveSwitchLook autosave_switch_look(bool on, bool hovered);

// The switch's hover: what it does, then on a line of its own the full path of the log that
// autosave writes, when the monitor has one.
std::string autosave_switch_hover(const std::optional<std::filesystem::path>& log_path);

// Draws the caption and the switch in one row; a click records SetAutosaveEnabled with the
// opposite of `autosave_enabled` for the destination's monitor. The switch is disabled while
// the destination accepts no input.
void show_device_sidebar_autosave_section(bool autosave_enabled,
                                          const std::optional<std::filesystem::path>& log_path,
                                          const CommandDestination& destination,
                                          std::vector<SessionAction>& actions);

}  // namespace morvel::ui
