// The utility tabs of the tab strip ("Settings" and "Account"), drawn after the monitor tabs
// while their view is open, and the close button that utility tabs and monitor tabs share.
// A tab records its open action when clicked and its close action when its close button is;
// a click on the close button never also selects the tab.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/session/session_action.hpp"
#include "ui/widgets/icons.hpp"

namespace morvel::ui {

enum class UtilityTab { Settings, Account };

const char* utility_tab_label(UtilityTab tab);  // "Settings", "Account"
IconKind utility_tab_icon(UtilityTab tab);      // Settings, Profile

inline constexpr float kUtilityTabWidth = 118.0f;
inline constexpr float kTabHeight = 36.0f;
inline constexpr float kTabCloseWidth = 28.0f;

// The action of a frame's clicks on a utility tab: the close action when its close button was
// clicked, else the open action when the tab was, else none.
std::optional<SessionAction> utility_tab_action(UtilityTab tab, bool tab_clicked,
                                                bool close_clicked);

// Whether the tab asks its scroll area to bring it into view: it is active and was not active
// in the previous frame, or nothing is remembered of it.
bool utility_tab_scrolls_into_view(std::optional<bool> was_active, bool active);

// "Close " and the tab's label.
std::string tab_close_hover_text(std::string_view label);

// One utility tab, 118 × 36 points, in the current horizontal layout. Draws nothing, and
// forgets what it remembered, while the tab is not open.
void show_utility_tabs(UtilityTab tab, bool open, bool active, std::vector<SessionAction>& actions);

// The close button over the rightmost 28 points of the tab [tab_min, tab_max], clipped to the
// window's clip rectangle, sensing clicks under `id`. Its icon shows when `show_icon`, or
// while the button is hovered or has the keyboard. True when clicked this frame.
bool show_tab_close_button(ImGuiID id, std::string_view label, ImVec2 tab_min, ImVec2 tab_max,
                           bool show_icon);

}  // namespace morvel::ui
