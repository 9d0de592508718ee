// The workspace sidebar in the program's frames, wide and narrow: every control it offers is
// at least 32 × 32 points, a monitor with a one-letter title included, and tells an assistive
// reader that it is a button and what it is called.
#include <gtest/gtest.h>

#include <imgui.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/shell/panel_layout.hpp"
#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/widgets/accessibility.hpp"
#include "ui/window/main_panels.hpp"

namespace morvel::ui::testing {
namespace {

// The controls of the sidebar (and of the menu it opened, the one popup open) that the last
// frame submitted.
std::vector<FoundItem> sidebar_controls(const FrameDriver& driver) {
    std::vector<FoundItem> controls;
    for (const FoundItem& item : driver.items()) {
        const bool in_sidebar =
            item.window.rfind(kLeftPanelName, 0) == 0 || item.window.rfind("##Popup_", 0) == 0;
        // The workspace list's scroll area is an item of the panel too, not a control.
        const bool list_area = item.window == kLeftPanelName && item.max.y - item.min.y > 100.0f;
        if (in_sidebar && item.id != 0 && item.visible && !list_area)
            controls.push_back(item);
    }
    return controls;
}

void expect_button_note(std::string_view label) {
    const AccessibleNote* note = find_accessible(label);
    ASSERT_NE(note, nullptr) << label;
    EXPECT_EQ(note->role, AccessibleRole::Button) << label;
}

TEST(WorkspaceSidebarFrames, ControlsAreAtLeast32PointsSquareAndSayTheyAreButtons) {
    struct Case {
        int width;
        bool narrow;
    };
    for (const Case c : {Case{1200, false}, Case{860, true}}) {
        SCOPED_TRACE(c.width);
        FrameDriver driver(quiet_creation(), FrameDriverOptions{c.width, 700});
        driver.frames(2);
        driver.app().monitor_set.monitors.front().title = "A";
        driver.frame([](AppState& a) { a.frame.actions.push_back(session_action::OpenProjects{}); });
        driver.frame();
        ASSERT_EQ(current_window_view(driver.app()), WindowView::ProjectsWorkspace);
        if (c.narrow) {
            // The monitors are in the "Workspace" menu.
            ASSERT_TRUE(driver.click(" ###workspace_menu"));
            driver.frame();
        }
        ASSERT_TRUE(driver.find("##A")) << "the monitor's entry";

        const std::vector<FoundItem> controls = sidebar_controls(driver);
        EXPECT_GE(controls.size(), 4u);
        for (const FoundItem& item : controls) {
            EXPECT_GE(item.max.x - item.min.x, 32.0f) << item.window << " " << item.id;
            EXPECT_GE(item.max.y - item.min.y, 32.0f) << item.window << " " << item.id;
        }
        // What an assistive reader would be told of each: a button, and its label.
        for (std::string_view label : {"Projects", "Settings", "Account menu", "A"})
            expect_button_note(label);
        if (c.narrow)
            expect_button_note("Workspace");
    }
}

}  // namespace
}  // namespace morvel::ui::testing
