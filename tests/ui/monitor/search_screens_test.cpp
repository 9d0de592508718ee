// The search bar, the results panel, the notices and the notice cards in the program's real
// window: what a click, a keystroke or a toggle does to the monitor, and screenshots for a
// look by eye.
#include <gtest/gtest.h>

#include <imgui.h>

#include "app/preferences/preferences_worker.hpp"
#include "app/session/monitor_set.hpp"
#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"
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
                              "[net] rssi low, roaming", "[app] started in 412 ms",
                              "[ota] chunk 12/40 written", "[i2c] probe 0x48 ack",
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
    m.search_notice = "Could not start background search: Resource temporarily unavailable. "
                      "Captured logs are retained.";
    driver.app().monitor_set.notice =
        SessionNotice{"Monitor 1 cannot start this file operation; review its capture and close "
                      "state.",
                      "File operation unavailable", true};
    driver.app().preferences_store.error_text =
        "The preferences worker stopped unexpectedly. Reload preferences before saving.";
    m.show_warn = false;
    driver.frames(2);
    driver.screenshot("search_bar_with_notices");
    std::printf("%s\n", driver.text().c_str());

    const auto chip = driver.find("Search failed details");
    ASSERT_TRUE(chip.has_value());
    driver.click_at(chip->centre());
    driver.frames(2);
    driver.screenshot("search_failed_popup");
}

}  // namespace
}  // namespace morvel::ui::testing
