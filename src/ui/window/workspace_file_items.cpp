/*
 * Builds the session-file entries from a journal snapshot and the destination's permissions, then
 * draws them as menu items. Building makes no ImGui call, so labels, enabled flags and hover texts
 * can be worked out without a menu being open. Drawing takes one snapshot for the whole list, and
 * a click only appends a file picker request carrying the monitor's id.
 */
#include "ui/window/workspace_file_items.hpp"

#include <imgui.h>

#include "ui/theme/theme.hpp"
#include "ui/window/menu_bar.hpp"

namespace morvel::ui {

namespace {

// All three conditions must hold: 512 pending bytes without a failure text give false, and so does
// a failure while a save is running.
bool journal_left_raw_bytes(const JournalSnapshot& journal) {
    return journal.failure_text.has_value() && journal.pending_raw_bytes > 0 &&
           !journal.save_running;
}

}  // namespace

std::vector<WorkspaceFileItem> workspace_file_items(const std::optional<JournalSnapshot>& journal,
                                                    const CommandDestination& d) {
    std::vector<WorkspaceFileItem> items;
    items.push_back(
        {"Open Session…", FileOperation::OpenSession, d.can_open_into,
         d.can_open_into ? "Validate and reopen a saved Morvel session into " + d.title
                         : "Disconnect and finish capture, then save and clear retained history "
                           "before opening another session."});
    items.push_back({"Recover raw capture…", FileOperation::RecoverRawCapture, d.can_open_into,
                     d.can_open_into
                         ? "Recover a read-only raw-journal prefix into " + d.title +
                               "; the original file stays unchanged"
                         : "Disconnect and finish capture, then save and clear retained history "
                           "before recovering another capture."});
    // With no snapshot, or nothing left over, the entry is left out rather than disabled, so the
    // list has three items instead of four.
    if (journal && journal_left_raw_bytes(*journal)) {
        // Shown disabled when the destination accepts no input; its hover text is then empty,
        // which the drawing loop takes as no tooltip.
        items.push_back({"Save pending raw bytes…", FileOperation::SavePendingRawBytes,
                         d.accepts_input,
                         d.accepts_input ? "Save raw bytes retained after a journal failure; this "
                                           "is a binary fragment, not a complete recording"
                                         : ""});
    }
    items.push_back({"Save Session…", FileOperation::SaveSession, d.can_save_session,
                     d.can_save_session
                         ? "Save all currently retained records; queued records are outside this "
                           "snapshot."
                         : "Stop capture and wait for other session file operations to finish."});
    return items;
}

bool show_workspace_file_items(const SharedJournalStatus& journal, const CommandDestination& d,
                               std::vector<SessionAction>& actions) {
    std::optional<JournalSnapshot> snapshot;
    // A null status leaves the snapshot empty, and the remaining entries are still drawn.
    if (journal)
        snapshot = snapshot_journal_status(*journal);
    bool recorded = false;
    for (const WorkspaceFileItem& item : workspace_file_items(snapshot, d)) {
        // The label is a string_view, which promises no terminating zero; the temporary string
        // supplies one and lives until the call returns.
        const bool clicked = closing_menu_item(std::string(item.label).c_str(), item.enabled);
        // Asks about the item submitted last, so it has to follow the menu entry directly. The
        // flag lets a disabled entry still explain what must be done first.
        if (!item.hover.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            show_tooltip(item.hover);
        if (clicked) {  // the entry has closed its menu
            actions.push_back(
                session_action::OpenFilePicker{item.operation, std::nullopt, d.monitor_id});
            recorded = true;
        }
    }
    return recorded;
}

}  // namespace morvel::ui
