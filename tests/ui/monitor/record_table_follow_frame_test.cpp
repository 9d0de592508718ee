// Following incoming records in the program's real window: the table keeps its end in view
// while records arrive, also after the retained records were cleared, and while the table's
// height or identity changes under it (the results pane opened and closed, a notice above
// the table, another monitor shown for a while).
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "ui/frame_driver.hpp"
#include "ui/monitor/record_table_rules.hpp"
#include "ui/quiet_creation.hpp"

namespace morvel::ui::testing {
namespace {

struct TableScroll {
    float y = -1;
    float max = -1;
    float height = -1;
    ImVec2 centre;
};

// The scroll state of the first monitor's record table, read while the frame draws.
TableScroll table_scroll(const AppState& app) {
    const MonitorSession& m = app.monitor_set.monitors.front();
    const std::uint32_t identity =
        record_table_identity({m.id, m.clear_generation, m.search_panel_open, m.search_text,
                               m.show_info, m.show_warn, m.show_error});
    char suffix[16];
    ImFormatString(suffix, sizeof suffix, "/%08X", identity);
    for (ImGuiWindow* w : GImGui->Windows) {
        const std::string name = w->Name;
        if (w->Active && name.ends_with(suffix))
            return TableScroll{w->Scroll.y, w->ScrollMax.y, w->Size.y, w->Rect().GetCenter()};
    }
    return {};
}

struct FollowingTable {
    FrameDriver driver{quiet_creation()};
    std::uint64_t next_id = 1;

    FollowingTable() { driver.frames(2); }
    MonitorSession& monitor() { return driver.app().monitor_set.monitors.front(); }
    void append(int count) {
        for (int i = 0; i < count; ++i) {
            const std::uint64_t id = next_id++;
            const std::string text = "line " + std::to_string(id);
            monitor().retained.push_back(std::make_shared<const LogRecord>(
                id, "10:00:00.000", LogLevel::Info, std::nullopt, text, text));
        }
    }
    // `frames` frames, each appending `per_frame` records; the table's scroll after the last.
    TableScroll arrive(int frames, int per_frame) {
        TableScroll scroll;
        for (int f = 0; f < frames; ++f) {
            append(per_frame);
            driver.frame([&](AppState& app) { scroll = table_scroll(app); });
        }
        return scroll;
    }
    // Records arrive until the background search has listed all of them; the table's scroll
    // in the frame that shows them.
    TableScroll arrive_and_list(int count) {
        append(count);
        const std::uint64_t total = next_id - 1;
        EXPECT_TRUE(driver.run_until([total](const AppState& app) {
            const MonitorSession& m = app.monitor_set.monitors.front();
            return m.current_result && m.current_result->scanned == total;
        }));
        TableScroll scroll;
        driver.frame([&](AppState& app) { scroll = table_scroll(app); });
        return scroll;
    }
};

TEST(RecordTableFollow, NewRecordsStayInViewBeforeAndAfterAClear) {
    FollowingTable t;
    ASSERT_TRUE(t.monitor().follow_incoming);
    TableScroll scroll = t.arrive(30, 2);
    ASSERT_GT(scroll.max, 0.0f);
    EXPECT_FLOAT_EQ(scroll.y, scroll.max);

    t.driver.frame([](AppState& app) {
        app.frame.actions.push_back(session_action::ClearLogs{app.monitor_set.monitors.front().id});
    });
    ASSERT_TRUE(t.monitor().retained.empty());
    ASSERT_TRUE(t.monitor().follow_incoming);
    // Records arrive one by one, past the point where the table starts to scroll.
    scroll = t.arrive(60, 1);
    ASSERT_GT(scroll.max, 0.0f);
    EXPECT_FLOAT_EQ(scroll.y, scroll.max);
    scroll = t.arrive(10, 5);
    EXPECT_FLOAT_EQ(scroll.y, scroll.max);
    EXPECT_TRUE(t.monitor().follow_incoming);
}

// A capture keeps appending records while the table changes height and identity under it:
// none of that is the operator scrolling up, so the end stays in view throughout.
TEST(RecordTableFollow, TheEndStaysInViewWhileTheTableChangesHeight) {
    FollowingTable t;
    TableScroll scroll = t.arrive(30, 2);
    ASSERT_GT(scroll.max, 0.0f);
    EXPECT_FLOAT_EQ(scroll.y, scroll.max);
    const float full_height = scroll.height;

    // A word typed in the search opens the results pane below the table, which leaves the
    // table a height that is no whole number of points.
    t.monitor().search_text = "line";
    t.monitor().search_panel_open = true;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("results pane open, listing " + std::to_string(i));
        scroll = t.arrive_and_list(3);
        ASSERT_LT(scroll.height, full_height);
        EXPECT_FLOAT_EQ(scroll.y, scroll.max);
    }
    t.driver.screenshot("record_table_following_above_results");

