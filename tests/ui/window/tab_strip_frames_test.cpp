// The tab strip in the real window: a click on a tab selects its monitor, a click on its close
// button records only the close, the utility tabs do the same with their own actions, the add
// button adds; and one screenshot of the tab strip with the command bar.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <memory>

#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/at_each_scale.hpp"
#include "ui/window/main_panels.hpp"
#include "ui/window/monitor_tab_items.hpp"
#include "ui/window/tab_strip.hpp"
#include "ui/window/utility_tabs.hpp"
#include "app/shell/panel_layout.hpp"

namespace morvel::ui::testing {
namespace {

std::vector<SessionActionKind> kinds_of(const std::vector<SessionAction>& actions) {
    std::vector<SessionActionKind> kinds;
    for (const SessionAction& a : actions)
        kinds.push_back(session_action_kind(a));
    return kinds;
}

// Move, press, release at `at`, collecting each frame's actions.
std::vector<SessionAction> click_collecting(FrameDriver& driver, ImVec2 at) {
    std::vector<SessionAction> actions;
    auto record = [&actions](AppState& app) {
        actions.insert(actions.end(), app.frame.actions.begin(), app.frame.actions.end());
    };
    driver.move_mouse(at);
    driver.frame(record);
    driver.mouse_button(true);
    driver.frame(record);
    driver.mouse_button(false);
    driver.frame(record);
    return actions;
}

std::vector<FoundItem> monitor_tabs(FrameDriver& driver) {
    return monitor_tab_items(driver.items());
}

TEST(TabStripFrames, ATabSelectsAndItsCloseButtonOnlyCloses) {
    FrameDriver driver(quiet_creation());
    driver.frames(1);
    ASSERT_TRUE(add_monitor_session(driver.app().monitor_set));
    driver.app().monitor_set.active_monitor_id = 1;
    driver.frames(2);

    std::vector<FoundItem> tabs = monitor_tabs(driver);
    ASSERT_EQ(tabs.size(), 2u);

    // The second tab's body selects monitor 2.
    std::vector<SessionAction> actions =
        click_collecting(driver, ImVec2(tabs[1].min.x + 40.0f, tabs[1].centre().y));
    ASSERT_EQ(kinds_of(actions), std::vector{SessionActionKind::SelectMonitor});
    EXPECT_EQ(std::get<session_action::SelectMonitor>(actions[0]).monitor_id, 2u);
    EXPECT_EQ(driver.app().monitor_set.active_monitor_id, 2u);

    // The first tab's close button records the close and nothing else.
    tabs = monitor_tabs(driver);
    actions = click_collecting(driver, ImVec2(tabs[0].max.x - 14.0f, tabs[0].centre().y));
    ASSERT_EQ(kinds_of(actions), std::vector{SessionActionKind::CloseMonitor});
    EXPECT_EQ(std::get<session_action::CloseMonitor>(actions[0]).monitor_id, 1u);
    EXPECT_EQ(driver.app().monitor_set.active_monitor_id, 2u);
}

// A monitor tab clicked while the settings page shows brings the monitor back and keeps the
// page's draft behind it; the "Settings" tab shows the page again with that draft. Back and
// Forward through the workspace history do the same.
TEST(TabStripFrames, AMonitorTabLeavesTheSettingsPageWithItsDraft) {
    FrameDriver driver(quiet_creation());
    driver.frames(1);
    driver.frame([](AppState& app) { app.frame.actions.push_back(session_action::OpenSettings{}); });
    driver.frames(1);
    PreferencesWindowState& editor = driver.app().preferences_editor;
    ASSERT_TRUE(editor.draft.has_value());
    editor.draft->monitor_defaults.line.baud_rate = 9600;  // an unsaved edit
    driver.frames(1);
    ASSERT_EQ(current_window_view(driver.app()), WindowView::PreferencesEditor);

    const std::vector<FoundItem> tabs = monitor_tabs(driver);
    ASSERT_EQ(tabs.size(), 1u);
    click_collecting(driver, ImVec2(tabs[0].min.x + 40.0f, tabs[0].centre().y));
    EXPECT_EQ(current_window_view(driver.app()), WindowView::MonitorWorkspace);
    EXPECT_TRUE(editor.hidden);
    driver.frames(1);
    EXPECT_FALSE(driver.find("Save Preferences").has_value());

    const std::optional<FoundItem> settings = driver.find_in(kTabStripPanelName, "Settings");
    ASSERT_TRUE(settings.has_value());
    click_collecting(driver, ImVec2(settings->min.x + 30.0f, settings->centre().y));
    EXPECT_EQ(current_window_view(driver.app()), WindowView::PreferencesEditor);
    ASSERT_TRUE(editor.draft.has_value());
    EXPECT_EQ(editor.draft->monitor_defaults.line.baud_rate, 9600u);

    // "Back" in the title bar does the same as the tab; "Forward" returns to the page.
    const ImVec2 back(8 + 24 + 4 + 12, 12);
    click_collecting(driver, back);
    EXPECT_EQ(current_window_view(driver.app()), WindowView::MonitorWorkspace);
    EXPECT_TRUE(editor.hidden);
    click_collecting(driver, ImVec2(back.x + 28, back.y));
    EXPECT_EQ(current_window_view(driver.app()), WindowView::PreferencesEditor);
    EXPECT_EQ(editor.draft->monitor_defaults.line.baud_rate, 9600u);
}

// Closing the "Settings" tab with unsaved settings while the account view is in front brings
// the settings page forward with its question about the changes.
TEST(TabStripFrames, ClosingTheSettingsTabBehindTheAccountViewAsksOnTheSettingsPage) {
    FrameDriver driver(quiet_creation());
    driver.frames(1);
    driver.frame([](AppState& app) { app.frame.actions.push_back(session_action::OpenSettings{}); });
    PreferencesWindowState& editor = driver.app().preferences_editor;
    ASSERT_TRUE(editor.draft.has_value());
    editor.draft->monitor_defaults.line.baud_rate = 9600;  // an unsaved edit
    driver.frame([](AppState& app) { app.frame.actions.push_back(session_action::OpenAccount{}); });
    driver.frames(1);
    ASSERT_EQ(current_window_view(driver.app()), WindowView::ProfileView);

    const std::optional<FoundItem> settings = driver.find_in(kTabStripPanelName, "Settings");
    ASSERT_TRUE(settings.has_value());
    click_collecting(driver, ImVec2(settings->max.x - 10.0f, settings->centre().y));
    driver.frames(1);
    EXPECT_EQ(current_window_view(driver.app()), WindowView::PreferencesEditor);
    EXPECT_NE(driver.text().find("Discard unsaved changes before leaving?"), std::string::npos);
    ASSERT_TRUE(editor.draft.has_value());
    EXPECT_EQ(editor.draft->monitor_defaults.line.baud_rate, 9600u);
}

TEST(TabStripFrames, UtilityTabsAndTheAddButton) {
    FrameDriver driver(quiet_creation());
    driver.frames(1);
    open_settings_editor(driver.app().preferences_editor,
                           driver.app().preferences_store.stored->preferences);
    driver.app().preferences_editor.hidden = true;
    driver.frames(1);

    const std::optional<FoundItem> settings = driver.find_in(kTabStripPanelName, "Settings");
    ASSERT_TRUE(settings.has_value());
    EXPECT_FLOAT_EQ(settings->max.x - settings->min.x, kUtilityTabWidth);
    EXPECT_FALSE(driver.find_in(kTabStripPanelName, "Account").has_value());  // not open

    // Its close area records only the close; its body records the open.
    std::vector<SessionAction> actions =
        click_collecting(driver, ImVec2(settings->max.x - 10.0f, settings->centre().y));
    EXPECT_EQ(kinds_of(actions), std::vector{SessionActionKind::CloseSettingsTab});
    // The close closed the page; open it again, behind the monitors, for the body's click.
    open_settings_editor(driver.app().preferences_editor,
                         driver.app().preferences_store.stored->preferences);
    driver.app().preferences_editor.hidden = true;
    driver.frames(1);
    actions = click_collecting(driver, ImVec2(settings->min.x + 30.0f, settings->centre().y));
    EXPECT_EQ(kinds_of(actions), std::vector{SessionActionKind::OpenSettings});

    // The add button, right after the tabs, adds a second monitor; then it is at the limit.
    close_settings_editor(driver.app().preferences_editor);
    driver.frames(1);
    const std::optional<FoundItem> add = driver.find_in(kTabStripPanelName, "##icon");
    ASSERT_TRUE(add.has_value());
    actions = click_collecting(driver, add->centre());
    EXPECT_EQ(kinds_of(actions), std::vector{SessionActionKind::AddMonitor});
    EXPECT_EQ(driver.app().monitor_set.monitors.size(), 2u);
    driver.frames(1);  // the strip with the new tab
    actions = click_collecting(driver, driver.find_in(kTabStripPanelName, "##icon")->centre());
    EXPECT_EQ(kinds_of(actions), std::vector<SessionActionKind>{});
    EXPECT_EQ(driver.app().monitor_set.monitors.size(), 2u);
}

// The brightest channel along the "+" of the add button, as the last screenshot shows it.
int add_icon_brightness(FrameDriver& driver, const FoundItem& add) {
    int brightest = 0;
    const ImVec2 centre = add.centre();
    for (float dx = -4.0f; dx <= 4.0f; dx += 1.0f)
        for (float dy = -1.0f; dy <= 1.0f; dy += 1.0f)
            brightest = std::max<int>(brightest, driver.pixel(centre.x + dx, centre.y + dy)[0]);
    return brightest;
}

// At the two-monitor limit the add button is drawn as a disabled control, not as the enabled
// button it was, and still explains itself on hover.
TEST(TabStripFrames, AtTheLimitTheAddButtonLooksDisabledAndKeepsItsHoverText) {
    FrameDriver driver(quiet_creation());
    driver.frames(1);
    driver.move_mouse(ImVec2(600.0f, 500.0f));  // away from the strip
    driver.frames(1);
    const std::optional<FoundItem> add = driver.find_in(kTabStripPanelName, "##icon");
    ASSERT_TRUE(add.has_value());
    driver.screenshot("tab_strip_add_enabled");
    const int enabled = add_icon_brightness(driver, *add);
    EXPECT_GE(enabled, 150);  // RGB 183,183,183 on the dark strip

    ASSERT_TRUE(add_monitor_session(driver.app().monitor_set));
    driver.frames(2);
    const std::optional<FoundItem> limited = driver.find_in(kTabStripPanelName, "##icon");
    ASSERT_TRUE(limited.has_value());
    driver.screenshot("tab_strip_add_at_limit");
    const int disabled = add_icon_brightness(driver, *limited);
    EXPECT_LT(disabled, enabled - 20) << "enabled " << enabled << ", at the limit " << disabled;
    EXPECT_GT(disabled, 40);  // faded, still visible

    driver.move_mouse(limited->centre());
    driver.frames(2);
    EXPECT_NE(driver.text().find(kAddMonitorLimitHover), std::string::npos);
}

using TabStripScreens = AtEachScale;

TEST_P(TabStripScreens, ScreenshotOfTheTabStripAndTheCommandBar) {
    FrameDriver driver(quiet_creation(), scaled({1100, 420}));
    driver.frames(1);
    AppState& app = driver.app();
    ASSERT_TRUE(add_monitor_session(app.monitor_set));
    app.monitor_set.active_monitor_id = 1;
    MonitorSession& first = app.monitor_set.monitors[0];
    first.port_name = "/dev/ttyUSB0";
    first.unsaved_history = true;
    first.recent_commands = {"AT+CWLAP", "AT+GMR", "AT+CIPSTATUS?",
                             "AT+CWJAP=\"bench-network-5g\",\"a-rather-long-passphrase\"", "AT"};
    first.command_input = "AT+RST";
    first.detected_device_key = "esp32";
    auto stored = std::make_shared<StoredPreferences>(*app.preferences_store.stored);
    DeviceProfile profile;
    profile.id = "esp32";
    profile.name = "ESP32 bench";
    profile.commands = {{"Version", "AT+GMR"}, {"Restart", "AT+RST"}};
    stored->preferences.device_profiles.push_back(profile);
    app.preferences_store.stored = stored;
    app.preferences_store.shortcuts["esp32"] = {0, 1};
    app.monitor_set.monitors[1].capture_notice = SessionNotice{"Capture ended.", "Capture", true};
    open_settings_editor(app.preferences_editor, stored->preferences);
    app.preferences_editor.hidden = true;
    driver.frames(2);
    const auto path = driver.screenshot("tab_strip_and_command_bar");
    EXPECT_TRUE(std::filesystem::exists(path));
}
MORVEL_AT_EACH_SCALE(TabStripScreens);

}  // namespace
}  // namespace morvel::ui::testing
