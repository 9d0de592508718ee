#include "app/session/file_operation_guards.hpp"

namespace morvel {

namespace {

bool refuse(MonitorSession& monitor, const char* text, const char* title) {
    monitor.notice = SessionNotice{text, title, true};
    return false;
}

bool local(const MonitorSession& monitor) {
    return monitor.source_kind == MonitorSourceKind::LocalSerial;
}

}  // namespace

bool check_session_can_save(MonitorSession& monitor) {
    if (!local(monitor) || !is_open(monitor.close_state) || monitor.connected ||
        monitor.autosave_finalize_pending || monitor.file_work) {
        return refuse(monitor,
                      "Disconnect and wait for storage/session work before saving retained "
                      "records.",
                      "Save unavailable");
    }
    return true;
}

bool check_session_can_export_text(MonitorSession& monitor) {
    if (!local(monitor)) {
        return refuse(monitor,
                      "Remote bulk export requires a separately authorized download operation.",
                      "Export needs authorization");
    }
    if (!is_open(monitor.close_state) || monitor.connected || monitor.file_work) {
        return refuse(monitor,
                      "Disconnect and wait for the current file operation before exporting "
                      "retained logs.",
                      "Export unavailable");
    }
    return true;
}

bool check_session_can_open_file(MonitorSession& monitor) {
    if (!local(monitor) || !is_open(monitor.close_state) || monitor.connected ||
        monitor.autosave_finalize_pending || monitor.file_work || monitor.capture_drain) {
        return refuse(monitor,
                      "Disconnect and wait for capture/storage/session work to finish first.",
                      "Open unavailable");
    }
    if (!monitor.retained.empty()) {
        return refuse(monitor,
                      "Save or export the current records, then deliberately Clear before "
                      "opening another session.",
                      "Open unavailable");
    }
    return true;
}

}  // namespace morvel
