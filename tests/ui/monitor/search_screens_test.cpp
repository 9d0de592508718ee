// The search bar, the results panel, the notices and the notice cards in the program's real
// window: what a click, a keystroke or a toggle does to the monitor, and screenshots for a
// look by eye.
#include <gtest/gtest.h>

#include <imgui.h>

#include "app/preferences/preferences_worker.hpp"
#include "app/session/monitor_set.hpp"
#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/notice_card.hpp"
#include "ui/window/main_panels.hpp"

namespace morvel::ui::testing {
namespace {

std::shared_ptr<const LogRecord> record(std::uint64_t id, LogLevel level, std::string message) {
    LogRecord r;
    r.id = id;
    r.timestamp = "14:03:0" + std::to_string(id % 10) + ".120";
    r.level = level;
    r.message = message;
    r.raw = message;
    return std::make_shared<const LogRecord>(r);
}

MonitorSession& first_monitor(FrameDriver& driver) {
    return driver.app().monitor_set.monitors.front();
}

void fill_records(MonitorSession& m) {
    const char* messages[] = {"[boot] wifi connect failed: auth timeout",
                              "[net] rssi low, roaming",
                              "[app] started in 412 ms",
                              "[ota] chunk 12/40 written",
                              "[i2c] probe 0x48 ack",
                              "plain device output"};
    const LogLevel levels[] = {LogLevel::Error, LogLevel::Warn,    LogLevel::Info,
                               LogLevel::Debug, LogLevel::Verbose, LogLevel::Log};
    for (std::uint64_t i = 0; i < 12; ++i)
        m.retained.push_back(record(i + 1, levels[i % 6], messages[i % 6]));
}

TEST(SearchScreens, Screenshots) {
    FrameDriver driver(quiet_creation(), FrameDriverOptions{1100, 700});
    driver.frames(2);
    MonitorSession& m = first_monitor(driver);
    fill_records(m);
    m.search_notice =
        "Could not start background search: Resource temporarily unavailable. "
        "Captured logs are retained.";
    driver.app().monitor_set.notice = SessionNotice{
        "Monitor 1 cannot start this file operation; review its capture and close "
        "state.",
        "File operation unavailable", true};
    driver.app().preferences_store.error_text =
        "The preferences worker stopped unexpectedly. Reload preferences before saving.";
    m.show_warn = false;
    driver.frames(2);
    driver.screenshot("search_bar_with_notices");

    const auto chip = driver.find("Search failed details");
    ASSERT_TRUE(chip.has_value());
    driver.click_at(chip->centre());
    driver.frames(2);
    driver.screenshot("search_failed_popup");

    // The results pane with a result the way the background search leaves it.
    driver.press_key(ImGuiKey_Escape);
    m.search_notice.reset();
    m.show_warn = true;
    m.search_text = "wifi";
    m.search_panel_open = true;
    auto result = std::make_shared<SearchResult>();
    result->matches = {0, 6};
    result->non_matches = {1, 2, 3, 4, 5, 7, 8, 9, 10, 11};
    result->scanned = 12;
    result->match_width = 400;
    m.current_result = result;
    m.selection = {7};
    driver.frames(3);
    driver.screenshot("search_results_pane");
    EXPECT_NE(driver.text().find("2 rows"), std::string::npos);
}

// A side-panel notice line opened with room beside the panel: its card docks there.
TEST(SearchScreens, DockedNoticeCard) {
    FrameDriver driver(quiet_creation(), FrameDriverOptions{900, 500});
    const std::string detail =
        "The raw journal could not be written: No space left on device. 4096 bytes need a "
        "separate save.";
    auto draw = [&](AppState&) {
        ImGui::SetNextWindowPos(ImVec2(0, 24));
        ImGui::SetNextWindowSize(ImVec2(256, 476));
        ImGui::PushStyleColor(ImGuiCol_WindowBg, palette::kCardFill);
        ImGui::Begin("##side_panel_probe", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::PopStyleColor();
        ImGui::Dummy(ImVec2(0, 120));
        NoticeCardContent content;
        content.full = [&] { show_text_label(detail); };
        content.compact = [&] { show_text_label("Click for details and actions."); };
        show_notice_chip_with_card("Raw storage failed details", "Raw storage failed",
                                   palette::kRed, 9, content, true);
        ImGui::End();
    };
    driver.frames(2);
    driver.frame(draw);
    const auto chip = driver.find("Raw storage failed details");
    ASSERT_TRUE(chip.has_value());
    driver.move_mouse(chip->centre());
    driver.frame(draw);
    driver.mouse_button(true);
    driver.frame(draw);
    driver.mouse_button(false);
    driver.frame(draw);
    driver.move_mouse(ImVec2(100, 400));
    driver.frame(draw);
    driver.frame(draw);
    driver.screenshot("notice_card_docked", draw);
    EXPECT_NE(driver.text().find("No space left on device"), std::string::npos);
}

}  // namespace
}  // namespace morvel::ui::testing
