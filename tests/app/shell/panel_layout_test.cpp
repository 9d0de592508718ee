/*
 * Pins down the choices behind the shell's layout: which view fills the window, which panel stands
 * at its left, where the profile selector goes and what margin the command bar has. Each test
 * hands plain inputs to a function and compares the value it returns, so nothing is drawn and no
 * state is shared between tests. Widths are tried at a threshold and just below it, because a
 * comparison that took in or left out the limit by mistake would show only there. The left panel
 * tests mostly start from device_monitor() and change the fields they are about.
 */
#include "app/shell/panel_layout.hpp"

#include <gtest/gtest.h>

#include "app/session/monitors/monitor_session.hpp"

namespace morvel {
namespace {

// Several flags are set at once to show which one wins. The first three rows share the same base:
// adding the second flag moves the choice from the profile to the preferences, and adding the
// fourth moves it on to the monitor workspace. The last row, with no flag set, shows the fallback.
TEST(ChooseWindowView, TakesTheFirstViewThatApplies) {
    struct Case {
        WindowViewInputs in;
        WindowView view;
    };
    const Case cases[] = {
        {{true, false, true, false, true, false}, WindowView::ProfileView},
        {{true, true, true, false, true, false}, WindowView::PreferencesEditor},
        {{true, true, true, true, true, false}, WindowView::MonitorWorkspace},
        {{false, false, false, false, true, true}, WindowView::ProjectsWorkspace},
        {{false, false, false, false, false, false}, WindowView::ProjectsWorkspace},
    };
    for (const Case& c : cases)
        EXPECT_EQ(choose_window_view(c.in), c.view);
}

// Every local monitor keeps the monitor workspace and its rail, whatever its records came
// from; a shared recording has the collaboration workspace.
TEST(IsDeviceMonitor, EveryLocalMonitorWhateverItsRecordsCameFrom) {
    // Only the shared session has another source kind. The other three keep the default and differ
    // in recovery notes, label and text, none of which may influence the answer.
    MonitorSession fresh;
    MonitorSession recovered;
    recovered.source_notes.recovery = RecoveryOutcome::Corrupt;
    recovered.recovery_title = "Capture tail corrupt";
    recovered.recovery_detail = "Incomplete capture: corrupt tail; stopped at the valid prefix.";
    MonitorSession reopened;
    reopened.source_label = "/home/operator/bench.morvel";
    reopened.notes_text = "Capture was interrupted. Device output may be missing.";
    MonitorSession shared;
    shared.source_kind = MonitorSourceKind::SharedRecording;
    EXPECT_TRUE(is_device_monitor(fresh));
    EXPECT_TRUE(is_device_monitor(recovered));
    EXPECT_TRUE(is_device_monitor(reopened));
    EXPECT_FALSE(is_device_monitor(shared));
}

// Inputs that lead to the monitor rail. The two widths are separate because they decide different
// things: window_width the form of the account area, available_width that of the rail and whether
// it fits beside an open selector.
LeftPanelInputs device_monitor(float window_width, float available_width) {
    LeftPanelInputs in;
    in.displayed_is_device_monitor = true;
    in.destination_found = true;
    in.destination_is_device_monitor = true;
    in.window_width = window_width;
    in.available_width = available_width;
    return in;
}

TEST(ChooseLeftPanel, WidthsAndMarginsAtTheThresholds) {
    // The monitor rail: 256 wide with margin 24, or 184 with 12 below 680 points.
    EXPECT_EQ(choose_left_panel(device_monitor(1200, 680)),
              (LeftPanelChoice{LeftPanel::NavigationRail, {256, 24, 0}}));
    // The width is fractional, so half a point below 680 already gives the narrow rail.
    EXPECT_EQ(choose_left_panel(device_monitor(1200, 679.5f)),
              (LeftPanelChoice{LeftPanel::NavigationRail, {184, 12, 0}}));

    // Beside the projects views: 224 with 16 by 16, or 48 with 8 by 16 below 900.
    LeftPanelInputs projects = device_monitor(900, 900);
    // The inputs still describe a device monitor, so this also shows that the projects view takes
    // precedence over the rail.
    projects.projects_view = true;
    EXPECT_EQ(choose_left_panel(projects),
              (LeftPanelChoice{LeftPanel::AccountArea, {224, 16, 16}}));
    projects.window_width = 899;
    EXPECT_EQ(choose_left_panel(projects), (LeftPanelChoice{LeftPanel::AccountArea, {48, 8, 16}}));
    LeftPanelInputs remote;
    remote.window_width = 1200;
    EXPECT_EQ(choose_left_panel(remote).panel, LeftPanel::AccountArea);

    // The narrow header when the destination is not a device monitor.
    LeftPanelInputs header = device_monitor(1200, 1200);
    // The displayed monitor is still a device monitor; the destination alone decides. The header
    // stays 48 wide even in a window of 1200.
    header.destination_is_device_monitor = false;
    EXPECT_EQ(choose_left_panel(header), (LeftPanelChoice{LeftPanel::AppHeader, {48, 8, 16}}));
}

TEST(ChooseLeftPanel, NoPanelWhenHiddenWithoutDestinationOrCrowdedBySelector) {
    LeftPanelInputs hidden = device_monitor(1200, 1200);
    hidden.sidebar_hidden = true;
    EXPECT_EQ(choose_left_panel(hidden).panel, LeftPanel::None);

    LeftPanelInputs no_destination = device_monitor(1200, 1200);
    no_destination.destination_found = false;
    EXPECT_EQ(choose_left_panel(no_destination).panel, LeftPanel::None);

    // An open profile selector hides the rail below 844 points, unless a settings view shows.
    LeftPanelInputs selector = device_monitor(1200, 843);
    selector.profile_selector_open = true;
    EXPECT_EQ(choose_left_panel(selector).panel, LeftPanel::None);
    selector.available_width = 844;
    EXPECT_EQ(choose_left_panel(selector).panel, LeftPanel::NavigationRail);
    // Back to the width that hid the rail, so only the settings view can explain its return.
    selector.available_width = 843;
    selector.editor_or_profile_showing = true;
    EXPECT_EQ(choose_left_panel(selector).panel, LeftPanel::NavigationRail);
}

// The floating selector is 228 wide, or as wide as the space if that is less, here 200. Its third
// value is 484 for a height of 600, which is 116 less; for a height of 100 that would be negative,
// and the result is 1.
TEST(PlaceProfileSelector, SidePanelFrom508PointsElseFloating) {
    EXPECT_EQ(place_profile_selector(508, 600), (ProfileSelectorPlacement{true, 228, 0, 12, 14}));
    EXPECT_EQ(place_profile_selector(507, 600), (ProfileSelectorPlacement{false, 228, 484, 0, 0}));
    EXPECT_EQ(place_profile_selector(200, 100), (ProfileSelectorPlacement{false, 200, 1, 0, 0}));
}

TEST(CommandBarPanel, MarginNarrowsBelow420Points) {
    EXPECT_EQ(command_bar_panel(420), (PanelBox{116, 28, 10}));
    EXPECT_EQ(command_bar_panel(419), (PanelBox{116, 12, 10}));
}

}  // namespace
}  // namespace morvel
