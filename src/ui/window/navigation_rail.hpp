// The monitor rail of the left panel: the device connection section of the active monitor
// above four navigation items ("Library", "Projects", "Settings", "Support"), and the
// navigation item widget that the rail and the workspace sidebar share.
#pragma once

#include <functional>
#include <vector>

#include <imgui.h>

#include "app/session/command_destination.hpp"
#include "app/session/session_action.hpp"
#include "domain/journal/journal_status.hpp"
#include "ui/widgets/icons.hpp"

namespace morvel::ui {

// The rail is compact when the screen (not the panel) is shorter than 520 points.
bool rail_is_compact(float screen_height);

struct RailGeometry {
    float item_height;     // 38, or 28 when compact
    float bottom_space;    // below "Support": 12, or 4
    float separator_pad;   // above and below the separator's 6 points: 10, or 0
    float reserve;         // kept for the items at the bottom of the panel: 222, or 148
    friend bool operator==(const RailGeometry&, const RailGeometry&) = default;
};
RailGeometry rail_geometry(bool compact);

// The height the connection section gets: the panel's available height minus the reserve,
// never below 0.
float connect_section_height(float available_height, bool compact);

struct RailItemResponse {
    bool clicked = false;
    bool hovered = false;
    bool focused = false;
    ImVec2 min;
    ImVec2 max;
};

// One navigation item: a row of the full available width, 38 points high (28 when compact),
// its icon 12 points in and its label, in Inter Medium 14, 34 points in.
RailItemResponse show_rail_item(IconKind icon, const char* label);

// What the rail's "Library" popup acts on: the active monitor's journal and destination.
struct RailLibrary {
    SharedJournalStatus journal;
    const CommandDestination* destination = nullptr;  // none: the popup holds no entries
};

// The four items, drawn from the bottom of the current area upwards: "Support", "Settings",
// the separator, "Projects", "Library".
void show_navigation_rail_items(bool compact, const RailLibrary& library,
                                std::vector<SessionAction>& actions);

// The monitor rail: the connection section (given the area the rail leaves it) above the items.
void show_left_navigation_rail(const std::function<void(ImVec2 size)>& connect_section,
                               const RailLibrary& library, std::vector<SessionAction>& actions);

}  // namespace morvel::ui
