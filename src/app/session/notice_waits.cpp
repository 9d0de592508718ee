/*
 * Decides when a notice about a passing state may go, working on the drawn mark and first drawing
 * time kept in each notice. note_session_notices_drawn sets them after a frame,
 * next_notice_reading_end derives from them when another frame is due, and settle_session_notices
 * removes a notice once it has been read and its state is gone. The state is evaluated afresh by
 * notice_wait_holds, from the set, the open dialog or the monitor concerned. All times come from
 * the manager's clock, so they can be compared.
 */
#include "app/session/notice_waits.hpp"

#include <algorithm>

#include "app/session/file_operation_guards.hpp"
#include "app/session/file_operation_start.hpp"
#include "app/session/monitors/autosave_control.hpp"
#include "app/session/monitors/monitor_guards.hpp"
#include "app/session/session_dispatcher.hpp"

namespace morvel {

namespace {

// The journal of the monitor's capture, as the raw-byte states read it.
std::optional<JournalSnapshot> journal_of(const MonitorSession& monitor) {
    // Without a journal status the result is empty, which the raw-byte states take as no longer
    // holding.
    if (!monitor.journal_status) {
        return std::nullopt;
    }
    return snapshot_journal_status(*monitor.journal_status);
}

bool monitor_state_holds(const SessionManager& manager, const MonitorSession& monitor,
                         const NoticeWait& wait) {
    using W = WaitedState;
    switch (wait.state) {
        case W::FileOperation:
            // An operation asked for from the exit window waits within its close only.
            if (wait.close_generation) {
                // The wait is tied to one close request. If it was asked under generation 3 and
                // the request is gone or now has generation 4, the wait is over even if the
                // operation is still unavailable.
                const CloseRequest* close = find_close_request(manager, monitor.id);
                if (close == nullptr || close->generation != *wait.close_generation)
                    return false;
            }
            // Negated because the state waited on is the operation being unavailable; the same
            // close generation is passed so that the question is the one first asked.
            return !file_operation_available(manager, monitor.id, wait.operation,
                                             wait.close_generation);
        case W::SaveBlocked:
            return save_held_back(monitor);
        case W::ExportBlocked:
            return export_held_back(monitor);
        case W::OpenBlocked:
            return open_held_back(monitor);
        case W::RecordsRetained:
            // Records lent to a save are still the monitor's.
            return !monitor.retained.empty() || monitor.lent_history != nullptr;
        case W::StorageUnresolved:
            return storage_failure_unresolved(monitor);
        case W::ConnectionBusy:
            return capture_work_busy(monitor);
        case W::NoPortChosen:
            return monitor.port_name.empty();
        case W::FileWork:
            return monitor.file_work.has_value();
        case W::AutosaveQueued:
            return monitor.pending_command.has_value();
        case W::AutosaveWork:
            // Lasts longer than AutosaveQueued: once the command has left the queue, a pending
            // finalization still holds it.
            return monitor.pending_command.has_value() || monitor.autosave_finalize_pending;
        case W::AutosaveRestartHeld:
            return autosave_restart_held(monitor);
        case W::FragmentSave: {
            const auto journal = journal_of(monitor);
            return journal && journal->save_running;
        }
        case W::RawBytesHeld: {
            // One snapshot serves the whole condition. A failure text alone does not hold the
            // state; a save must be running or at least one raw byte pending.
            const auto journal = journal_of(monitor);
            return journal && journal->failure_text &&
                   (journal->save_running || journal->pending_raw_bytes > 0);
        }
        case W::RecoveryExportHeld:
            // Two opposite reasons share this state, so it ends only when no export is pending and
            // there are payloads to export.
            return monitor.autosave_export_pending || monitor.unsaved_payloads.empty();
        case W::CommandQueueFull:
            // The queue belongs to one connection: after a reconnect under another id, a full
            // queue no longer concerns this notice. A missing sender ends the wait too.
            return monitor.control_sender && monitor.connection_id == wait.connection_id &&
                   monitor.control_sender->full();
        // The states that notice_wait_holds answers itself would end here, as not holding.
        default:
            return false;
    }
}

}  // namespace

bool notice_wait_holds(const SessionManager& manager, std::optional<std::uint64_t> open_file_dialog,
                       const NoticeWait& wait) {
    using W = WaitedState;
    switch (wait.state) {
        case W::WindowClose:
        case W::MonitorClose:
        case W::MonitorLimit:
        case W::FirstMonitor:
        case W::LastOpenMonitor:
        case W::AutoDetectOpen:
        case W::PortOwner:
            return monitor_set_state_holds(manager, wait);
        case W::FileDialog:
            // A wait without a serial holds for whichever dialog is open. One with serial 3 ends
            // when dialog 3 closes, even if dialog 4 is open by then.
            return open_file_dialog &&
                   (!wait.file_dialog_serial || *wait.file_dialog_serial == *open_file_dialog);
        default: {
            const MonitorSession* monitor = find_monitor(manager, wait.monitor_id);
            return monitor != nullptr && monitor_state_holds(manager, *monitor, wait);
        }
    }
}

void settle_session_notices(SessionManager& manager, const FileDialogSlot& file_dialog) {
    const std::optional<std::uint64_t> dialog_open =
        file_dialog ? std::optional<std::uint64_t>(file_dialog->serial) : std::nullopt;
    // Read once, so that all notices of this pass are judged at the same moment.
    const platform::MonotonicTime now = manager.clock->monotonic_now();
    const auto settled = [&](std::optional<SessionNotice>& notice) {
        // The wait is tested before it is dereferenced, and a notice without one stays. The state
        // is evaluated last, only for notices already read.
        if (notice && notice_read(*notice, now) && notice->wait &&
            !notice_wait_holds(manager, dialog_open, *notice->wait)) {
            notice.reset();
        }
    };
    settled(manager.notice);
    for (MonitorSession& monitor : manager.monitors) {
        settled(monitor.notice);
    }
    settle_explained_refusal(manager);
}

void note_session_notices_drawn(SessionManager& manager, const SessionNoticesDrawn& drawn) {
    const platform::MonotonicTime now = manager.clock->monotonic_now();
    const auto mark = [now](SessionNotice& notice) {
        // Only the first drawing sets the time. Dating every drawing would restart the reading
        // time with each frame, and a window that redraws steadily would never let the notice go.
        if (!notice.drawn)
            notice.drawn_at = now;
        notice.drawn = true;
    };
    if (manager.notice && drawn.set_notice)
        mark(*manager.notice);
    for (MonitorSession& monitor : manager.monitors) {
        // Matched by monitor id, so an id whose monitor has closed since the drawing marks
        // nothing.
        if (monitor.notice && std::find(drawn.monitor_notices.begin(), drawn.monitor_notices.end(),
                                        monitor.id) != drawn.monitor_notices.end())
            mark(*monitor.notice);
    }
}

std::optional<platform::MonotonicTime> next_notice_reading_end(const SessionManager& manager) {
    std::optional<platform::MonotonicTime> soonest;
    const platform::MonotonicTime now = manager.clock->monotonic_now();
    const auto consider = [&](const std::optional<SessionNotice>& notice) {
        // A notice already read is skipped even if its state still holds: its end lies in the
        // past, and returning it would make a frame due at once, again and again.
        if (!notice || !notice->drawn || !notice->wait || notice_read(*notice, now))
            return;
        // With notices drawn at 10 s and 12 s and the clock at 13 s, the ends are 14 s and 16 s,
        // and 14 s is returned.
        const platform::MonotonicTime end = notice->drawn_at + kNoticeReadingTime;
        if (!soonest || end < *soonest)
            soonest = end;
    };
    consider(manager.notice);
    for (const MonitorSession& monitor : manager.monitors)
        consider(monitor.notice);
    return soonest;
}

}  // namespace morvel
