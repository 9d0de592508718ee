// The menu bar of the title bar's navigation row, shown while a monitor is active: "File",
// "Edit", "View" and "Help", acting on that monitor. Menus record their effects (session
// actions, the clipboard text, the monitor's view flags) and never do file work themselves.
// Also the bodies that the rail's popups, the account menus and the Software updates window
// reuse.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/collaboration/collaboration_command.hpp"
#include "app/session/command_destination.hpp"
#include "app/session/monitors/monitor_copy_text.hpp"
#include "app/session/monitors/monitor_session.hpp"
#include "app/session/session_action.hpp"
#include "ui/widgets/small_widgets.hpp"

namespace morvel::ui {

struct MenuBarInputs {
    MonitorSession* monitor = nullptr;
    CommandDestination destination;
    std::vector<SessionAction>* actions = nullptr;
    // Rows the menus copied, for the frame to put on the clipboard.
    std::optional<RowsToCopy>* copy_rows = nullptr;
};

struct MenuBarOutcome {
    // The filter changed (the results panel closed or a level was toggled): the monitor's
    // background search is to be submitted again, once.
    bool resubmit_search = false;
};

// Whether the session-file group of "File" takes input: the monitor is ready and no file work
// of its own is running. "Edit" is enabled while no file work runs.
bool file_menu_group_enabled(const CommandDestination& destination, bool file_work_running);

// The four menus, laid out along the current row.
MenuBarOutcome show_menu_bar(MenuBarInputs& in);

void show_file_menu(MenuBarInputs& in);
void show_edit_menu(MenuBarInputs& in);
MenuBarOutcome show_view_menu(MenuBarInputs& in);
void show_help_menu(std::vector<SessionAction>& actions);

// "Export filtered text…" and, unless `export_only`, a separator and "Clear retained logs".
// True when an entry recorded an action.
bool show_clear_export_items(const CommandDestination& destination,
                             std::vector<SessionAction>& actions, bool export_only);
// "Copy selected / filtered logs" and "Copy all retained logs".
void show_copy_items(const MonitorSession& monitor, std::optional<RowsToCopy>& copy_rows);

// The body of the rail's "Support" popup.
void show_about_text();
// The body of the rail's "Library" popup: the workspace file items and "Export filtered
// text…". True when an entry recorded an action (the popup then closes).
bool show_library_popup_body(const SharedJournalStatus& journal,
                             const CommandDestination& destination,
                             std::vector<SessionAction>& actions);

struct AccountMenuItemsInputs {
    CollaborationCommands* commands = nullptr;
    bool enabled = true;
    // The identity settings have an account linking address and the button allows linking.
    bool linking_offered = false;
};
// The account options entries, 150 points wide: "Link Google account" (when offered),
// "Server & Sign-In…", "Connection settings" and "Sign out", which queue their commands.
// True when "Link Google account" was clicked; the caller opens the linking address.
bool show_account_menu_items(const AccountMenuItemsInputs& in);

// "Software updates" at 16 points in Inter Medium and a right-aligned "Close" that clears
// `open`.
void show_update_window_title_row(bool& open);

}  // namespace morvel::ui
