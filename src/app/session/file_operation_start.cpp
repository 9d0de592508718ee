/*
 * Starts the file work of a monitor, from the picker to the worker. open_file_picker tests whether
 * the operation is possible and opens a dialog; start_session_file_operation takes a path and
 * hands it to the function for that operation. Those functions find the monitor again and repeat
 * their checks, because its state can change while a dialog is open. Saves, exports, opens and
 * recoveries occupy the monitor's single file_work, while raw fragment saves and recovery exports
 * run beside it. An empty result means the work was started or the log location was changed.
 */
#include "app/session/file_operation_start.hpp"

#include <utility>

#include "app/session/command_destination.hpp"
#include "app/session/file_operation_guards.hpp"
#include "app/session/files/raw_recovery_launcher.hpp"
#include "app/session/files/session_save_worker.hpp"
#include "app/session/monitors/session_open_worker.hpp"
#include "domain/journal/raw_fragment_save.hpp"
#include "domain/log/record_query.hpp"
#include "support/text_helpers.hpp"

namespace morvel {

namespace {

using K = SessionRefusalKind;
using Outcome = std::optional<SessionRefusal>;

// Also serves as a marker: save_pending_raw_bytes compares its failure text with this one to
// recognise a running save, so no other failure there may use the same words.
constexpr char kFragmentSaveRunningText[] = "A raw fragment save is already in progress.";

SessionRefusal rejected() {
    return SessionRefusal::of(K::Rejected);
}

SessionRefusal reject_with(MonitorSession& monitor, const char* text, const char* title,
                           std::optional<WaitedState> waits = std::nullopt) {
    monitor.notice = SessionNotice{text, title, true};
    if (waits) {
        monitor.notice->wait = NoticeWait::of(*waits, monitor.id);
    }
    return rejected();
}

// Both the id and the generation must match, so a decision made for one close request does not
// count for another request of the same monitor.
bool has_close_request(const SessionManager& manager, std::uint64_t monitor_id,
                       std::uint64_t generation) {
    for (const CloseRequest& r : manager.close_requests) {
        if (r.monitor_id == monitor_id && r.generation == generation)
            return true;
    }
    return false;
}

// Whether the monitor's close state lets an operation that may answer a close decision run.
bool close_condition_holds(const SessionManager& manager, const MonitorSession& monitor,
                           std::optional<std::uint64_t> close_generation) {
    // With a generation the operation answers a close decision, so that request must still stand
    // and the monitor must be blocked. Without one it is ordinary work, which needs an open
    // monitor and a window that is not closing.
    if (close_generation) {
        return has_close_request(manager, monitor.id, *close_generation) &&
               std::holds_alternative<MonitorBlocked>(monitor.close_state);
    }
    return !manager.window_closing && is_open(monitor.close_state);
}

// The snapshot may be out of date as soon as it is taken. It is enough for offering the operation;
// save_pending_raw_bytes decides again under the journal's lock.
bool pending_raw_bytes_saveable(const MonitorSession& monitor) {
    if (!monitor.journal_status)
        return false;
    const JournalSnapshot s = snapshot_journal_status(*monitor.journal_status);
    return s.failure_text.has_value() && s.pending_raw_bytes > 0 && !s.save_running;
}

bool operation_available(const SessionManager& manager, const MonitorSession& monitor,
                         const CommandDestination& d, FileOperation operation,
                         std::optional<std::uint64_t> close_generation) {
    switch (operation) {
        case FileOperation::SaveSession:
            return d.can_save_session;
        case FileOperation::OpenSession:
        case FileOperation::RecoverRawCapture:
            return d.can_open_into;
        case FileOperation::ExportFilteredText:
            return d.can_export_filtered;
        // A connected monitor passes too: the log location may change during a capture, as long as
        // no command or finalization is pending.
        case FileOperation::ChooseLogFile:
            return !manager.window_closing && is_open(monitor.close_state) &&
                   !monitor.pending_command && !monitor.autosave_finalize_pending;
        case FileOperation::SavePendingRawBytes:
            return close_condition_holds(manager, monitor, close_generation) &&
                   pending_raw_bytes_saveable(monitor);
        case FileOperation::ExportUnsavedPayloads:
            return close_condition_holds(manager, monitor, close_generation) &&
                   !monitor.unsaved_payloads.empty() && !monitor.autosave_export_pending;
    }
    // Reached only by a value outside the enumeration. Leaving out a default case lets compilers
    // warn when a new operation has no case here.
    return false;
}

// A worker that answers once: it becomes the monitor's file work with its progress notice, or
// the start failure is the monitor's notice.
template <class Started>
bool take_file_work(MonitorSession& monitor, Started started, std::filesystem::path path,
                    const char* failure_prefix, const char* failure_title,
                    const char* progress_text, const char* progress_title) {
    if (!started) {
        // The same text goes to the notice and to file_work_error, so it is copied into the first
        // and moved only into the second.
        std::string text = as_sentence(failure_prefix + started.error());
        monitor.notice = SessionNotice{text, failure_title, true};
        monitor.file_work_error = std::move(text);
        return false;
    }
    // Set only after a successful start, so a failed one leaves the earlier path and file work as
    // they were.
    monitor.file_operation_path = std::move(path);
    monitor.file_work = FileWork(std::move(started->answer));
    monitor.notice = SessionNotice{progress_text, progress_title, false};
    return true;
}

}  // namespace

TextExportFilter text_export_filter_of(const MonitorSession& monitor) {
    TextExportFilter filter;
    filter.query = search_query_of(monitor.search_text);
    filter.show_info = monitor.show_info;
    filter.show_warn = monitor.show_warn;
    filter.show_error = monitor.show_error;
    // An active filter with an empty query leaves text_mode at its default. Otherwise the mode is
    // 2 when the filter excludes and 1 when it does not.
    if (text_filter_active(monitor) && !filter.query.empty()) {
        filter.text_mode = monitor.filter_excludes ? 2 : 1;
    }
    return filter;
}

namespace {

// Both operations go through start_session_save, which takes the records out of the monitor, so
// the matching check has to pass before that call.
Outcome save_or_export(SessionManager& manager, std::uint64_t id, FileOperation operation,
                       std::filesystem::path path) {
    auto found = find_session_for_action(manager, id);
    if (!found)
        return found.error();
    MonitorSession& monitor = **found;
    if (operation == FileOperation::SaveSession) {
        if (!check_session_can_save(monitor))
            return rejected();
        // What the file says about the records beyond what the monitor keeps.
        SourceNotes notes = monitor.source_notes;
        if (monitor.rows_outside_memory > 0)
            notes.preview_omitted_rows = true;
        if (monitor.capture_drain)
            notes.saved_while_draining = true;
        start_session_save(monitor, std::move(path), SaveSession{notes});
    } else {
        if (!check_session_can_export_text(monitor))
            return rejected();
        start_session_save(monitor, std::move(path), ExportText{text_export_filter_of(monitor)});
    }
    // start_session_save returns nothing, so file_work tells whether it began. The checks above
    // refuse a monitor that already has file work, so what is found here is new.
    return monitor.file_work ? Outcome() : rejected();
}

Outcome open_session(SessionManager& manager, std::uint64_t id, std::filesystem::path path) {
    auto found = find_session_for_action(manager, id);
    if (!found)
        return found.error();
    MonitorSession& monitor = **found;
    if (!check_session_can_open_file(monitor))
        return rejected();
    // The path is passed to both arguments without a move. The order in which arguments are
    // evaluated is not fixed, so a move into one could leave the other with an empty path.
    const bool started =
        take_file_work(monitor, start_session_open_worker(path), path,
                       "Could not start session open: ", "Session open failed",
                       "Opening session… validating the complete file before restoring records.",
                       "Opening session");
    return started ? Outcome() : rejected();
}

Outcome recover_raw_capture(SessionManager& manager, std::uint64_t id, std::filesystem::path path) {
    auto found = find_session_for_action(manager, id);
    if (!found)
        return found.error();
    MonitorSession& monitor = **found;
    // Recovery has the same guard as an open, so it too needs a monitor without retained records,
    // capture link or other file work.
    if (!check_session_can_open_file(monitor))
        return rejected();
    const bool started = take_file_work(
        monitor, start_raw_recovery(path), path,
        "Could not start raw recovery: ", "Recovery failed",
        "Recovering raw capture… reading a validated prefix without modifying the source.",
        "Recovering capture");
    return started ? Outcome() : rejected();
}

Outcome save_pending_raw_bytes(SessionManager& manager, std::uint64_t id,
                               std::optional<std::uint64_t> close_generation,
                               std::filesystem::path path) {
    auto found = find_session_for_action(manager, id, close_generation);
    if (!found)
        return found.error();
    MonitorSession& monitor = **found;
    const char* title = "Raw export failed";
    if (!monitor.journal_status) {
        return reject_with(monitor, "No raw capture belongs to this session.", title);
    }
    SharedJournalStatus status = monitor.journal_status;
    // One lock from the check of a running save until the new save's handle is kept, so two
    // saves of the same bytes can never start.
    std::optional<std::string> failure =
        status->with_lock([&](JournalStatusFields& f) -> std::optional<std::string> {
            // The handle of a finished save may still be in the field. Only a valid, unfinished
            // one stands in the way; a finished one is replaced below.
            if (f.fragment_save_worker && f.fragment_save_worker->valid() &&
                !f.fragment_save_worker->is_finished()) {
                return std::string(kFragmentSaveRunningText);
            }
            // Both parts are needed: bytes that are pending without a recorded failure are not
            // saved here.
            if (!f.failure_text || f.pending_raw_bytes.empty()) {
                return std::string("There are no failed raw bytes to save.");
            }
            // The bytes are passed without a move, so the journal status still has them if the
            // thread cannot start or the save fails.
            RawFragmentSaveJob job{std::move(path), f.pending_raw_bytes, status};
            // The lambda is mutable because it moves the job on to the save, so it can do its work
            // only once.
            auto thread = spawn_worker(
                kRawFragmentSaveWorkerName,
                [job = std::move(job)]() mutable { save_raw_fragment(std::move(job)); });
            if (!thread) {
                return as_sentence("Could not start raw fragment save: " + thread.error());
            }
            // Recorded before the result is known, so the problem stands unless something later
            // replaces it. The lock is still held, so this cannot overwrite a result that the
            // worker reports under the same lock.
            f.fragment_save_problem = "Raw fragment save has not completed successfully.";
            f.fragment_save_worker = std::move(*thread);
            return std::nullopt;
        });
    if (failure) {
        // Compared before the text is moved into the notice. Only a running save is worth waiting
        // for, so the other failures get no wait.
        const bool running = *failure == kFragmentSaveRunningText;
        monitor.notice = SessionNotice{std::move(*failure), title, true};
        if (running) {
            monitor.notice->wait = NoticeWait::of(WaitedState::FragmentSave, monitor.id);
        }
        return rejected();
    }
    return std::nullopt;
}

Outcome export_unsaved_payloads(SessionManager& manager, std::uint64_t id,
                                std::optional<std::uint64_t> close_generation,
                                std::filesystem::path path, const AutosaveSystem& autosave) {
    auto found = find_session_for_action(manager, id, close_generation);
    if (!found)
        return found.error();
    MonitorSession& monitor = **found;
    // One refusal covers two cases: an export still pending, and no payloads to export.
    if (monitor.autosave_export_pending || monitor.unsaved_payloads.empty()) {
        return reject_with(monitor,
                           "Wait for recovery export to finish, or capture unsaved payloads "
                           "before exporting recovery.",
                           "Recovery export unavailable", WaitedState::RecoveryExportHeld);
    }
    // The payloads are not moved out of the monitor, so they are still there if the command is
    // refused or the export fails.
    if (!send_autosave_command(
            monitor, AutosaveExportUnsaved{std::move(path), monitor.unsaved_payloads}, autosave)) {
        return rejected();
    }
    // Set only once the command has been accepted. Set earlier, it would remain after a failed
    // send and block the next try.
    monitor.autosave_export_pending = true;
    return std::nullopt;
}

Outcome choose_log_file(SessionManager& manager, std::uint64_t id, std::filesystem::path path,
                        const AutosaveSystem& autosave) {
    auto found = find_session_for_action(manager, id);
    if (!found)
        return found.error();
    MonitorSession& monitor = **found;
    if (monitor.source_kind != MonitorSourceKind::LocalSerial)
        return rejected();
    if (monitor.pending_command || monitor.autosave_finalize_pending) {
        return reject_with(monitor,
                           "Wait for autosave to finish queued work before changing its location.",
                           "Autosave busy", WaitedState::AutosaveWork);
    }
    // The new location must be in the monitor before arming, which is given only the monitor and
    // the autosave system. The old path and number are set aside so that a failed start can
    // restore both.
    std::optional<std::filesystem::path> old_path = std::move(monitor.autosave_path);
    const std::uint32_t old_number = monitor.next_log_number;
    monitor.autosave_path = std::move(path);
    // Numbering starts again with the new location: a next number of 3 becomes 0, and returns to 3
    // if arming fails.
    monitor.next_log_number = 0;
    // With autosave switched off the choice is only stored, and that counts as success.
    if (monitor.autosave_enabled && !arm_session_autosave(monitor, autosave)) {
        monitor.autosave_path = std::move(old_path);
        monitor.next_log_number = old_number;
        return rejected();
    }
    return std::nullopt;
}

}  // namespace

// Lends the records to the worker through an owner that the monitor keeps as lent_history, so
// retained is empty while the save runs. The caller must have made sure that no file work is under
// way, because file_work and lent_history are overwritten without a test.
void start_session_save(MonitorSession& monitor, std::filesystem::path target,
                        SessionSaveMode mode) {
    auto owner = make_session_record_owner(std::move(monitor.retained));
    // A moved-from container may still hold something, so it is cleared to make sure that it is
    // empty.
    monitor.retained.clear();
    auto started = start_session_save_worker(std::move(target), std::move(mode), owner);
    if (!started) {
        // No worker has the records, so they go straight back to the monitor. Without this step a
        // failed start would lose them from the view.
        monitor.retained = take_saved_records(std::move(owner));
        std::string text = as_sentence("Could not start session save: " + started.error());
        monitor.notice = SessionNotice{text, "Session save failed", true};
        monitor.file_work_error = std::move(text);
        return;
    }
    monitor.lent_history = std::move(owner);
    monitor.file_work = FileWork(std::move(started->answer));
    monitor.notice = SessionNotice{
        "Saving retained records… capture ingestion waits until the file operation completes.",
        "Saving records", false};
}

// Must stay the reverse of file_operation_of, so that a dialog's answer leads back to the
// operation that opened it. ExportUnsavedPayloads, for example, becomes SaveRecoveryJson here and
// is turned back there.
FileDialogKind file_dialog_kind_of(FileOperation operation) {
    switch (operation) {
        case FileOperation::SaveSession:
            return FileDialogKind::SaveSession;
        case FileOperation::OpenSession:
            return FileDialogKind::OpenSession;
        case FileOperation::RecoverRawCapture:
            return FileDialogKind::OpenRawJournal;
        case FileOperation::SavePendingRawBytes:
            return FileDialogKind::SavePendingRawBytes;
        case FileOperation::ExportFilteredText:
            return FileDialogKind::ExportFilteredText;
        case FileOperation::ExportUnsavedPayloads:
            return FileDialogKind::SaveRecoveryJson;
        case FileOperation::ChooseLogFile:
            return FileDialogKind::ChooseLogFile;
    }
    // Reached only by a value outside the enumeration, since each operation returns above.
    return FileDialogKind::SaveSession;
}

std::optional<FileOperation> file_operation_of(FileDialogKind kind) {
    switch (kind) {
        case FileDialogKind::SaveSession:
            return FileOperation::SaveSession;
        case FileDialogKind::OpenSession:
            return FileOperation::OpenSession;
        case FileDialogKind::OpenRawJournal:
            return FileOperation::RecoverRawCapture;
        case FileDialogKind::SavePendingRawBytes:
            return FileOperation::SavePendingRawBytes;
        case FileDialogKind::ExportFilteredText:
            return FileOperation::ExportFilteredText;
        case FileDialogKind::SaveRecoveryJson:
            return FileOperation::ExportUnsavedPayloads;
        case FileDialogKind::ChooseLogFile:
            return FileOperation::ChooseLogFile;
        // A dialog kind that belongs to none of these operations gives nothing, so the caller has
        // to handle an empty result.
        default:
            return std::nullopt;
    }
}

FileDialogContext file_dialog_context(std::optional<std::uint64_t> close_generation) {
    // The optional becomes a flag and a number, which keeps generation 0 apart from no decision at
    // all.
    return close_generation ? FileDialogContext{1, *close_generation} : FileDialogContext{};
}

std::optional<std::uint64_t> close_generation_of(const FileDialogContext& context) {
    // The flag decides, not the number: {1, 0} gives generation 0, while a flag of 0 gives nothing
    // whatever the number is.
    if (context.close_decision_present == 0)
        return std::nullopt;
    return context.close_generation;
}

bool file_operation_available(const SessionManager& manager, std::uint64_t monitor_id,
                              FileOperation operation,
                              std::optional<std::uint64_t> close_generation) {
    // Two lookups of the same id: the description carries the ready-made permissions, and the
    // monitor has the journal, payload and close state that the description leaves out.
    const std::optional<CommandDestination> destination =
        describe_command_destination(manager, monitor_id);
    const MonitorSession* monitor = find_monitor(manager, monitor_id);
    return destination && monitor != nullptr &&
           operation_available(manager, *monitor, *destination, operation, close_generation);
}

void open_file_picker(SessionManager& manager, FileDialogSlot& slot,
                      const session_action::OpenFilePicker& action) {
    const std::optional<CommandDestination> destination =
        describe_command_destination(manager, action.monitor_id);
    MonitorSession* monitor = find_monitor(manager, action.monitor_id);
    if (!destination || monitor == nullptr) {
        // This notice goes to the manager, because there is no monitor left to carry it.
        manager.notice = SessionNotice{"The file picker's session no longer exists.",
                                       "Session unavailable", true};
        return;
    }
    // Asked before the dialog opens, so the operator does not pick a file for work that would be
    // refused at once.
    if (!operation_available(manager, *monitor, *destination, action.operation,
                             action.close_generation)) {
        manager.notice = SessionNotice{
            monitor->title +
                " cannot start this file operation; review its capture and close state.",
            "File operation unavailable", true};
        // The wait carries the operation and the close generation, which together with the
        // monitor's id are what file_operation_available needs to answer the same question again.
        NoticeWait wait = NoticeWait::of(WaitedState::FileOperation, monitor->id);
        wait.operation = action.operation;
        wait.close_generation = action.close_generation;
        manager.notice->wait = std::move(wait);
        return;
    }
    // The close generation travels with the request, so the chosen path can later be tied to the
    // decision it was meant for.
    const FileDialogRequest request{file_dialog_kind_of(action.operation),
                                    file_dialog_context(action.close_generation)};
    if (!try_open_file_dialog(slot, request, file_dialog_start_name(monitor->autosave_path),
                              monitor->id)) {
        // The serial names the dialog that is in the slot now, so the wait concerns that dialog
        // and not a later one. No monitor is named, because the slot is not tied to this monitor.
        NoticeWait wait = NoticeWait::of(WaitedState::FileDialog);
        wait.file_dialog_serial = slot->serial;
        manager.notice =
            SessionNotice{"File picker for " + monitor->title + ": " + busy_file_picker_text(),
                          "File picker unavailable", true, std::move(wait)};
    }
}

std::optional<SessionRefusal> start_session_file_operation(
    SessionManager& manager, std::uint64_t monitor_id, FileOperation operation,
    std::optional<std::uint64_t> close_generation, std::filesystem::path path,
    const AutosaveSystem& autosave) {
    // Only the two operations that can answer a close decision receive the generation. A single
    // case runs for each call, so the path is moved only once.
    switch (operation) {
        case FileOperation::SaveSession:
        case FileOperation::ExportFilteredText:
            return save_or_export(manager, monitor_id, operation, std::move(path));
        case FileOperation::OpenSession:
            return open_session(manager, monitor_id, std::move(path));
        case FileOperation::RecoverRawCapture:
            return recover_raw_capture(manager, monitor_id, std::move(path));
        case FileOperation::SavePendingRawBytes:
            return save_pending_raw_bytes(manager, monitor_id, close_generation, std::move(path));
        case FileOperation::ExportUnsavedPayloads:
            return export_unsaved_payloads(manager, monitor_id, close_generation, std::move(path),
                                           autosave);
        case FileOperation::ChooseLogFile:
            return choose_log_file(manager, monitor_id, std::move(path), autosave);
    }
    return rejected();
}

}  // namespace morvel
