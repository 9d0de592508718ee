/*
 * Draws the frame of one record cell and reports the mouse's dealings with it. An invisible button
 * claims the cell's space and input first; the fill, the caller's content and the selection marks
 * are then painted over that same rectangle, in this order, so that the marks stay on top.
 */
#include "ui/widgets/record_cell_frame.hpp"

#include <algorithm>

#include "ui/theme/palette.hpp"

namespace morvel::ui {

ImU32 straight_from_premultiplied(int r, int g, int b, int a) {
    if (a <= 0)
        return IM_COL32(0, 0, 0, 0);
    // Undoes the multiplication by alpha, rounding to nearest: 9 at alpha 10 becomes (2295 + 5) /
    // 10 = 230. A channel greater than its alpha would pass 255 and is capped.
    auto channel = [a](int c) { return std::min(255, (c * 255 + a / 2) / a); };
    return IM_COL32(channel(r), channel(g), channel(b), a);
}

std::optional<ImU32> record_frame_fill(LogLevel level, bool selected) {
    // Selection comes first, so a selected error record loses its red tint.
    if (selected)
        return palette::kCardFill;
    if (level == LogLevel::Error)
        return straight_from_premultiplied(9, 3, 4, 10);
    return std::nullopt;
}

RecordFrameResponse show_record_cell_frame(
    const char* id, LogLevel level, bool selected, float width, float height,
    const std::function<void(ImVec2 inner_min, ImVec2 inner_max)>& content) {
    RecordFrameResponse response;
    // Taken before the button, which moves the cursor on. The hover test must directly follow the
    // button, as it asks about the last item.
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + width, min.y + height);
    response.clicked = ImGui::InvisibleButton(id, ImVec2(width, height));
    response.hovered = ImGui::IsItemHovered();
    response.secondary_clicked = response.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    response.min = min;
    response.max = max;

    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (const auto fill = record_frame_fill(level, selected))
        draw->AddRectFilled(min, max, *fill);
    content(ImVec2(min.x, min.y + kRecordFrameMarginY), ImVec2(max.x, max.y - kRecordFrameMarginY));
    if (selected) {
        draw->AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f),
                      palette::kSelectionStroke, 0.0f, 0, 1.0f);
        draw->AddLine(ImVec2(min.x + 2.0f, min.y + 3.0f), ImVec2(min.x + 2.0f, max.y - 3.0f),
                      palette::kSelectionStroke, 3.0f);
    }
    return response;
}

}  // namespace morvel::ui
