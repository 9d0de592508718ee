/*
 * Draws the scrolling teammate list and the window's button row. The viewport reserves the height
 * of the whole list, works out from the scroll position which rows can be seen, and has the picker
 * place just those at their fixed offsets. A changed checkbox updates the ticked ids, whose count
 * in turn decides which rows are enabled and what the invite button says.
 */
#include "ui/collaboration/live/teammate_picker.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "ui/collaboration/live/live_window_parts.hpp"
#include "ui/collaboration/live/share_live_rules.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/collaboration_widgets.hpp"
#include "ui/widgets/data_labels.hpp"

namespace morvel::ui {

// With 20 rows at pitch 29, scroll 60 and height 168, first is floor(60 / 29) = 2 and last is
// floor(228 / 29) + 1 = 8, so rows 2 to 7 are drawn.
VisibleRows visible_teammate_rows(std::size_t count, float pitch, float scroll, float view_height) {
    if (count == 0 || pitch <= 0.0f)
        return {};
    const auto row_at = [&](float y) {
        // Raised to zero before the cast, since converting a negative float to an unsigned type is
        // undefined.
        return static_cast<std::size_t>(std::max(std::floor(y / pitch), 0.0f));
    };
    // A scroll past the end gives first = last = `count`, an empty range.
    const std::size_t first = std::min(row_at(scroll), count);
    const std::size_t last = std::min(row_at(scroll + std::max(view_height, 0.0f)) + 1, count);
    return {first, std::max(first, last)};
}

float teammate_list_height(std::size_t count, float spacing) {
    if (count == 0)
        return 0.0f;
    // Spacing lies only between rows: three rows with spacing 4 take 3 × 29 - 4 = 83. Zero rows
    // would give -4, hence the return above.
    return static_cast<float>(count) * (kTeammateRowHeight + spacing) - spacing;
}

float teammate_box_padding(float font_size, float frame_padding) {
    // Font size 13 leaves room for 6, so a style padding of 3 is kept; size 21 cuts it to 2 and
    // size 30 to 0. `frame_padding` must not be negative, as clamp needs ordered bounds.
    return std::clamp((kTeammateRowHeight - font_size) / 2.0f, 0.0f, frame_padding);
}

float teammate_viewport_height(std::size_t count, float spacing) {
    return std::min(teammate_list_height(count, spacing), kTeammateListMaxHeight);
}

// `row_height` must equal kTeammateRowHeight: the list height and the picker use that constant,
// and a different pitch here would select the wrong rows.
void teammate_rows_viewport(float row_height, const std::deque<StreamMember>& members,
                            std::vector<std::string>& selected, std::size_t limit) {
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const float pitch = row_height + spacing;
    // The content is the whole list, whatever the drawn rows measure.
    const float total = teammate_list_height(members.size(), spacing);
    // Applies to the next window begun, so it must come before BeginChild. It gives the scrollbar
    // its full range although few rows are laid out.
    ImGui::SetNextWindowContentSize(ImVec2(0.0f, total));
    // The height is at least 1 because ImGui reads 0 as "fill the remaining space", as it does for
    // the width here.
    ImGui::BeginChild(
        "##teammate_rows",
        ImVec2(0.0f, std::max(teammate_viewport_height(members.size(), spacing), 1.0f)), false);
    // Read inside the child, where scroll and height are those of the list and not of the window
    // around it.
    const VisibleRows rows =
        visible_teammate_rows(members.size(), pitch, ImGui::GetScrollY(), ImGui::GetWindowHeight());
    ImGui::SetCursorPosY(static_cast<float>(rows.first) * pitch);
    teammate_picker(rows.first, rows.last, members, selected, limit);
    ImGui::EndChild();
}

void teammate_picker(std::size_t first, std::size_t last, const std::deque<StreamMember>& members,
                     std::vector<std::string>& selected, std::size_t limit) {
    const float pitch = kTeammateRowHeight + ImGui::GetStyle().ItemSpacing.y;
    for (std::size_t row = first; row < last && row < members.size(); ++row) {
        const StreamMember& member = members[row];
        // Each row is placed from its index, so a checkbox of a different measured height cannot
        // shift the rows after it.
        ImGui::SetCursorPosY(static_cast<float>(row) * pitch);
        bool ticked =
            std::find(selected.begin(), selected.end(), member.principal_id) != selected.end();
        // `selected.size()` is read again for each row, so a tick that reaches the limit disables
        // the unticked rows below it in the same frame.
        if (teammate_checkbox(ticked, selected.size(), limit, member))
            apply_teammate_tick(selected, member.principal_id, ticked);
    }
}

bool teammate_checkbox(bool& ticked, std::size_t selected_count, std::size_t limit,
                       const StreamMember& member) {
    // Taken before the checkbox can change `ticked`, so it describes the row as it was when drawn.
    const bool enabled = teammate_row_enabled(ticked, selected_count, limit);
    const float top = ImGui::GetCursorPosY();
    ImGui::BeginDisabled(!enabled);
    // The box fits and is centred in the 25-point row; the name is the checkbox's label, cut
    // to the row's width.
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(padding.x, teammate_box_padding(ImGui::GetFontSize(), padding.y)));
    // Comes after the push because GetFrameHeight includes the padding: font 13 with padding 3
    // gives 19, and the box starts 3 below the row's top.
    ImGui::SetCursorPosY(top +
                         std::max((kTeammateRowHeight - ImGui::GetFrameHeight()) / 2.0f, 0.0f));
    // The row's identity is the member's principal id.
    const std::string id = "##teammate_" + member.principal_id;
    const std::string label = teammate_label(member);
    const bool changed =
        text_checkbox(id.c_str(), label, ticked, std::max(ImGui::GetContentRegionAvail().x, 1.0f));
    ImGui::PopStyleVar();
    // Refers to the item just drawn, so no other item may come between. The flag is needed because
    // a disabled row otherwise reports no hover, and its limit tooltip would not appear.
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    ImGui::EndDisabled();
    if (hovered)
        show_tooltip(enabled ? label : teammate_limit_tooltip(limit));
    return changed && enabled;
}

