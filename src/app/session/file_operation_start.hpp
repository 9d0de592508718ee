// The two steps of a monitor's file work. open_file_picker checks that the operation is
// possible now and asks for the native file dialog in the window's one slot;
// start_session_file_operation, once the dialog has given a path, checks the monitor again
// and starts the work: a worker thread, a save job, an autosave command, or a new autosave
// path. The results come back through the monitor's reply channels.
//
// GUI thread only; nothing here waits for a worker.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "app/session/files/file_dialog_request.hpp"
#include "app/session/files/file_operation.hpp"
#include "app/session/files/session_save_worker.hpp"
#include "app/session/monitors/autosave_control.hpp"
#include "app/session/monitors/monitor_set.hpp"
#include "app/session/session_action.hpp"

namespace morvel {

// The dialog that a file operation opens.
FileDialogKind file_dialog_kind_of(FileOperation operation);

// The file operation that a dialog's answer carries out; nothing for the kinds that other
// requesters own.
std::optional<FileOperation> file_operation_of(FileDialogKind kind);

// The optional close decision of a picker request, as the dialog request keeps it, and back.
FileDialogContext file_dialog_context(std::optional<std::uint64_t> close_generation);
std::optional<std::uint64_t> close_generation_of(const FileDialogContext& context);

// The filter of a text export: the monitor's level toggles and its search query (as
// search_query_of gives it); while the text filter is active (text_filter_active) and the query
// is not empty, keep the matching records (1) or, with Exclude, drop them (2), as the search
// results pane lists them.
TextExportFilter text_export_filter_of(const MonitorSession& monitor);

// Lends the monitor's retained records to a new save or export job on its own thread; the
// monitor keeps the job's reply channel as its file work. When the thread cannot start, the
// records come back at once and the notice says why.
void start_session_save(MonitorSession& monitor, std::filesystem::path target,
                        SessionSaveMode mode);

// Whether the monitor could ask for the operation's dialog now (its capture, close, autosave
// and journal states allow it); false for a monitor that is gone.
bool file_operation_available(const SessionManager& manager, std::uint64_t monitor_id,
                              FileOperation operation,
                              std::optional<std::uint64_t> close_generation);

// Carries out OpenFilePicker. Never refuses: what stops it is written as the monitor set's
// notice, which lasts while the operation stays unavailable or the open dialog stays open.
void open_file_picker(SessionManager& manager, FileDialogSlot& slot,
                      const session_action::OpenFilePicker& action);

// Carries out FilePicked; the path is dropped when nothing is started.
std::optional<SessionRefusal> start_session_file_operation(
    SessionManager& manager, std::uint64_t monitor_id, FileOperation operation,
    std::optional<std::uint64_t> close_generation, std::filesystem::path path,
    const AutosaveSystem& autosave = {});

}  // namespace morvel
