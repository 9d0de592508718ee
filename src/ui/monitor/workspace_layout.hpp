// The heights of the monitor workspace's record table and search-results pane, and the
// splitter between them.
#pragma once

namespace morvel::ui {

struct WorkspacePaneHeights {
    float usable = 0;      // H: the height shared by the table and the pane
    float pane_min = 0;    // m
    float pane_max = 0;    // M
    float pane = 0;        // P, 0 without the pane
    float table = 0;
};

// A: the available height; s: the vertical item spacing; ratio: the monitor's pane ratio.
WorkspacePaneHeights workspace_pane_heights(float available, float item_spacing, float ratio,
                                            bool pane_shown);

// The pane ratio after the splitter was dragged by `pointer_dy` points this frame; the ratio
// stays when there is no usable height.
float splitter_ratio_after_drag(const WorkspacePaneHeights& heights, float ratio,
                                float pointer_dy);

}  // namespace morvel::ui
