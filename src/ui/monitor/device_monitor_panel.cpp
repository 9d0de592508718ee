/*
 * Draws one monitor's status column and decides which chip gets which notice. The raw capture
 * section has first claim on the capture notice, and the status chip further down takes it when
 * that claim fails, so the notice shows in one place per frame. The recovery and source chips hand
 * over callbacks that draw from the monitor's own strings. The monitor is const here: what the
 * operator asks for leaves through the action list.
 */
#include "ui/monitor/device_monitor_panel.hpp"

#include <imgui.h>

#include <optional>

#include "ui/monitor/autosave_section.hpp"
#include "ui/monitor/autosave_status.hpp"
#include "ui/monitor/details_chip.hpp"
#include "ui/monitor/raw_capture_section.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/small_widgets.hpp"

namespace morvel::ui {

namespace {

// Must stay greater than the highest DevicePanelChip value (7 now). A chip value of 16 would get
// the same salt as chip 0 of the next monitor.
constexpr std::uint64_t kChipsPerMonitor = 16;

// A wrap position of 0 wraps at the window's right content edge. The text is drawn unformatted, so
// a percent sign in it prints as it is.
void wrapped_text(const std::string& text) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
}

}  // namespace

// Monitor 3 with RawCapture (3) gives 3 * 16 + 3 = 51; monitor 4 starts at 64.
std::uint64_t device_panel_chip_salt(std::uint64_t monitor_id, DevicePanelChip chip) {
    // Monitor ids stay far below 2^60, so monitor and chip never mix.
    return monitor_id * kChipsPerMonitor + static_cast<std::uint64_t>(chip);
}

// The pointer refers to the monitor's own string or to a literal, so it must not be kept past a
// change of the title.
const char* recovered_capture_chip_title(const MonitorSession& monitor) {
    return monitor.recovery_title ? monitor.recovery_title->c_str() : "Review recovered capture";
}

void show_device_monitor_panel(const MonitorSession& monitor,
                               const CommandDestination& destination,
                               std::vector<SessionAction>& actions,
                               SessionNoticesDrawn* notices_drawn) {
    const std::uint64_t id = destination.monitor_id;
    ImGui::PushID("##device_monitor_panel");
    // The toolkit adds its item spacing after the dummy, so spacing is taken off here to make the
    // two add up to 18 points.
    ImGui::Dummy(ImVec2(0.0f, 18.0f - ImGui::GetStyle().ItemSpacing.y));
    show_device_sidebar_autosave_section(monitor.autosave_enabled, monitor.autosave_path,
                                         destination, actions);
    show_autosave_status(monitor, id, destination.accepts_input, actions);

    // The status notice: the capture's end notice. A "Raw storage failed" notice belongs to
    // the raw capture details when the monitor has a journal.
    const std::optional<SessionNotice>& status_notice = monitor.capture_notice;
    const bool has_journal = monitor.journal_status != nullptr;
    const bool claimed = raw_capture_claims_notice(has_journal, status_notice);
    if (has_journal) {
        const JournalSnapshot snapshot = snapshot_journal_status(*monitor.journal_status);
        show_raw_capture_section(device_panel_chip_salt(id, DevicePanelChip::RawCapture), snapshot,
                                 claimed ? status_notice : std::nullopt, destination, actions);
    }
    if (monitor.recovery_detail) {
        ChipDetails details;
        // Captures by reference, so it must not run after this block has ended.
        details.full = [&] { wrapped_text(*monitor.recovery_detail); };
        details.compact = [] { ImGui::TextUnformatted("Click for recovery details."); };
        show_details_chip(device_panel_chip_salt(id, DevicePanelChip::RecoveredCapture),
                          recovered_capture_chip_title(monitor), palette::kAmber, details, true);
    }
    if (monitor.notes_text) {
        ChipDetails details;
        details.full = [&] { wrapped_text(*monitor.notes_text); };
        // The tooltip shows the same text as the popup, where the recovery chip shows a short
        // hint.
        details.compact = details.full;
        show_details_chip(device_panel_chip_salt(id, DevicePanelChip::SessionSource),
                          "Session source details", palette::kAmber, details, true);
    }
    if (status_notice && !claimed)
        show_notice_chip(device_panel_chip_salt(id, DevicePanelChip::StatusNotice), *status_notice);
    if (monitor.notice) {
        show_notice_chip(device_panel_chip_salt(id, DevicePanelChip::RefusalNotice),
                         *monitor.notice);
        // Callers that don't track drawn notices pass null.
        if (notices_drawn != nullptr)
            notices_drawn->monitor_notices.push_back(monitor.id);
    }
    ImGui::PopID();
}

}  // namespace morvel::ui