void invite_teammates_button(const LiveSharingState& live, LiveSharingWindowAction& slot,
                             const CollaborationReadState& reads, bool capture_matches,
                             LiveShareDraft& draft, bool& close_request) {
    if (live.share) {
        const bool stopping = live.share->stopping;
        ImGui::BeginDisabled(stopping);
        const bool stop = live_row_button(stopping ? "Stopping\u2026" : "Stop sharing");
        ImGui::EndDisabled();
        if (stop && !stopping)
            slot = LiveSharingAction{live_sharing_action::StopLiveSharing{}};
        // Keeps "Close" on the same line; with neither a share nor a sign-in it stands alone.
        ImGui::SameLine();
    } else if (reads.sign_in_credential) {
        const bool enabled = invite_button_enabled(capture_matches, draft, live.members_project_id,
                                                   live_worker_busy(live));
        const std::string text = invite_button_text(draft.selected_teammates.size());
        ImGui::BeginDisabled(!enabled);
        const bool invite = primary_action_button(text.c_str());
        ImGui::EndDisabled();
        // `enabled` covers the project already; the two tests here guard the dereferences in the
        // action.
        if (invite && enabled && draft.capture_source && draft.selected_project_id) {
            slot = LiveSharingAction{live_sharing_action::StartLiveShare{
                *draft.capture_source, *draft.selected_project_id, draft.selected_teammates}};
            // Cleared only once the action has been built from the list. The button then falls
            // back to a disabled "Send invitation", so another click does not start the same share
            // again.
            draft.selected_teammates.clear();
        }
        ImGui::SameLine();
    }
    if (live_row_button("Close"))
        close_request = true;
}

}  // namespace morvel::ui
