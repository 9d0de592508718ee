// The search journey on a live capture: the operator types a word into the search box, the
// background search lists the matching records in the results panel, a click on a result
// brings its record into view in the record table, rows picked in the table go to the
// clipboard with the copy shortcut, Exclude lists the other records and a level chip takes a
// level out of them.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string_view>

#include "e2e_program.hpp"
#include "ui/monitor/record_table_rules.hpp"
#include "ui/monitor/search_results.hpp"
#include "ui/window/main_panels.hpp"

namespace morvel::testing {
namespace {

using std::chrono::seconds;

bool shows(ui::testing::FrameDriver& driver, std::string_view text) {
    return driver.text().find(text) != std::string::npos;
}

// The record table's scroll area: the central panel's child with the tallest content.
ImGuiWindow* record_table_area() {
    const std::string prefix = std::string(ui::kCentralPanelName) + "/";
    ImGuiWindow* best = nullptr;
    for (ImGuiWindow* window : GImGui->Windows) {
        if (!window->WasActive || std::string_view(window->Name).rfind(prefix, 0) != 0)
            continue;
        if (best == nullptr || window->ContentSize.y > best->ContentSize.y)
            best = window;
    }
    return best;
}

TEST(SearchJourney, MatchesJumpCopyExcludeAndALevelFilter) {
    E2eProgram program;
    ASSERT_TRUE(program.device().ok());
    program.start();
    ui::testing::FrameDriver& driver = program.driver();
    ASSERT_TRUE(
        driver.run_until([](const AppState& app) { return app.monitor_set.monitors.size() == 1; }));
    ASSERT_TRUE(program.device_listed());
    ASSERT_TRUE(program.connect());
    ASSERT_TRUE(program.monitor().capture_drain.has_value());

    // 300 lines, the levels in turn: every fifth (n = 1, 6, 11, …) reads "battery low".
    ASSERT_FALSE(program.device().write_lines(0, 300).empty());
    ASSERT_TRUE(program.records_reach(300));
    MonitorSession& monitor = program.monitor();
    EXPECT_TRUE(monitor.follow_incoming);

    ASSERT_TRUE(driver.click("##search_1"));
    driver.type_text("BATTERY");
    ASSERT_TRUE(driver.run_until([](const AppState& app) {
        const MonitorSession& m = app.monitor_set.monitors.front();
        return m.current_result && !m.current_result->query_empty &&
               m.current_result->matches.size() == 60;
    }));
    driver.frames(2);
    EXPECT_TRUE(monitor.search_panel_open);
    EXPECT_TRUE(shows(driver, "Search results"));
    EXPECT_TRUE(shows(driver, "60 rows"));

    // The first listed row is line 1; the table, following, shows the newest rows.
    // The results list is a child window named after the list's identity.
    char list_suffix[16];
    ImFormatString(list_suffix, sizeof list_suffix, "/%08X",
                   ui::search_results_identity(monitor));
    const std::string_view suffix = list_suffix;
    std::vector<ui::testing::FoundItem> rows;
    for (const ui::testing::FoundItem& item : driver.items())
        if (item.window.size() > suffix.size() && item.window.ends_with(suffix) && item.visible)
            rows.push_back(item);
    ASSERT_FALSE(rows.empty());
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return a.min.y < b.min.y; });
    const std::uint64_t target = monitor.retained[1]->id;
    ImGuiWindow* table = record_table_area();
    ASSERT_NE(table, nullptr);
    EXPECT_GT(table->Scroll.y, 30.0f * 2);

    driver.click_at(rows.front().centre());
    driver.frames(3);
    EXPECT_EQ(monitor.selection, (std::unordered_set<std::uint64_t>{target}));
    EXPECT_FALSE(monitor.follow_incoming);
    table = record_table_area();
    ASSERT_NE(table, nullptr);
    const float row_top = 1 * 30.0f;
    EXPECT_LE(table->Scroll.y, row_top);
    EXPECT_GE(table->Scroll.y + table->InnerRect.GetHeight(), row_top + 24.0f);

    // Rows 2 and 3 join the selection by clicks in the table; the copy shortcut puts the three
    // rows, in their order, on the window system's clipboard.
    for (const std::size_t row : {2u, 3u}) {
        table = record_table_area();
        ASSERT_NE(table, nullptr);
        driver.click_at(ImVec2(table->DC.CursorStartPos.x + 200.0f,
                               table->DC.CursorStartPos.y + row * ui::kRecordRowPitch + 12.0f));
    }
    EXPECT_EQ(monitor.selection.size(), 3u);
    driver.press_key(ImGuiKey_C, true);
    const std::string copied = driver.clipboard();
    std::vector<std::string> lines;
    for (std::size_t at = 0; at <= copied.size();) {
        const std::size_t end = std::min(copied.find('\n', at), copied.size());
        lines.push_back(copied.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), 3u) << copied;
    EXPECT_TRUE(lines[0].ends_with("] battery low 1")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with("] no answer 2")) << lines[1];
    EXPECT_TRUE(lines[2].ends_with("] value 3")) << lines[2];

    // Exclude: the other 240 records, none of them a "battery low" line.
    ASSERT_TRUE(driver.click("##include_exclude"));
    driver.frame();
    ASSERT_TRUE(driver.click("Exclude"));
    driver.frames(2);
    EXPECT_TRUE(monitor.filter_excludes);
    EXPECT_TRUE(shows(driver, "240 rows"));
    ASSERT_TRUE(monitor.current_result);
    for (const std::uint64_t index : monitor.current_result->non_matches)
        EXPECT_EQ(monitor.retained[index]->message().find("battery"), std::string::npos);

    // The ERROR chip hides the errors: 180 records are left.
    ASSERT_TRUE(driver.click("ERROR"));
    EXPECT_FALSE(monitor.show_error);
    ASSERT_TRUE(driver.run_until([](const AppState& app) {
        const MonitorSession& m = app.monitor_set.monitors.front();
        return m.current_result && m.current_result->non_matches.size() == 180;
    }));
    driver.move_mouse(ImVec2(600.0f, 300.0f));  // away from the chip and its hover text
    driver.frames(2);
    EXPECT_TRUE(shows(driver, "180 rows"));
    for (const std::uint64_t index : monitor.current_result->non_matches)
        EXPECT_NE(monitor.retained[index]->level, LogLevel::Error);
    driver.screenshot("e2e_search_exclude");
}

}  // namespace
}  // namespace morvel::testing
