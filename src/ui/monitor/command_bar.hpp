// The command bar: the bottom panel under the displayed monitor. Its upper row recalls device
// shortcuts and recent commands (command_recall.hpp) and names the destination; its lower row
// holds the command entry, the line-ending picker and Send. The bar edits the monitor's entry
// text and line ending and records a SendCommand on Send or on Enter; the dispatcher writes the
// command, keeps the recent commands and decides what becomes of the entry text.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/preferences/command_ending.hpp"
#include "app/preferences/device_profiles/device_profile.hpp"
#include "app/session/command_destination.hpp"
#include "app/session/monitors/monitor_session.hpp"
#include "app/session/session_action.hpp"
#include "app/shell/app_state.hpp"

namespace morvel::ui {

// The widths of the command row for the width it has.
struct CommandRowGeometry {
    bool narrow = false;     // below 360 points
    float send_width = 96;   // 58 when narrow
    float entry_width = 70;  // what is left for the entry, at least 70
    friend bool operator==(const CommandRowGeometry&, const CommandRowGeometry&) = default;
};
CommandRowGeometry command_row_geometry(float available_width);

// "Enter command...", or "Command" in an entry narrower than 160 points.
const char* command_entry_hint(float entry_width);

// What the row lets the operator do with this destination.
struct CommandRowEnabled {
    bool entry = false;  // also the line-ending picker
    bool send = false;   // the Send button and Enter
    friend bool operator==(const CommandRowEnabled&, const CommandRowEnabled&) = default;
};
CommandRowEnabled command_row_enabled(const CommandDestination& destination);

// Enter sends when the entry lost the keyboard in this frame while an Enter press arrived, and
// the destination takes commands.
bool send_on_enter(bool entry_lost_focus, bool enter_pressed, bool sendable);

// The picker's choices in their order, and their names: "CRLF", "LF", "CR", "None".
inline constexpr std::array<CommandEnding, 4> kLineEndingChoices = {
    CommandEnding::CrLf, CommandEnding::Lf, CommandEnding::Cr, CommandEnding::None};
const char* line_ending_name(CommandEnding ending);

// "Choose command line ending for {}".
std::string line_ending_hover_text(std::string_view destination_title);
inline constexpr char kSendHoverText[] = "Send to the displayed session and connection";

// The send action for the monitor's entry text to the destination's connection.
session_action::SendCommand make_send_command(const MonitorSession& monitor,
                                              const CommandDestination& destination);

// The rectangles of the entry, the picker and the Send button as this frame drew them (empty
// until drawn).
struct CommandBarRects {
    ImVec2 entry_min, entry_max;
    ImVec2 picker_min, picker_max;
    ImVec2 send_min, send_max;
};

struct CommandBarInputs {
    MonitorSession* monitor = nullptr;  // the displayed monitor
    const CommandDestination* destination = nullptr;
    // The device shortcuts of the monitor's device profile, most used first.
    const std::vector<DeviceCommand>* shortcuts = nullptr;
    std::vector<SessionAction>* actions = nullptr;
};

// The panel body, drawn into the current window (the 116-point bottom panel).
CommandBarRects show_command_bar(const CommandBarInputs& in);

// The command bar of the displayed monitor, with the device shortcuts of its device profile;
// nothing when no monitor is displayed.
void show_displayed_command_bar(AppState& app);

// The lower row: entry, picker and Send, in the current layout.
void show_command_row(const CommandDestination& destination, MonitorSession& monitor,
                      CommandBarRects& rects, std::vector<SessionAction>& actions);

}  // namespace morvel::ui
