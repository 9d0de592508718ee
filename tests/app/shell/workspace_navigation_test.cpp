/*
 * Checks which entries of the workspace view history can be reached and what a move to one of them
 * shows. The fixture tests record views into a WorkspaceNavigation, then ask for a target index or
 * a disabled reason against a NavigationContext that describes the app's state. A target is
 * returned as an index, and the test that goes back stores it as the position itself. The last
 * test builds a whole app state, writes the history by hand and moves through it with
 * move_to_workspace_view.
 */
#include "app/shell/workspace_navigation.hpp"

#include <gtest/gtest.h>

#include <set>

#include "app/shell/app_frame.hpp"
#include "app/shell/panel_layout.hpp"
#include "startup_fixtures.hpp"

namespace morvel {
namespace {

struct Navigation : ::testing::Test {
    WorkspaceNavigation nav;
    std::set<std::uint64_t> monitors = {1, 2};
    NavigationContext context() {
        NavigationContext c;
        // The callback reads the fixture's set at the time of the call, so a monitor erased or
        // inserted later changes the answer of a context made earlier. It holds this, so a context
        // must not outlive the fixture.
        c.monitor_exists = [this](std::uint64_t id) { return monitors.contains(id); };
        c.settings_editor_exists = true;
        return c;
    }
    WorkspaceView at(std::size_t i) { return nav.history.at(i); }
};

TEST_F(Navigation, OneEntryDisablesBothButtons) {
    record_workspace_view(nav, WorkspaceView::monitor(1));
    EXPECT_EQ(navigation_disabled_reason(nav, context(), NavigationDirection::Back),
              "No earlier workspace view");
    EXPECT_EQ(navigation_disabled_reason(nav, context(), NavigationDirection::Forward),
              "No later workspace view");
}

TEST_F(Navigation, BackThenANewViewCutsTheForwardPart) {
    record_workspace_view(nav, WorkspaceView::monitor(1));
    record_workspace_view(nav, WorkspaceView::settings());
    record_workspace_view(nav, WorkspaceView::settings());  // the same view adds nothing
    ASSERT_EQ(nav.history.size(), 2u);
    const auto back = back_target(nav, context());
    ASSERT_EQ(back, 0u);
    nav.position = *back;  // the move
    EXPECT_EQ(forward_target(nav, context()), 1u);
    EXPECT_FALSE(navigation_disabled_reason(nav, context(), NavigationDirection::Forward));
    // The position is 0 here, so the settings entry at index 1 is dropped before projects is
    // added. The size stays 2 and the position follows the new entry to index 1.
    record_workspace_view(nav, WorkspaceView::projects());
    ASSERT_EQ(nav.history.size(), 2u);
    EXPECT_EQ(at(1).kind, WorkspaceView::Kind::Projects);
    EXPECT_EQ(nav.position, 1u);
}

TEST_F(Navigation, EntriesEqualToTheCurrentOneAndClosedMonitorsAreSkipped) {
    record_workspace_view(nav, WorkspaceView::monitor(1));
    record_workspace_view(nav, WorkspaceView::monitor(2));
    record_workspace_view(nav, WorkspaceView::monitor(1));
    EXPECT_EQ(back_target(nav, context()), 1u);  // A, B, A goes back to B, not the first A

    WorkspaceNavigation two;
    record_workspace_view(two, WorkspaceView::monitor(1));
    record_workspace_view(two, WorkspaceView::monitor(2));
    // Monitor 1 is the only entry before the current one, so once it is gone nothing is left to go
    // back to, although the history still holds two entries.
    monitors.erase(1);
    EXPECT_FALSE(back_target(two, context()));
    EXPECT_EQ(navigation_disabled_reason(two, context(), NavigationDirection::Back),
              "No earlier workspace view");
}

TEST_F(Navigation, HistoryKeepsItsNewest64) {
    // Ids 0 to 69 make 70 entries. Keeping 64 drops the oldest six, so id 6 is now first and the
    // position is 63, the last index.
    for (std::uint64_t i = 0; i < 70; ++i) {
        monitors.insert(i);
        record_workspace_view(nav, WorkspaceView::monitor(i));
    }
    EXPECT_EQ(nav.history.size(), 64u);
    EXPECT_EQ(at(0).monitor_id, 6u);
    EXPECT_EQ(nav.position, 63u);
}

TEST_F(Navigation, DisabledReasonsInOrder) {
    record_workspace_view(nav, WorkspaceView::monitor(1));
    record_workspace_view(nav, WorkspaceView::monitor(2));
    NavigationContext c = context();
    // Both conditions hold at once, which shows that closing is reported before the open editor.
    // Clearing it lets the second reason through.
    c.window_closing = true;
    c.access_editor_open = true;
    EXPECT_EQ(navigation_disabled_reason(nav, c, NavigationDirection::Back), "Workspace is closing");
    c.window_closing = false;
    EXPECT_EQ(navigation_disabled_reason(nav, c, NavigationDirection::Back),
              "Close the access editor to navigate");
}

TEST_F(Navigation, ProjectEntriesNeedTheCurrentReadGeneration) {
    NavigationContext c = context();
    c.read_worker_exists = true;
    c.read_generation = 3;
    c.loaded_project_ids = {"p1"};
    // A project entry needs both a matching generation and a loaded id: the next two checks break
    // one condition each.
    EXPECT_TRUE(workspace_view_navigable(WorkspaceView::project("p1", 3), c));
    EXPECT_FALSE(workspace_view_navigable(WorkspaceView::project("p1", 2), c));
    EXPECT_FALSE(workspace_view_navigable(WorkspaceView::project("p2", 3), c));
    record_workspace_view(nav, WorkspaceView::project("p1", 3));
    record_workspace_view(nav, WorkspaceView::monitor(1));
    // The entry for p1 is itself navigable, so the pending read alone is what blocks the way back.
    c.read_pending = true;
    EXPECT_EQ(navigation_disabled_reason(nav, c, NavigationDirection::Back),
              "Waiting for the current project request");
    // read_pending is still true, but without a worker there is no request to wait for and the
    // project entry cannot be reached, so the reason changes.
    c.read_worker_exists = false;
    EXPECT_EQ(navigation_disabled_reason(nav, c, NavigationDirection::Back),
              "No earlier workspace view");
}

// Moving through the history shows each kind of view, hides the views it covers without
// losing their state, and keeps the settings draft the operator left.
TEST(MoveToWorkspaceView, EachKindShowsItsViewAndHidesTheOthers) {
    auto [sender, receiver] = make_channel<UpdateHandoff>(1);
    auto app = create_app_state(std::move(sender), testing::startup_without_folders());
    testing::run_frame(*app);
    ASSERT_TRUE(add_monitor_session(app->monitor_set).ok());
    ASSERT_EQ(app->monitor_set.monitors.size(), 2u);
    const std::uint64_t first = app->monitor_set.monitors[0].id;
    const std::uint64_t second = app->monitor_set.monitors[1].id;
    // This is a reference into the stored preferences, so it is good only while that stored value
    // stays in place.
    const Preferences& accepted = app->preferences_store.stored->preferences;
    open_settings_editor(app->preferences_editor, accepted);
    // The edit has to follow open_settings_editor, which is handed the accepted preferences. The
    // changed rate then tells a kept draft from a rebuilt one.
    app->preferences_editor.draft->monitor_defaults.line.baud_rate = 9600;  // unsaved
    reset_profile_editor(app->preferences_view, accepted);
    app->preferences_view.draft.display_name = "Ada";  // unsaved
    app->navigation.history = {WorkspaceView::monitor(first), WorkspaceView::settings(),
                               WorkspaceView::profile(), WorkspaceView::projects(),
                               WorkspaceView::monitor(second)};

    struct Step {
        std::size_t index;
        WindowView shown;
    };
    // Settings is reached three times, first at the start, then from a monitor and from the
    // profile, and the profile twice. A draft lost while its view was hidden would show on the
    // return.
    const Step steps[] = {
        {1, WindowView::PreferencesEditor}, {0, WindowView::MonitorWorkspace},
        {2, WindowView::ProfileView},       {4, WindowView::MonitorWorkspace},
        {1, WindowView::PreferencesEditor}, {3, WindowView::ProjectsWorkspace},
        {2, WindowView::ProfileView},       {1, WindowView::PreferencesEditor},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.index);
        move_to_workspace_view(*app, step.index);
        EXPECT_EQ(app->navigation.position, step.index);
        EXPECT_EQ(current_window_view(*app), step.shown);
        // This stops the test before the next line reads through an empty draft.
        ASSERT_TRUE(app->preferences_editor.draft.has_value());
        EXPECT_EQ(app->preferences_editor.draft->monitor_defaults.line.baud_rate, 9600u);
        EXPECT_EQ(app->preferences_view.draft.display_name, "Ada");
    }
    move_to_workspace_view(*app, 4);
    EXPECT_EQ(app->monitor_set.active_monitor_id, second);

    // A monitor that has gone: the notice says so and the position stays.
    app->navigation.history.push_back(WorkspaceView::monitor(99));
    // Index 5 is the entry just added. The position and active monitor from the move to index 4
    // must both survive the refusal.
    move_to_workspace_view(*app, 5);
    EXPECT_EQ(app->navigation.position, 4u);
    EXPECT_EQ(app->monitor_set.active_monitor_id, second);
    EXPECT_EQ(app->monitor_set.notice,
              session_refusal_notice(SessionRefusal::of(SessionRefusalKind::Missing)));
}

}  // namespace
}  // namespace morvel
