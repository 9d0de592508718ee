/*
 * Decides whether a save, an export or an open may start on a monitor and, if not, tells the
 * operator why. The held-back predicates only read the monitor, so they can be asked again at any
 * time. The check functions use them and replace the monitor's notice when they refuse.
 */
#include "app/session/file_operation_guards.hpp"

#include <optional>

namespace morvel {

namespace {

// Returns false in every case, so a check can return the call directly.
bool refuse(MonitorSession& monitor, const char* text, const char* title,
            std::optional<WaitedState> waits = std::nullopt) {
    monitor.notice = SessionNotice{text, title, true};
    if (waits) {
        monitor.notice->wait = NoticeWait::of(*waits, monitor.id);
    }
    return false;
}

bool local(const MonitorSession& monitor) {
    return monitor.source_kind == MonitorSourceKind::LocalSerial;
}

}  // namespace

bool save_held_back(const MonitorSession& monitor) {
    return !local(monitor) || !is_open(monitor.close_state) || monitor.connected ||
           monitor.autosave_finalize_pending || monitor.file_work;
}

bool export_held_back(const MonitorSession& monitor) {
    // Remote monitors are not tested here, as the export check turns them away first. Unlike a
    // save, an export does not wait for the autosave to be finalized.
    return !is_open(monitor.close_state) || monitor.connected || monitor.file_work;
}

bool open_held_back(const MonitorSession& monitor) {
    // Adds the capture link to what holds back a save, since a draining capture still has records
    // to deliver.
    return !local(monitor) || !is_open(monitor.close_state) || monitor.connected ||
           monitor.autosave_finalize_pending || monitor.file_work || monitor.capture_drain;
}

bool check_session_can_save(MonitorSession& monitor) {
    if (save_held_back(monitor)) {
        return refuse(monitor,
                      "Disconnect and wait for storage/session work before saving retained "
                      "records.",
                      "Save unavailable", WaitedState::SaveBlocked);
    }
    return true;
}

bool check_session_can_export_text(MonitorSession& monitor) {
    // Comes first and attaches no wait, because no work coming to an end would lift this refusal.
    if (!local(monitor)) {
        return refuse(monitor,
                      "Remote bulk export requires a separately authorized download operation.",
                      "Export needs authorization");
    }
    if (export_held_back(monitor)) {
        return refuse(monitor,
                      "Disconnect and wait for the current file operation before exporting "
                      "retained logs.",
                      "Export unavailable", WaitedState::ExportBlocked);
    }
    return true;
}

bool check_session_can_open_file(MonitorSession& monitor) {
    if (open_held_back(monitor)) {
        return refuse(monitor,
                      "Disconnect and wait for capture/storage/session work to finish first.",
                      "Open unavailable", WaitedState::OpenBlocked);
    }
    // Tested last, so the operator is asked to clear records only when nothing else is in the way.
    if (!monitor.retained.empty()) {
        return refuse(monitor,
                      "Save or export the current records, then deliberately Clear before "
                      "opening another session.",
                      "Open unavailable", WaitedState::RecordsRetained);
    }
    return true;
}

}  // namespace morvel
