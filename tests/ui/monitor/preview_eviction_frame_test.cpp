// Rows evicted from a running monitor's retained history in the program's real window: the
// history row shows the preview chip with the count, and the operator's view stays on the
// record it showed.
#include <gtest/gtest.h>

#include <string>

#include "app/session/scripted_capture.hpp"
#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/window/main_panels.hpp"

#include <imgui_internal.h>

namespace morvel::ui::testing {
namespace {

// The record at the top of the record table's view: the table's scroll area is the central
// panel's child that scrolls, its rows 30 points apart, every retained record shown.
std::optional<std::uint64_t> top_record(const MonitorSession& monitor) {
    const std::string prefix = std::string(kCentralPanelName) + "/";
    for (ImGuiWindow* window : GImGui->Windows) {
        if (!window->Active || std::string_view(window->Name).rfind(prefix, 0) != 0 ||
            window->ScrollMax.y <= 0.0f || monitor.retained.empty())
            continue;
        const auto row = static_cast<std::size_t>(window->Scroll.y / 30.0f);
        if (row < monitor.retained.size())
            return monitor.retained[row]->id;
    }
    return std::nullopt;
}

// How far the record table's area scrolls sideways: its scroll area is the central panel's
// child with a horizontal scrollbar.
std::optional<float> table_sideways_scroll() {
    const std::string prefix = std::string(kCentralPanelName) + "/";
    for (ImGuiWindow* window : GImGui->Windows)
        if (window->Active && std::string_view(window->Name).rfind(prefix, 0) == 0 &&
            (window->Flags & ImGuiWindowFlags_HorizontalScrollbar) != 0)
            return window->ScrollMax.x;
    return std::nullopt;
}

TEST(PreviewEvictionFrames, UnderAnEmptySearchTheTableIsAsWideAsTheRowsItHolds) {
    FrameDriver driver(quiet_creation());
    driver.frames(2);
    MonitorSession& m = driver.app().monitor_set.monitors.front();
    m.preview_row_limit = 200;
    morvel::testing::ScriptedCapture capture(m);
    ASSERT_TRUE(capture.send({"wide " + std::string(3000, 'w')}));
    capture.send_numbered(150);
    ASSERT_TRUE(driver.run_until([](const AppState& app) {
        return app.monitor_set.monitors.front().retained.size() == 151;
    }));
    driver.frames(2);
    ASSERT_GT(table_sideways_scroll().value_or(0.0f), 1000.0f);  // the wide row is held

    // The wide row leaves the bounded preview first; the others are about 250 points wide.
    const std::uint64_t wide_id = m.retained.front()->id;
    capture.send_numbered(100);
    ASSERT_TRUE(driver.run_until([](const AppState& app) {
        return app.monitor_set.monitors.front().next_record_id == 251;
    }));
    ASSERT_GT(m.retained.front()->id, wide_id);
    EXPECT_TRUE(driver.run_until([](const AppState&) {
        return table_sideways_scroll() == std::optional<float>(0.0f);
    })) << table_sideways_scroll().value_or(-1.0f);
    driver.frames(2);
    driver.screenshot("monitor_table_after_the_widest_row_left");
}

TEST(PreviewEvictionFrames, EvictedRowsShowTheChipAndLeaveTheViewWhereItWas) {
    FrameDriver driver(quiet_creation());
    driver.frames(2);
    MonitorSession& m = driver.app().monitor_set.monitors.front();
    m.preview_row_limit = 200;
    morvel::testing::ScriptedCapture capture(m);
    capture.send_numbered(150);
    ASSERT_TRUE(driver.run_until([](const AppState& app) {
        return app.monitor_set.monitors.front().retained.size() == 150;
    }));
    // The operator jumps to a record in the middle; follow turns off.
    m.jump_to_record = 100;
    m.jump_frames = 2;
    driver.frames(3);
    const std::optional<std::uint64_t> before = top_record(m);
    ASSERT_TRUE(before.has_value());
    ASSERT_GT(*before, 60u);
    EXPECT_NE(driver.text().find("150 retained rows"), std::string::npos);

    capture.send_numbered(100);
    ASSERT_TRUE(driver.run_until([](const AppState& app) {
        return app.monitor_set.monitors.front().next_record_id == 250;
    }));
    driver.frames(2);
    ASSERT_GT(m.rows_outside_memory, 0u);
    // The preview chip replaces the retained-rows label.
    EXPECT_EQ(driver.text().find("retained rows"), std::string::npos);
    EXPECT_EQ(top_record(m), before);
    driver.screenshot("monitor_preview_chip");
}

}  // namespace
}  // namespace morvel::ui::testing
