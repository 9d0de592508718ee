/*
 * Draws the right-hand items first, since their left edge is known only afterwards, then gives the
 * remaining width to a child region for the left side.
 */
#include "ui/collaboration/account/split_row.hpp"

#include <imgui.h>

#include <algorithm>

#include "ui/widgets/layout_rows.hpp"

namespace morvel::ui {

void split_row(const char* id, float height, float right_height,
               const std::function<void()>& right, const std::function<void()>& left) {
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ImVec2 start = ImGui::GetCursorPos();
    // Stays at the full width if `right` adds nothing, as an earlier item above the row fails the
    // y test below. With start.x 8, items starting at 304 and spacing 8, `rest` is 288.
    float right_start = start.x + width;
    {
        ImGui::SetCursorPosY(start.y + std::max((height - right_height) / 2.0f, 0.0f));
        LayoutRow row(RowFlow::RightToLeft);
        right();
        // The last item added is the leftmost one.
        if (ImGui::GetItemRectMin().y >= ImGui::GetWindowPos().y + start.y - ImGui::GetScrollY())
            right_start =
                ImGui::GetItemRectMin().x - ImGui::GetWindowPos().x + ImGui::GetScrollX();
    }
    ImGui::SetCursorPos(start);
    const float rest = std::max(right_start - start.x - ImGui::GetStyle().ItemSpacing.x, 1.0f);
    ImGui::BeginChild(id, ImVec2(rest, height), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                          ImGuiWindowFlags_NoBackground);
    left();
    ImGui::EndChild();
    ImGui::SetCursorPos(ImVec2(start.x, start.y + height));
    // An item of no height makes the layout count the row's full extent.
    ImGui::Dummy(ImVec2(width, 0.0f));
}

}  // namespace morvel::ui
