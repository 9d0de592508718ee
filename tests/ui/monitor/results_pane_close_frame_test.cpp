// Closing the search results pane with its own button in the program's real window, while it
// lists rows: the button empties the search and starts the search that follows, which replaces
// the results the pane is still drawing in that frame.
#include <gtest/gtest.h>

#include <imgui.h>

#include <optional>
#include <string>

#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"

namespace morvel::ui::testing::results_pane_close {
namespace {

// The pane's close button: the rightmost 26 × 26 button of the pane's header.
std::optional<FoundItem> close_button(const FrameDriver& driver) {
    std::optional<FoundItem> found;
    for (const FoundItem& item : driver.items()) {
        const bool in_pane = item.window.find("##search_results_pane") != std::string::npos;
        const bool size = item.max.x - item.min.x == 26.0f && item.max.y - item.min.y == 26.0f;
        if (in_pane && size && item.visible && (!found || item.min.x > found->min.x))
            found = item;
    }
    return found;
}

TEST(ResultsPaneClose, TheCloseButtonClosesAPaneThatListsRows) {
    FrameDriver driver(quiet_creation());
    driver.frames(2);
    MonitorSession& m = driver.app().monitor_set.monitors.front();
    for (std::uint64_t id = 1; id <= 40; ++id) {
        const std::string text = (id % 2 ? "heartbeat " : "battery low ") + std::to_string(id);
        m.retained.push_back(std::make_shared<const LogRecord>(id, "10:00:00.000", LogLevel::Info,
                                                               std::nullopt, text, text));
    }
    driver.frames(2);
    ASSERT_TRUE(driver.click("##search_" + std::to_string(m.id)));
    driver.type_text("heartbeat");
    ASSERT_TRUE(driver.run_until([](const AppState& app) {
        const MonitorSession& first = app.monitor_set.monitors.front();
        return first.current_result && first.current_result->matches.size() == 20;
    }));
    driver.frames(2);
    ASSERT_NE(driver.text().find("20 rows"), std::string::npos);

    const std::optional<FoundItem> close = close_button(driver);
    ASSERT_TRUE(close.has_value());
    driver.click_item(*close);
    EXPECT_TRUE(m.search_text.empty());
    EXPECT_FALSE(m.search_panel_open);
    driver.frame();
    EXPECT_EQ(driver.text().find("Search results"), std::string::npos);
}

}  // namespace
}  // namespace morvel::ui::testing::results_pane_close
