// Drag selection and the copy road in the program's real window: a drag over the record table
// puts its rows on the window system's clipboard; a large copy arrives from its worker.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <string>

#include "app/session/monitors/copy_job.hpp"
#include "ui/at_each_scale.hpp"
#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"

namespace morvel::ui::testing {
namespace {

std::shared_ptr<const LogRecord> record(std::uint64_t id) {
    LogRecord r;
    r.id = id;
    r.set_timestamp("14:03:" + std::to_string(10 + id % 50) + ".120");
    r.level = id % 5 == 0 ? LogLevel::Warn : LogLevel::Info;
    r.set_message("[app] line " + std::to_string(id));
    r.set_raw(r.message());
    return std::make_shared<const LogRecord>(r);
}

std::string line(std::uint64_t id) {
    const auto r = record(id);
    return format_log_export_line(r->timestamp(), r->level, r->message());
}

// The first monitor with `count` records, follow off, drawn twice so the table knows its rows.
MonitorSession& monitor_with_records(FrameDriver& driver, std::uint64_t count) {
    driver.frames(2);
    MonitorSession& m = driver.app().monitor_set.monitors.front();
    m.follow_incoming = false;
    for (std::uint64_t id = 1; id <= count; ++id)
        m.retained.push_back(record(id));
    driver.frames(2);
    return m;
}

// The middle of shown row `number` (1-based): rows are 30 points apart from the first.
ImVec2 row_middle(const FoundItem& first_row, int number) {
    const ImVec2 c = first_row.centre();
    return ImVec2(c.x, c.y + 30.0f * static_cast<float>(number - 1));
}

TEST(DragCopyFrames, DraggingFromRowTenToRowSevenPutsThoseLinesOnTheClipboard) {
    FrameDriverOptions options;
    options.width = 1100;
    options.height = 700;
    FrameDriver driver(quiet_creation(), options);
    MonitorSession& m = monitor_with_records(driver, 40);
    const auto first_row = driver.find("##row");
    ASSERT_TRUE(first_row);

    driver.drag(row_middle(*first_row, 10), row_middle(*first_row, 7));
    EXPECT_EQ(driver.clipboard(),
              line(7) + "\n" + line(8) + "\n" + line(9) + "\n" + line(10));
    EXPECT_FALSE(m.follow_incoming);
    EXPECT_TRUE(m.selection.empty());  // a drag toggles no row

    // A plain click still toggles the row it lands on, and copies nothing.
    driver.click_at(row_middle(*first_row, 3));
    EXPECT_EQ(m.selection, (std::unordered_set<std::uint64_t>{3}));
    EXPECT_EQ(driver.clipboard(),
              line(7) + "\n" + line(8) + "\n" + line(9) + "\n" + line(10));
}

TEST(DragCopyFrames, ALargeCopyArrivesFromItsWorker) {
    FrameDriverOptions options;
    FrameDriver driver(quiet_creation(), options);
    monitor_with_records(driver, 3000);  // past the 512 rows joined at once
    // What the toolbar's "Copy all retained logs" records.
    driver.frame([](AppState& app) {
        app.frame.window.copy_rows =
            all_rows_to_copy(app.monitor_set.monitors.front().retained);
    });
    std::string expected;
    for (std::uint64_t id = 1; id <= 3000; ++id)
        expected += (id > 1 ? "\n" : "") + line(id);
    ASSERT_TRUE(driver.run_until(
        [](const AppState& app) { return !copy_job_pending(*app.row_copy.cell); }));
    driver.frame();
    EXPECT_EQ(driver.clipboard(), expected);
}

// The search results list drags and copies as the record table does, and "Copy results"
// takes the same road: past its bounds the copy arrives from the worker.
TEST(DragCopyFrames, TheSearchResultsDragAndCopyThroughTheCopyRoad) {
    FrameDriver driver(quiet_creation(), FrameDriverOptions{1100, 900});
    MonitorSession& m = monitor_with_records(driver, 3000);
    m.search_text = "line";
    m.search_panel_open = true;
    ASSERT_TRUE(driver.run_until([](const AppState& app) {
        const MonitorSession& first = app.monitor_set.monitors.front();
        return first.current_result && first.current_result->matches.size() == 3000;
    }));
    // The results list is laid out unseen in the frame it appears, and its rows follow the
    // listing of the matches.
    ASSERT_TRUE(driver.run_until([&](const AppState&) {
        const auto row = driver.find("##result");
        return row && row->visible;
    }));
    driver.frames(3);
    const auto first_result = driver.find("##result");
    ASSERT_TRUE(first_result);
    const auto result_middle = [&](int number) {
        const ImVec2 c = first_result->centre();
        return ImVec2(c.x, c.y + 25.0f * static_cast<float>(number - 1));
    };
    driver.drag(result_middle(2), result_middle(5));
    EXPECT_EQ(driver.clipboard(), line(2) + "\n" + line(3) + "\n" + line(4) + "\n" + line(5));
    EXPECT_TRUE(m.selection.empty());  // a drag jumps nowhere

    ASSERT_TRUE(driver.click("Copy results"));
    std::string expected;
    for (std::uint64_t id = 1; id <= 3000; ++id)
        expected += (id > 1 ? "\n" : "") + line(id);
    ASSERT_TRUE(driver.run_until(
        [](const AppState& app) { return !copy_job_pending(*app.row_copy.cell); }));
    driver.frame();
    EXPECT_EQ(driver.clipboard(), expected);
}

using DragBandScreens = AtEachScale;

TEST_P(DragBandScreens, ADragBandScreenshot) {
    FrameDriver driver(quiet_creation(), scaled({1000, 520}));
    MonitorSession& m = monitor_with_records(driver, 30);
    const auto first_row = driver.find("##row");
    ASSERT_TRUE(first_row);
    driver.move_mouse(row_middle(*first_row, 3));
    driver.frame();
    driver.mouse_button(true);
    driver.frame();
    driver.move_mouse(row_middle(*first_row, 5));
    driver.frame();
    driver.move_mouse(row_middle(*first_row, 6));
    driver.frame();
    driver.screenshot("drag_band");
    EXPECT_TRUE(drag_in_progress(m.table_drag));
    EXPECT_EQ(m.table_drag.row_count, 4u);
    driver.mouse_button(false);
    driver.frame();
}
MORVEL_AT_EACH_SCALE(DragBandScreens);

}  // namespace
}  // namespace morvel::ui::testing
