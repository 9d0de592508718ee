// The autosave status of the device monitor panel: one status line chosen from the monitor's
// autosave state (an autosave notice, a full queue, finalization, the current or last text
// log, a log file being opened), then, while payloads that were never confirmed written stay
// in memory, their count and "Export unsaved payloads".
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/session/monitors/monitor_session.hpp"
#include "app/session/session_action.hpp"

namespace morvel::ui {

// What the status reads of the monitor.
struct AutosaveStatusInputs {
    bool has_notice = false;
    bool notice_failure = false;
    bool held_write = false;  // a write the full queue did not take
    bool failed = false;      // the writer failed; autosave needs a restart
    bool running = false;     // a writer was started
    bool finalizing = false;
    bool export_running = false;  // an export of the unsaved payloads
    bool has_log_file = false;
    bool enabled = false;  // the operator's switch
    std::size_t unsaved_payloads = 0;
    bool accepts_input = false;
};

AutosaveStatusInputs autosave_status_inputs(const MonitorSession& monitor, bool accepts_input);

enum class AutosaveStatusLine : std::uint8_t {
    None,
    NoticeChip,     // the autosave notice as a notice chip
    QueueFullChip,  // "Autosave queue full"
    Finalizing,     // "Finalizing saved logs…"
    LogFileChip,    // "Saving text log" or "Last text log", the path as details
    OpeningLog,     // "Opening log file…"
};

struct AutosaveStatusView {
    AutosaveStatusLine line = AutosaveStatusLine::None;
    const char* text = "";  // the chip title or label; empty for the notice chip and for none
    ImU32 colour = 0;       // of the chip or label; the notice chip's comes from its notice
    bool disable_hint = false;  // "Disable autosave to continue capture." below the notice
    // The payload label and the export button, when payloads are unsaved.
    std::optional<std::string> payload_label;
    bool export_enabled = false;
};

AutosaveStatusView autosave_status_view(const AutosaveStatusInputs& in);

// "1 unsaved payload retained", "3 unsaved payloads retained".
std::string unsaved_payloads_label(std::size_t count);

// Draws the status line and the payload row; the export button records the recovery export's
// file operation for `monitor_id`. Chip salts derive from `monitor_id`.
void show_autosave_status(const MonitorSession& monitor, std::uint64_t monitor_id,
                          bool accepts_input, std::vector<SessionAction>& actions);

}  // namespace morvel::ui
