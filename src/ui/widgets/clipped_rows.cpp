#include "ui/widgets/clipped_rows.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <vector>

namespace morvel::ui {

namespace {

// A popup opened from `window` (one of its rows' menus) is open.
bool popup_opened_from(const ImGuiWindow* window) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    for (int i = g.BeginPopupStack.Size; i < g.OpenPopupStack.Size; ++i) {
        if (g.OpenPopupStack[i].SourceWindow == window)
            return true;
    }
    return false;
}

// Puts the cursor at the start of a line at `y`, as if rows ending there had been drawn.
void seek_line(ImGuiWindow* window, float y) {
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    window->DC.CursorPos.y = y;
    window->DC.CursorMaxPos.y = std::max(window->DC.CursorMaxPos.y, y - spacing);
    window->DC.CursorPosPrevLine.y = y - spacing;
    window->DC.PrevLineSize.y = 0.0f;
}

// The cursor's line after a line of `height` that starts at `y`, as the toolkit advances it.
float next_line(float y, float height) {
    return IM_FLOOR(y + height + ImGui::GetStyle().ItemSpacing.y);
}

}  // namespace

ClippedRowSpan rows_in_view(std::span<const float> tops, float list_end, float view_min,
                            float view_max) {
    const std::size_t count = tops.size();
    if (count == 0)
        return {};
    // The first row whose bottom is below view_min, and the end of the rows above view_max.
    const auto after_min = std::upper_bound(tops.begin(), tops.end(), view_min);
    std::size_t first = static_cast<std::size_t>(after_min - tops.begin());
    if (first > 0 && (first < count || list_end > view_min))
        --first;
    const std::size_t end =
        static_cast<std::size_t>(std::lower_bound(tops.begin(), tops.end(), view_max) - tops.begin());
    return {first > 0 ? first - 1 : 0, std::min(std::max(end, first) + 1, count)};
}

void clipped_rows(std::size_t count, const std::function<float(std::size_t)>& height,
                  const std::function<void(std::size_t)>& draw) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (count == 0 || window->SkipItems)
        return;
    if (popup_opened_from(window)) {
        for (std::size_t i = 0; i < count; ++i)
            draw(i);
        return;
    }
    std::vector<float> heights(count);
    std::vector<float> tops(count);
    float y = window->DC.CursorPos.y;
    for (std::size_t i = 0; i < count; ++i) {
        tops[i] = y;
        heights[i] = height(i);
        y = next_line(y, heights[i]);
    }
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    ImRect view = window->ClipRect;
    if (g.NavMoveScoringItems && g.NavWindow == window &&
        g.NavScoringNoClipRect.Min.y < g.NavScoringNoClipRect.Max.y)
        view.Add(g.NavScoringNoClipRect);
    const ClippedRowSpan span = rows_in_view(tops, y, view.Min.y, view.Max.y);
    if (span.first > 0)
        seek_line(window, tops[span.first]);
    for (std::size_t i = span.first; i < span.end; ++i)
        draw(i);
    if (span.end < count) {
        // The rows below continue from where the drawn rows ended.
        float below = span.first < span.end ? window->DC.CursorPos.y : tops[span.end];
        for (std::size_t i = span.end; i < count; ++i)
            below = next_line(below, heights[i]);
        seek_line(window, below);
    }
}

}  // namespace morvel::ui
