// Clicking an item of the popup menu open last: the program's own panels behind a test's
// page can hold items of the same labels.
#pragma once

#include <string>
#include <vector>

#include "ui/frame_driver.hpp"

namespace morvel::ui::testing {

inline bool click_in_menu(FrameDriver& driver, const std::string& label) {
    const std::vector<FoundItem> items = driver.items();
    for (auto item = items.rbegin(); item != items.rend(); ++item)
        if (item->window.rfind("##Popup_", 0) == 0)
            return driver.click_in(item->window, label);
    return false;
}

// A double click on the first record row of the remote list, which opens the inspector.
inline bool double_click_first_row(FrameDriver& driver) {
    const auto row = driver.find("##row");
    if (!row)
        return false;
    driver.click_at(row->centre());
    driver.click_at(row->centre());
    return true;
}

}  // namespace morvel::ui::testing
