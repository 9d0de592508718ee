// Which panels the main window draws and how large they are: pure decisions of the frame,
// taken from the application state and the widths the window has left. Sizes and margins
// are in points.
#pragma once

#include <cstdint>

#include "app/shell/app_state.hpp"

namespace morvel {

// What fills the area below the tab strip, tested in this order.
enum class WindowView : std::uint8_t {
    ProfileView,        // the profile view is open and not covered
    PreferencesEditor,  // the preferences editor exists and is not covered
    MonitorWorkspace,   // the displayed monitor is a local monitor, projects not shown
    ProjectsWorkspace,  // every other case
};

struct WindowViewInputs {
    bool profile_view_open = false;
    bool profile_view_hidden = false;
    bool preferences_editor_present = false;
    bool settings_hidden = false;
    bool displayed_is_device_monitor = false;
    bool projects_view = false;
};

WindowView choose_window_view(const WindowViewInputs& in);

// The monitor shown in the workspace, or none.
const MonitorSession* displayed_monitor(const AppState& app);

// The view of the application state as it stands.
WindowView current_window_view(const AppState& app);

// A local monitor: the monitor workspace shows it with its device rail, whether its records
// came from its device, a reopened session or a recovered capture (those rows are read-only).
// A shared recording is shown by the collaboration workspace.
bool is_device_monitor(const MonitorSession& monitor);

struct PanelBox {
    float size = 0;      // width of a side panel, height of a top or bottom panel
    float margin_x = 0;  // inner margin left and right
    float margin_y = 0;  // inner margin top and bottom
    friend bool operator==(const PanelBox&, const PanelBox&) = default;
};

enum class LeftPanel : std::uint8_t {
    None,
    AccountArea,     // the header and account area beside the projects views
    NavigationRail,  // the monitor rail with the connect-device section
    AppHeader,       // the narrow header when the destination is not a device monitor
};

struct LeftPanelInputs {
    bool sidebar_hidden = false;
    bool displayed_is_device_monitor = false;
    bool projects_view = false;
    // The displayed monitor's command destination names a monitor, and that monitor is a
    // device monitor.
    bool destination_found = false;
    bool destination_is_device_monitor = false;
    // The displayed monitor's device profile selector is open.
    bool profile_selector_open = false;
    // The preferences editor or the profile view fills the area below the tab strip.
    bool editor_or_profile_showing = false;
    float window_width = 0;
    float available_width = 0;
};

struct LeftPanelChoice {
    LeftPanel panel = LeftPanel::None;
    PanelBox box;
    friend bool operator==(const LeftPanelChoice&, const LeftPanelChoice&) = default;
};

LeftPanelChoice choose_left_panel(const LeftPanelInputs& in);

// The device profile selector: a side panel when the width allows, else a floating area at
// the right edge.
struct ProfileSelectorPlacement {
    bool side_panel = false;
    float width = 0;
    float height = 0;  // of the floating area; 0 for the side panel
    float margin_x = 0;
    float margin_y = 0;
    friend bool operator==(const ProfileSelectorPlacement&,
                           const ProfileSelectorPlacement&) = default;
};

ProfileSelectorPlacement place_profile_selector(float available_width, float available_height);

// The fixed panels.
inline constexpr PanelBox kTitleBarPanel{24, 8, 8};
inline constexpr float kTabStripHeight = 44;

// The command bar: 116 high, inner margins 10 above and below and 28 at the sides, or 12 at the
// sides when less than 420 points are available.
PanelBox command_bar_panel(float available_width);

}  // namespace morvel
