/*
 * Drives the title bar through simulated pointer input in a headless GUI and checks the outcome it
 * reports. The fixture holds the state that outlives a frame: navigation, known monitors, current
 * view and the maximized flag. Each frame builds fresh inputs from that state, and a click gathers
 * the outcomes of several frames into one, so a test need not know which frame reported an action.
 */
#include "ui/window/title_bar.hpp"

#include <gtest/gtest.h>

#include <set>

#include "ui/headless_gui.hpp"

namespace morvel::ui {
namespace {

struct TitleBar : ::testing::Test {
    testing::HeadlessGui gui;
    WorkspaceNavigation nav;
    std::set<std::uint64_t> monitors = {1, 2};
    bool maximized = false;
    std::optional<WorkspaceView> current = WorkspaceView::monitor(1);

    TitleBarOutcome frame() {
        TitleBarOutcome out;
        gui.bare_frame([&] {
            TitleBarInputs in;
            in.navigation = &nav;
            in.context.monitor_exists = [this](std::uint64_t id) { return monitors.contains(id); };
            in.current_view = current;
            in.maximized = maximized;
            out = show_title_bar(in);
        });
        // Applied before the next frame, so a second Back click starts from the position the first
        // one reached.
        if (out.move_to)
            nav.position = *out.move_to;  // the frame's move, as the caller carries it out
        return out;
    }

    // Press and release at a point `clicks` times; the outcomes of all frames, merged.
    TitleBarOutcome click(ImVec2 at, int clicks = 1) {
        // Flags accumulate, so a start_drag in any frame of the click survives to the end; the
        // optionals keep the latest value reported.
        TitleBarOutcome merged;
        auto take = [&](const TitleBarOutcome& o) {
            merged.close_clicked |= o.close_clicked;
            merged.window.minimize |= o.window.minimize;
            merged.window.start_drag |= o.window.start_drag;
            if (o.window.set_maximized)
                merged.window.set_maximized = o.window.set_maximized;
            if (o.move_to)
                merged.move_to = o.move_to;
        };
        // A frame with the pointer in place and the button up comes first, so the press is not
        // also the pointer's arrival.
        gui.pointer(at, false);
        take(frame());
        for (int i = 0; i < clicks; ++i) {
            gui.pointer(at, true);
            take(frame());
            gui.pointer(at, false);
            take(frame());
        }
        return merged;
    }
};

TEST_F(TitleBar, WindowControlsFromTheRightEdge) {
    const float right = 1200 - 8;
    EXPECT_TRUE(click(ImVec2(right - 20, 12)).close_clicked);
    const TitleBarOutcome maximize = click(ImVec2(right - 60, 12));
    ASSERT_TRUE(maximize.window.set_maximized);
    EXPECT_TRUE(*maximize.window.set_maximized);  // not maximized (or unknown) → maximize
    // The title bar only asks for the change; the test must set the flag itself before the same
    // button asks to restore.
    maximized = true;
    EXPECT_FALSE(*click(ImVec2(right - 60, 12)).window.set_maximized);
    EXPECT_TRUE(click(ImVec2(right - 100, 12)).window.minimize);
    EXPECT_FALSE(click(ImVec2(right - 100, 12)).close_clicked);
}

TEST_F(TitleBar, DoubleClickOnTheFreeAreaMaximizesWithoutADrag) {
    const TitleBarOutcome twice = click(ImVec2(600, 12), 2);
    ASSERT_TRUE(twice.window.set_maximized);
    EXPECT_TRUE(*twice.window.set_maximized);
    EXPECT_FALSE(twice.window.start_drag);
    // A double click on a control does neither.
    const TitleBarOutcome on_control = click(ImVec2(1200 - 8 - 100, 12), 2);
    EXPECT_TRUE(on_control.window.minimize);
    EXPECT_FALSE(on_control.window.set_maximized);
    EXPECT_FALSE(on_control.window.start_drag);
}

TEST_F(TitleBar, DraggingTheFreeAreaStartsOneWindowMove) {
    gui.pointer(ImVec2(600, 12), false);
    frame();
    gui.pointer(ImVec2(600, 12), true);
    frame();
    // Only the five frames that move the held pointer, from x = 610 to 650, are counted; a start
    // repeated during the drag would make this more than 1.
    int starts = 0;
    for (int i = 1; i <= 5; ++i) {
        gui.pointer(ImVec2(600.0f + 10.0f * static_cast<float>(i), 12), true);
        starts += frame().window.start_drag ? 1 : 0;
    }
    EXPECT_EQ(starts, 1);
}

TEST_F(TitleBar, SidebarToggleAndBackThroughTheHistory) {
    current = WorkspaceView::monitor(1);
    frame();
    current = WorkspaceView::monitor(2);
    frame();
    // The sidebar toggle sits first, 8 points in; Back next to it.
    click(ImVec2(8 + 12, 12));
    EXPECT_TRUE(nav.sidebar_hidden);
    // Otherwise the following frames would still report monitor 2 as current after the move to
    // entry 0.
    current.reset();
    // x = 48: the margin of 8, the 24-point toggle, a gap of 4, then 12 into Back.
    const TitleBarOutcome back = click(ImVec2(8 + 24 + 4 + 12, 12));
    ASSERT_TRUE(back.move_to);
    EXPECT_EQ(*back.move_to, 0u);
    // At the oldest entry there is no earlier view: a click does nothing.
    EXPECT_FALSE(click(ImVec2(8 + 24 + 4 + 12, 12)).move_to);
}

}  // namespace
}  // namespace morvel::ui
