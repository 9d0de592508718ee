// Following incoming records in the program's real window: the table keeps its end in view
// while records arrive, also after the retained records were cleared.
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
};

// The scroll state of the first monitor's record table, read while the frame draws.
TableScroll table_scroll(const AppState& app) {
    const MonitorSession& m = app.monitor_set.monitors.front();
    const std::uint32_t identity = record_table_identity(
        {m.id, m.clear_generation, false, m.search_text, m.show_info, m.show_warn, m.show_error});
    char suffix[16];
    ImFormatString(suffix, sizeof suffix, "/%08X", identity);
    for (ImGuiWindow* w : GImGui->Windows) {
        const std::string name = w->Name;
        if (w->Active && name.ends_with(suffix))
            return TableScroll{w->Scroll.y, w->ScrollMax.y};
    }
    return {};
}

struct FollowingTable {
    FrameDriver driver{quiet_creation()};
    std::uint64_t next_id = 1;

    FollowingTable() { driver.frames(2); }
    MonitorSession& monitor() { return driver.app().monitor_set.monitors.front(); }
    // `frames` frames, each appending `per_frame` records; the table's scroll after the last.
    TableScroll arrive(int frames, int per_frame) {
        TableScroll scroll;
        for (int f = 0; f < frames; ++f) {
            for (int i = 0; i < per_frame; ++i) {
                const std::uint64_t id = next_id++;
                const std::string text = "line " + std::to_string(id);
                monitor().retained.push_back(std::make_shared<const LogRecord>(
                    id, "10:00:00.000", LogLevel::Info, std::nullopt, text, text));
            }
            driver.frame([&](AppState& app) { scroll = table_scroll(app); });
        }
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

}  // namespace
}  // namespace morvel::ui::testing
