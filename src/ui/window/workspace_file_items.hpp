// The session-file entries of the active monitor: open a saved session, recover a raw capture,
// save the raw bytes a journal failure left, save the session. Drawn in the "File" menu and
// in the rail's "Library" popup; each records an OpenFilePicker for the monitor and leaves the
// file work to the dispatcher.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/session/command_destination.hpp"
#include "app/session/files/file_operation.hpp"
#include "app/session/session_action.hpp"
#include "domain/journal/journal_status.hpp"

namespace morvel::ui {

struct WorkspaceFileItem {
    std::string_view label;
    FileOperation operation = FileOperation::SaveSession;
    bool enabled = false;
    std::string hover;  // the enabled or the disabled hover text, as the item stands
    friend bool operator==(const WorkspaceFileItem&, const WorkspaceFileItem&) = default;
};

// The items in drawing order. "Save pending raw bytes…" is present only after a journal
// failure that left raw bytes behind and while no fragment save runs.
std::vector<WorkspaceFileItem> workspace_file_items(const std::optional<JournalSnapshot>& journal,
                                                    const CommandDestination& destination);

// Draws the items as menu entries; a click closes the open menu and records the picker
// request. True when an item recorded an action.
bool show_workspace_file_items(const SharedJournalStatus& journal,
                               const CommandDestination& destination,
                               std::vector<SessionAction>& actions);

}  // namespace morvel::ui
