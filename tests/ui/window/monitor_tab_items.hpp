// The monitor tabs among the items a frame submitted.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "ui/frame_driver.hpp"
#include "ui/window/main_panels.hpp"
#include "ui/window/utility_tabs.hpp"

namespace morvel::ui::testing {

// Monitor tabs come first in the strip, in the order of the monitor set. They sit in the
// strip's scrolling row, not in the strip itself (where the row's own region is an item of the
// same height). Gives them in the strip's order, left to right.
inline std::vector<FoundItem> monitor_tab_items(const std::vector<FoundItem>& items) {
    std::vector<FoundItem> tabs;
    for (const FoundItem& item : items) {
        if (item.window.rfind(kTabStripPanelName, 0) == 0 &&
            item.window.find("##monitor_tab_row") != std::string::npos &&
            item.max.y - item.min.y == kTabHeight && item.max.x - item.min.x >= 132.0f)
            tabs.push_back(item);
    }
    std::sort(tabs.begin(), tabs.end(),
              [](const FoundItem& a, const FoundItem& b) { return a.min.x < b.min.x; });
    return tabs;
}

}  // namespace morvel::ui::testing
