#include "app/shell/workspace_navigation.hpp"

#include <gtest/gtest.h>

#include <set>

namespace morvel {
namespace {

struct Navigation : ::testing::Test {
    WorkspaceNavigation nav;
    std::set<std::uint64_t> monitors = {1, 2};
    NavigationContext context() {
        NavigationContext c;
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
    monitors.erase(1);
    EXPECT_FALSE(back_target(two, context()));
    EXPECT_EQ(navigation_disabled_reason(two, context(), NavigationDirection::Back),
              "No earlier workspace view");
}

TEST_F(Navigation, HistoryKeepsItsNewest64) {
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
    EXPECT_TRUE(workspace_view_navigable(WorkspaceView::project("p1", 3), c));
    EXPECT_FALSE(workspace_view_navigable(WorkspaceView::project("p1", 2), c));
    EXPECT_FALSE(workspace_view_navigable(WorkspaceView::project("p2", 3), c));
    record_workspace_view(nav, WorkspaceView::project("p1", 3));
    record_workspace_view(nav, WorkspaceView::monitor(1));
    c.read_pending = true;
    EXPECT_EQ(navigation_disabled_reason(nav, c, NavigationDirection::Back),
              "Waiting for the current project request");
    c.read_worker_exists = false;
    EXPECT_EQ(navigation_disabled_reason(nav, c, NavigationDirection::Back),
              "No earlier workspace view");
}

}  // namespace
}  // namespace morvel