    // The pane closed with its close button: the rightmost icon button of the pane's header.
    std::optional<FoundItem> close;
    for (const FoundItem& item : t.driver.items()) {
        if (item.window.find("##search_results_pane") != std::string::npos &&
            item.max.x - item.min.x == 26.0f && item.max.y - item.min.y == 26.0f &&
            (!close || item.max.x > close->max.x))
            close = item;
    }
    ASSERT_TRUE(close.has_value());
    t.driver.click_item(*close);
    ASSERT_FALSE(t.monitor().search_panel_open);
    ASSERT_EQ(t.monitor().search_text, "");
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("results pane closed " + std::to_string(i));
        scroll = t.arrive(1, 2);
        EXPECT_FLOAT_EQ(scroll.height, full_height);
        EXPECT_FLOAT_EQ(scroll.y, scroll.max);
    }

    // A notice above the table makes it shorter; dismissed, taller again.
    t.driver.app().monitor_set.notice = SessionNotice{"Something happened.", "Notice", true};
    scroll = t.arrive(3, 2);
    EXPECT_LT(scroll.height, full_height);
    EXPECT_FLOAT_EQ(scroll.y, scroll.max);
    t.driver.screenshot("record_table_following_under_a_notice");
    t.driver.app().monitor_set.notice.reset();
    scroll = t.arrive(3, 2);
    EXPECT_FLOAT_EQ(scroll.height, full_height);
    EXPECT_FLOAT_EQ(scroll.y, scroll.max);

    // The side panel hidden: the table gets wider.
    t.driver.app().navigation.sidebar_hidden = true;
    scroll = t.arrive(3, 2);
    EXPECT_FLOAT_EQ(scroll.y, scroll.max);

    // Another monitor shown while records keep arriving, then this one again.
    t.driver.frame([](AppState& app) { app.frame.actions.push_back(session_action::AddMonitor{}); });
    ASSERT_EQ(t.driver.app().monitor_set.monitors.size(), 2u);
    ASSERT_NE(t.driver.app().monitor_set.active_monitor_id, t.monitor().id);
    t.arrive(5, 4);
    const std::uint64_t first = t.monitor().id;
    t.driver.frame([first](AppState& app) {
        app.frame.actions.push_back(session_action::SelectMonitor{first});
    });
    scroll = t.arrive(3, 2);
    EXPECT_FLOAT_EQ(scroll.y, scroll.max);
    EXPECT_TRUE(t.monitor().follow_incoming);

    // The operator's own wheel leaves the end: the view stays where it was put.
    t.driver.move_mouse(scroll.centre);
    t.driver.frame();
    t.driver.wheel(3.0f);
    scroll = t.arrive(1, 0);
    const float put = scroll.y;
    ASSERT_LT(put, scroll.max);
    scroll = t.arrive(5, 2);
    EXPECT_FLOAT_EQ(scroll.y, put);

    // A level switch turned off and on again: the table is a fresh one, which shows its end
    // while following.
    t.monitor().show_info = false;
    ASSERT_TRUE(t.driver.run_until([](const AppState& app) {
        const MonitorSession& m = app.monitor_set.monitors.front();
        return m.search_query && !m.search_query->show_info && m.current_result &&
               !m.search_running;
    }));
    t.driver.frame();  // the table under the switch, without Info records
    t.monitor().show_info = true;
    scroll = t.arrive(3, 2);
    EXPECT_FLOAT_EQ(scroll.y, scroll.max);
    EXPECT_GT(scroll.y, put);
}

}  // namespace
}  // namespace morvel::ui::testing
