// The workspace sidebar of the left panel: the product name (its first letter in a narrow
// window), the workspace list, "Settings" and the "Account" menu.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/collaboration/collaboration_command.hpp"
#include "app/collaboration/collaboration_view_state.hpp"
#include "app/session/monitors/monitor_session.hpp"
#include "app/session/session_action.hpp"

namespace morvel::ui {

struct ConnectionFacts;

// Below this window width (points) the sidebar is narrow.
inline constexpr float kNarrowWindowWidth = 900.0f;

// What the account menu button hands to its menu. Without the account facts and the view
// state the menu holds the account options entries alone.
struct AccountMenuInputs {
    const ConnectionFacts* facts = nullptr;
    CollaborationViewState* view = nullptr;
    CollaborationCommands* commands = nullptr;
    bool closing = false;  // the window is closing: the entries are disabled
};

struct SidebarInputs {
    bool narrow = false;  // the window is narrower than 900 points
    // Draws the workspace list into the area it is given (a vertical scroll area).
    std::function<void(ImVec2 size)> workspace_list;
    std::vector<SessionAction>* actions = nullptr;
    AccountMenuInputs account;
};

// The height the workspace list gets: the available height minus 94 points, never below 0.
float workspace_list_height(float available_height);

// Whether the account menu button shows only the profile icon (under 80 points of width).
bool account_button_is_icon_only(float available_width);

void show_header_account_area(const SidebarInputs& in);

// A section caption of the workspace list: Inter Medium 12 in RGB 125,125,125.
void caption_label(const char* text);

// One button per monitor, labelled with its title; a click records showing that monitor and
// closes the enclosing popup menu, if any.
void open_monitor_menu_items(const std::vector<MonitorSession>& monitors,
                             std::vector<SessionAction>& actions);

// What the workspace list reads and appends to in one frame.
struct WorkspaceNavigationInputs {
    bool narrow = false;             // the window is narrower than 900 points
    bool showing_recording = false;  // a shared recording is shown, not the projects view
    const std::vector<MonitorSession>* monitors = nullptr;
    bool monitors_closing = false;  // the monitor set is closing
    // The project in view ("Projects" names it below itself), if any.
    std::optional<std::string> project_name;
    bool account_bound = false;  // an account is signed in: "Members & access" is offered
    // Administration work is in flight.
    bool administration_busy = false;
    // Where "Members & access" notes itself as the origin of its command, and from which its
    // refusal line is drawn under it.
    CollaborationViewState* view = nullptr;
    CollaborationCommands* commands = nullptr;
    std::vector<SessionAction>* actions = nullptr;
};

// Whether the left rail's refusal line no longer holds: it said that a collaboration request
// was still finishing, and no administration work is in flight any more.
bool rail_refusal_outdated(const CollaborationViewState& view, bool administration_busy);

// The workspace list: "Shared workspace" with "Projects", the project in view and "Members &
// access" (with the refusal of its command under it, while the window it opens is closed),
// then "Open monitors" and the monitors; in a narrow window the Projects button and the
// "Workspace" menu holding the monitors.
void show_workspace_navigation(const WorkspaceNavigationInputs& in);

// The sidebar's account menu button: "Account" (or the profile icon alone when narrow) with
// the Account menu; after "Account & Team" keyboard focus returns to the button.
void show_account_menu_button(const AccountMenuInputs& in);

}  // namespace morvel::ui
