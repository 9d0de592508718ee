// The program's own caption: a 24-point top panel that moves the window when dragged,
// maximizes or restores it on a double click, and holds the navigation bar (sidebar toggle,
// Back, Forward, the menu bar) and the window controls at its right edge.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/shell/workspace_navigation.hpp"
#include "ui/window/window_commands.hpp"

namespace morvel::ui {

inline constexpr float kTitleBarHeight = 24.0f;

struct TitleBarInputs {
    WorkspaceNavigation* navigation = nullptr;
    NavigationContext context;
    std::optional<WorkspaceView> current_view;  // recorded before drawing
    bool maximized = false;                     // the window system's state; absent = false
    // Draws the menu bar between the navigation buttons and the window controls; empty while
    // no monitor is active.
    std::function<void()> menu_bar;
};

struct TitleBarOutcome {
    WindowCommands window;
    bool close_clicked = false;                     // the exit flow decides what happens
    std::optional<std::size_t> move_to;             // a history entry to move to
};

// Draws the title bar as the window's first panel.
TitleBarOutcome show_title_bar(TitleBarInputs& in);

// The keyboard shortcuts of the navigation bar, taken only while no text field has focus.
struct NavigationShortcuts {
    bool toggle_sidebar = false;  // Ctrl+B
    bool back = false;            // Alt+Left
    bool forward = false;         // Alt+Right
};
NavigationShortcuts read_navigation_shortcuts();

}  // namespace morvel::ui
