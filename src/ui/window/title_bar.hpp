// The program's own caption: a 24-point top panel that moves the window when dragged,
// maximizes or restores it on a double click, and holds the navigation bar (sidebar toggle,
// Back, Forward, the menu bar) and the window controls at its right edge.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/collaboration/publishing/upload_status.hpp"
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
    // The upload status line of this frame and the upload queue window's open flag, which the
    // upload queue button toggles; the button is drawn only when both are given.
    const UploadStatus* upload = nullptr;
    bool* upload_queue_open = nullptr;
    // The "Review invitation" button is shown left of the upload queue button.
    bool review_invitation = false;
};

struct TitleBarOutcome {
    WindowCommands window;
    bool close_clicked = false;                     // the exit flow decides what happens
    std::optional<std::size_t> move_to;             // a history entry to move to
    bool review_invitation_clicked = false;
};

// The upload queue button's badge, first rule that applies: a queue request needs attention
// "!", uploads needing attention "!N", work in progress "↑", checking saved uploads "…",
// saved uploads "M"; else none. `alert` paints the icon and badge in the attention colour.
struct UploadQueueBadge {
    std::optional<std::string> text;
    bool alert = false;
};
UploadQueueBadge upload_queue_badge(const UploadStatus& status);

// The upload queue button's hover text.
std::string upload_queue_hover_text(const UploadStatus& status);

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
