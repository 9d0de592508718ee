/*
 * Lays out a monitor's toolbar from the right edge leftwards: copy, clear, follow and export
 * buttons, then a rate label if enough room remains. Clicks on clear and export queue actions,
 * copy fills the window's request, and follow changes the monitor directly. The monitor,
 * destination and actions pointers must be set; a null window merely makes copy do nothing.
 */
#include "ui/monitor/monitor_toolbar.hpp"

#include <cmath>

#include <imgui.h>

#include "app/session/monitors/monitor_copy_text.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/icons.hpp"

namespace morvel::ui {

std::optional<std::string> toolbar_rate_label(float room, bool search_updating,
                                              float lines_per_second, std::uint64_t records) {
    // Comes before the search check, so a narrow or empty monitor shows no text even while results
    // update.
    if (room <= kRateLabelMinRoom || records == 0)
        return std::nullopt;
    if (search_updating)
        return std::string(kUpdatingSearchResults);
    // Converting NaN or infinity to an integer is undefined, so such a rate counts as 0. A rate of
    // 12.6 with 340 records reads "13/s · 340 lines".
    const double rate = std::isfinite(lines_per_second) ? std::round(lines_per_second) : 0.0;
    return std::to_string(static_cast<long long>(rate)) + "/s · " + std::to_string(records) +
           " lines";
}

void toggle_follow_incoming(bool& follow_incoming, std::uint8_t& scroll_to_newest_frames) {
    follow_incoming = !follow_incoming;
    // Switching off also cancels any scroll to the newest record that is still pending.
    scroll_to_newest_frames = follow_incoming ? 2 : 0;
}

void show_monitor_toolbar(const MonitorToolbarInputs& in) {
    MonitorSession& m = *in.monitor;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float left = ImGui::GetCursorScreenPos().x;
    float right = left + ImGui::GetContentRegionAvail().x;
    const float top = in.row_top + (in.row_height - kToolbarButtonSize) / 2.0f;

    // Right to left: each item is placed left of the previous one.
    auto next_button = [&] {
        // Moves the shared right edge past the button; callers subtract the spacing themselves
        // before each further one.
        right -= kToolbarButtonSize;
        ImGui::SetCursorScreenPos(ImVec2(right, top));
    };
    next_button();
    if (icon_button(IconKind::Copy, "Copy all retained logs", kToolbarButtonSize,
                    kToolbarButtonSize, false)
            .clicked &&
        in.window != nullptr)
        in.window->copy_rows = all_rows_to_copy(m.retained);

    right -= spacing;
    next_button();
    // A disabled button still takes its place, so the others do not shift when clearing becomes
    // possible.
    ImGui::BeginDisabled(!in.destination->can_clear);
    if (icon_button(IconKind::Clear, "Clear retained logs", kToolbarButtonSize, kToolbarButtonSize,
                    false)
            .clicked)
        in.actions->push_back(session_action::ClearLogs{in.destination->monitor_id});
    ImGui::EndDisabled();

    right -= spacing;
    next_button();
    if (icon_button(IconKind::Follow, "Follow incoming logs", kToolbarButtonSize,
                    kToolbarButtonSize, m.follow_incoming)
            .clicked)
        toggle_follow_incoming(m.follow_incoming, m.scroll_to_newest_frames);

    right -= spacing;
    next_button();
    ImGui::BeginDisabled(!in.destination->can_export_filtered);
    if (icon_button(IconKind::Export, "Export filtered text", kToolbarButtonSize,
                    kToolbarButtonSize, false)
            .clicked) {
        session_action::OpenFilePicker pick;
        pick.operation = FileOperation::ExportFilteredText;
        pick.monitor_id = in.destination->monitor_id;
        in.actions->push_back(pick);
    }
    ImGui::EndDisabled();

    right -= spacing;
    const auto label = toolbar_rate_label(right - left, in.search_updating, m.records_per_second,
                                          m.retained.size());
    if (label) {
        ImGui::PushFont(find_font(FontFamily::Proportional, 10.0f));
        // Measured after the font is pushed, since the right alignment and vertical centring below
        // depend on the small font's size.
        const ImVec2 size = ImGui::CalcTextSize(label->c_str());
        ImGui::SetCursorScreenPos(
            ImVec2(right - size.x, in.row_top + (in.row_height - size.y) / 2.0f));
        ImGui::PushStyleColor(ImGuiCol_Text, palette::kDimText);
        ImGui::TextUnformatted(label->c_str());
        ImGui::PopStyleColor();
        ImGui::PopFont();
        // The text is still the last item here, and with the small font popped the tooltip uses
        // the normal one.
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", kRateLabelHover);
    }
}

}  // namespace morvel::ui
