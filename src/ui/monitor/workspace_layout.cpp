/*
 * Splits the available height between the table and the pane, and turns a splitter drag back into
 * a ratio within the limits of that same split.
 */
#include "ui/monitor/workspace_layout.hpp"

#include <algorithm>

namespace morvel::ui {

WorkspacePaneHeights workspace_pane_heights(float available, float item_spacing, float ratio,
                                            bool pane_shown) {
    WorkspacePaneHeights h;
    h.usable = std::max(0.0f, available - 8.0f - 2.0f * item_spacing);
    h.pane_min = std::min(0.6f * h.usable, 66.0f);
    // std::clamp needs its low bound not above its high one. A usable height of 100 gives 60 for
    // both, so max() absorbs any rounding.
    h.pane_max = std::max(h.usable - std::min(0.4f * h.usable, 60.0f), h.pane_min);
    if (!pane_shown) {
        h.table = available;
        return h;
    }
    h.pane = std::clamp(ratio * h.usable, h.pane_min, h.pane_max);
    h.table = h.usable - h.pane;
    return h;
}

float splitter_ratio_after_drag(const WorkspacePaneHeights& heights, float ratio,
                                float pointer_dy) {
    if (heights.usable <= 0.0f)
        return ratio;
    const float pane = std::clamp(heights.pane - pointer_dy, heights.pane_min, heights.pane_max);
    return pane / heights.usable;
}

}  // namespace morvel::ui
