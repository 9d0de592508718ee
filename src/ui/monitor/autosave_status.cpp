/*
 * Turns a monitor's autosave state into one status line and a row for unsaved payloads. The work
 * runs in three steps: autosave_status_inputs copies the needed facts out of the session,
 * autosave_status_view decides from them without drawing, and show_autosave_status draws the
 * result and records an export click as an action. The decision thus depends on plain values and
 * can be checked without ImGui or a session.
 */
#include "ui/monitor/autosave_status.hpp"

#include <variant>

#include "ui/monitor/details_chip.hpp"
#include "ui/monitor/device_monitor_panel.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"

namespace morvel::ui {

AutosaveStatusInputs autosave_status_inputs(const MonitorSession& monitor, bool accepts_input) {
    AutosaveStatusInputs in;
    in.has_notice = monitor.autosave_notice.has_value();
    in.notice_failure = in.has_notice && monitor.autosave_notice->is_error;
    // The pending command can be of another kind, so both tests are needed: one must be present,
    // and it must be an autosave write.
    in.held_write = monitor.pending_command &&
                    std::holds_alternative<AutosaveWrite>(*monitor.pending_command);
    in.failed = monitor.autosave_blocked;
    in.running = monitor.autosave_active;
    in.finalizing = monitor.autosave_finalize_pending;
    in.export_running = monitor.autosave_export_pending;
    in.has_log_file = !monitor.current_log.empty();
    in.enabled = monitor.autosave_enabled;
    in.unsaved_payloads = monitor.unsaved_payloads.size();
    in.accepts_input = accepts_input;
    return in;
}

AutosaveStatusView autosave_status_view(const AutosaveStatusInputs& in) {
    AutosaveStatusView v;
    // The order of the branches is the priority, and the first match wins: with a notice and a
    // held write together, the notice is shown and "Autosave queue full" is not.
    if (in.has_notice) {
        v.line = AutosaveStatusLine::NoticeChip;
        v.colour = in.notice_failure ? palette::kRed : palette::kSecondaryText;
        // The hint appears only where switching autosave off is possible and to the point: the
        // monitor accepts input, autosave is on and has failed, and no write is still held.
        v.disable_hint = in.accepts_input && !in.held_write && in.enabled && in.failed;
    } else if (in.held_write) {
        v.line = AutosaveStatusLine::QueueFullChip;
        v.text = "Autosave queue full";
        v.colour = palette::kAmber;
    } else if (in.finalizing) {
        v.line = AutosaveStatusLine::Finalizing;
        v.text = "Finalizing saved logs…";
        v.colour = palette::kDimText;
    } else if (in.has_log_file) {
        v.line = AutosaveStatusLine::LogFileChip;
        // Both flags are needed for "Saving text log". A writer still running after the switch was
        // turned off gives "Last text log".
        v.text = in.running && in.enabled ? "Saving text log" : "Last text log";
        v.colour = palette::kSecondaryText;
    } else if (in.running) {
        v.line = AutosaveStatusLine::OpeningLog;
        v.text = "Opening log file…";
        v.colour = palette::kDimText;
    }
    // Stands apart from the chain above, so the payload row can appear beside any status line or
    // with none. The label stays during an export, while the button is disabled.
    if (in.unsaved_payloads > 0) {
        v.payload_label = unsaved_payloads_label(in.unsaved_payloads);
        v.export_enabled = in.accepts_input && !in.export_running;
    }
    return v;
}

std::string unsaved_payloads_label(std::size_t count) {
    return std::to_string(count) + " unsaved " + (count == 1 ? "payload" : "payloads") +
           " retained";
}

namespace {

void small_label(const char* text, ImU32 colour) {
    ImGui::PushFont(find_font(TextStyle::Small));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

// A label that wraps at the region's edge.
void wrapped_label(const char* text) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
}

}  // namespace

void show_autosave_status(const MonitorSession& monitor, std::uint64_t monitor_id,
                          bool accepts_input, std::vector<SessionAction>& actions) {
    const AutosaveStatusView view =
        autosave_status_view(autosave_status_inputs(monitor, accepts_input));
    // The notice is dereferenced without a test below, which holds because the view picks
    // NoticeChip only when the inputs found a notice in this same monitor.
    switch (view.line) {
    case AutosaveStatusLine::None:
        break;
    case AutosaveStatusLine::NoticeChip:
        show_notice_chip(device_panel_chip_salt(monitor_id, DevicePanelChip::AutosaveNotice),
                         *monitor.autosave_notice);
        if (view.disable_hint)
            wrapped_label("Disable autosave to continue capture.");
        break;
    case AutosaveStatusLine::QueueFullChip: {
        ChipDetails details;
        details.full = [] {
            wrapped_label("Capture waits for storage to finish the queued writes.");
        };
        show_details_chip(device_panel_chip_salt(monitor_id, DevicePanelChip::AutosaveQueue),
                          view.text, view.colour, details, false);
        break;
    }
    case AutosaveStatusLine::LogFileChip: {
        const std::string path = monitor.current_log.string();
        ChipDetails details;
        // The lambda holds `path` by reference, so the string must live until the chip has been
        // drawn; both are in this case's scope. Storing the details for later would leave the
        // reference dangling.
        details.full = [&path] { wrapped_label(path.c_str()); };
        show_details_chip(device_panel_chip_salt(monitor_id, DevicePanelChip::AutosaveLog),
                          view.text, view.colour, details, false);
        break;
    }
    case AutosaveStatusLine::Finalizing:
    case AutosaveStatusLine::OpeningLog:
        small_label(view.text, view.colour);
        break;
    }
    // The label is set only for a count above zero, so its absence also means there is nothing to
    // export.
    if (!view.payload_label)
        return;
    wrapped_label(view.payload_label->c_str());
    ImGui::BeginDisabled(!view.export_enabled);
    const bool clicked = themed_button("Export unsaved payloads");
    ImGui::EndDisabled();
    // The click just asks for a file picker; `monitor_id` goes with the action, so the export can
    // be tied to this monitor after the drawing is over.
    if (clicked && view.export_enabled)
        actions.push_back(session_action::OpenFilePicker{FileOperation::ExportUnsavedPayloads,
                                                         std::nullopt, monitor_id});
}

}  // namespace morvel::ui
