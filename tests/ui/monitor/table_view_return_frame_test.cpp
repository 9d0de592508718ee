// A view of the record table that the operator comes back to after a while, in the program's
// real window. The toolkit keeps the scroll area of every table identity it has drawn, and
// once one has gone unused for its memory-compaction time it empties what the area holds for
// drawing, its id stack included. Coming back to that identity (the search text erased, so the
// plain view returns) while a widget holds the input, as the search box does while the
// operator types, must draw the view again.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "ui/frame_driver.hpp"
#include "ui/monitor/record_table_rules.hpp"
#include "ui/quiet_creation.hpp"

namespace morvel::ui::testing::table_view_return {
namespace {

// The scroll area the toolkit keeps for a table identity of the first monitor, drawn or not.
ImGuiWindow* table_area(std::uint32_t identity) {
    char suffix[16];
    ImFormatString(suffix, sizeof suffix, "/%08X", identity);
    for (ImGuiWindow* w : GImGui->Windows) {
        if (std::string(w->Name).ends_with(suffix))
            return w;
    }
    return nullptr;
}

TEST(RecordTableReturn, APlainViewLeftForAWhileComesBackWhileTheSearchBoxIsEdited) {
    FrameDriver driver(quiet_creation());
    driver.frames(2);
    MonitorSession& m = driver.app().monitor_set.monitors.front();
    for (std::uint64_t id = 1; id <= 80; ++id) {
        const std::string text = "heartbeat " + std::to_string(id);
        m.retained.push_back(std::make_shared<const LogRecord>(id, "10:00:00.000", LogLevel::Info,
                                                               std::nullopt, text, text));
    }
    driver.frames(2);
    const std::uint32_t plain =
        record_table_identity({m.id, m.clear_generation, false, "", true, true, true});
    ASSERT_NE(table_area(plain), nullptr);

    // The toolkit compacts windows unused for a minute; half a second (30 frames) here.
    ImGui::GetIO().ConfigMemoryCompactTimer = 0.5f;

    ASSERT_TRUE(driver.click("##search_" + std::to_string(m.id)));
    driver.type_text("heartbeat");
    ASSERT_TRUE(m.search_panel_open);
    for (int i = 0; i < 600 && !table_area(plain)->MemoryCompacted; ++i)
        driver.frame();
    ASSERT_TRUE(table_area(plain)->MemoryCompacted);
    ASSERT_NE(GImGui->ActiveId, 0u);  // the search box still takes the keys

    // Select all and delete: the search closes and the plain view is drawn again.
    driver.press_key(ImGuiKey_A, true);
    driver.press_key(ImGuiKey_Delete);
    EXPECT_TRUE(m.search_text.empty());
    EXPECT_FALSE(m.search_panel_open);
    EXPECT_TRUE(table_area(plain)->Active);
    EXPECT_TRUE(driver.find_in(table_area(plain)->Name, "##row").has_value());
}

}  // namespace
}  // namespace morvel::ui::testing::table_view_return
