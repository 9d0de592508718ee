// The monitor toolbar at the right end of the search bar, laid out right to left: "Copy all
// retained logs", "Clear retained logs", "Follow incoming logs", "Export filtered text", and
// left of them the rate and line-count label when there is room for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/session/command_destination.hpp"
#include "app/session/monitors/monitor_session.hpp"
#include "app/session/session_action.hpp"
#include "app/shell/frame_state.hpp"

namespace morvel::ui {

inline constexpr char kUpdatingSearchResults[] = "Updating search results…";
inline constexpr char kRateLabelHover[] = "Retained record count; search updates in the background";
inline constexpr float kToolbarButtonSize = 28.0f;
// The label is shown only while the toolbar has more room than this.
inline constexpr float kRateLabelMinRoom = 150.0f;

// The label left of the buttons, or nothing: "{}/s · {} lines", or "Updating search results…"
// while a search updates; absent without room or without records.
std::optional<std::string> toolbar_rate_label(float room, bool search_updating,
                                              float lines_per_second, std::uint64_t records);

// The follow button: toggles following; switching it on asks for a scroll to the newest record
// for two frames, switching it off cancels that.
void toggle_follow_incoming(bool& follow_incoming, std::uint8_t& scroll_to_newest_frames);

struct MonitorToolbarInputs {
    MonitorSession* monitor = nullptr;
    const CommandDestination* destination = nullptr;
    bool search_updating = false;
    std::vector<SessionAction>* actions = nullptr;
    WindowRequests* window = nullptr;  // the clipboard
    float row_top = 0;                 // the row the toolbar is centred in (screen y)
    float row_height = 0;
};

// Draws the toolbar from the right edge of the available width back to the cursor.
void show_monitor_toolbar(const MonitorToolbarInputs& in);

}  // namespace morvel::ui
