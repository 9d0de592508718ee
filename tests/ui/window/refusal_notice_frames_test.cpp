// Refusal notices in the program's window that end with what they refused: "File picker
// unavailable" goes once the chooser it waited for has closed and stays gone through later
// choosers; "Monitor limit reached" goes once a closed monitor has made room. Neither needs
// "Dismiss". A refusal is on screen long enough to be read: "Command queue full" stays for its
// reading time even when the capture emptied its queue before the first frame that drew it; a
// background tab's refusal waits for its tab to come to the front, and the settings page's
// waits for the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/session/command_destination.hpp"
#include "app/session/scripted_file_dialogs.hpp"
#include "platform/serial_port_pty.hpp"
#include "platform/temp_folder.hpp"
#include "poll_until.hpp"
#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/window/main_panels.hpp"
#include "ui/window/monitor_tab_items.hpp"

namespace morvel::ui::testing {
namespace {

// Runs frames until monitor `id`'s refusal goes: every frame until then draws `chip`, and it
// goes only once it has been on screen for its reading time since it was first drawn.
void expect_shown_until_read(FrameDriver& driver, std::uint64_t id, const char* chip) {
    const MonitorSession* shown = find_monitor(driver.app().monitor_set, id);
    ASSERT_TRUE(shown && shown->notice && shown->notice->drawn);
    const platform::MonotonicTime drawn_at = shown->notice->drawn_at;
    int frames_without_chip = 0;
    ASSERT_TRUE(driver.run_until([&](const AppState& app) {
        const MonitorSession* m = find_monitor(app.monitor_set, id);
        if (m == nullptr || !m->notice)
            return true;
        if (!driver.find(chip))
            ++frames_without_chip;
        return false;
    }));
    EXPECT_EQ(frames_without_chip, 0) << "the refusal is on screen until it goes";
    EXPECT_GE(driver.app().monitor_set.clock->monotonic_now() - drawn_at, kNoticeReadingTime);
    driver.frame();
    EXPECT_FALSE(driver.find(chip).has_value());
}

constexpr char kPickerBusyTitle[] = "File picker unavailable";
constexpr char kPickerBusyText[] =
    "File picker for Monitor 1: Finish or cancel the current file picker before opening another.";
constexpr char kLimitTitle[] = "Monitor limit reached";

struct RefusalNoticeFrames : ::testing::Test {
    RefusalNoticeFrames() {
        driver.app().file_dialogs = &dialogs;
        driver.frames(2);
    }

    // "Save Session…" from the File menu, the first title of the navigation row.
    void ask_to_save_session() {
        std::vector<FoundItem> titles;
        for (const FoundItem& item : driver.items()) {
            if (item.window == "##title_bar" && item.max.y - item.min.y < 20.0f)
                titles.push_back(item);
        }
        ASSERT_FALSE(titles.empty());
        const auto file = std::min_element(
            titles.begin(), titles.end(),
            [](const FoundItem& a, const FoundItem& b) { return a.min.x < b.min.x; });
        driver.click_at(file->centre());
        driver.frame();
        ASSERT_TRUE(driver.click("Save Session…")) << driver.text();
        driver.frames(2);
    }

    // Whether the window shows, or the monitor set holds, the notice titled `title`.
    bool says(const char* title) {
        driver.frame();
        const auto& notice = driver.app().monitor_set.notice;
        return (notice && notice->title == title) || driver.text().find(title) != std::string::npos;
    }

    ::morvel::testing::ScriptedFileDialogs dialogs;
    FrameDriver driver{quiet_creation()};
};

TEST_F(RefusalNoticeFrames, AFilePickerRefusalEndsWhenTheChooserItWaitedForCloses) {
    ask_to_save_session();
    ASSERT_TRUE(driver.app().file_dialog.has_value());
    ask_to_save_session();
    ASSERT_EQ(dialogs.dialogs.size(), 1u);
    ASSERT_TRUE(driver.app().monitor_set.notice.has_value());
    EXPECT_EQ(driver.app().monitor_set.notice->text, kPickerBusyText);
    EXPECT_TRUE(says(kPickerBusyTitle)) << driver.text();
    driver.screenshot("refusal_notice_file_picker");

    // While the chooser stays open the refusal stands.
    driver.frames(3);
    EXPECT_TRUE(says(kPickerBusyTitle));

    // The chooser closes: the refusal, on screen for its reading time, goes with no click.
    dialogs.cancel();
    ASSERT_TRUE(driver.run_until(
        [](const AppState& app) { return !app.file_dialog && !app.monitor_set.notice; }));
    EXPECT_FALSE(says(kPickerBusyTitle)) << driver.text();

    // A later chooser does not bring it back.
    ask_to_save_session();
    ASSERT_TRUE(driver.app().file_dialog.has_value());
    EXPECT_EQ(dialogs.dialogs.size(), 2u);
    EXPECT_FALSE(says(kPickerBusyTitle)) << driver.text();
    dialogs.cancel();
    ASSERT_TRUE(driver.run_until([](const AppState& app) { return !app.file_dialog; }));
}

TEST_F(RefusalNoticeFrames, TheMonitorLimitRefusalEndsWhenAClosedMonitorMadeRoom) {
    // The strip's add button: the 36-point square after the monitor tabs.
    const std::vector<FoundItem> first_tabs = monitor_tab_items(driver.items());
    ASSERT_EQ(first_tabs.size(), 1u);
    std::optional<FoundItem> add;
    for (const FoundItem& item : driver.items()) {
        if (item.window.rfind(kTabStripPanelName, 0) == 0 && item.min.x > first_tabs[0].max.x &&
            item.max.x - item.min.x == 36.0f && item.max.y - item.min.y == 36.0f &&
            (!add || item.min.x < add->min.x))
            add = item;
    }
    ASSERT_TRUE(add.has_value());
    driver.click_at(add->centre());
    ASSERT_EQ(driver.app().monitor_set.monitors.size(), 2u);

    // One more monitor asked for, as the tab strip records it: refused, the set is full.
    driver.frame([](AppState& app) { app.frame.actions.push_back(session_action::AddMonitor{}); });
    ASSERT_EQ(driver.app().monitor_set.monitors.size(), 2u);
    EXPECT_TRUE(says(kLimitTitle)) << driver.text();
    driver.screenshot("refusal_notice_monitor_limit");

    // Monitor 2 closes through its tab's close button; once it has left the set there is room
    // again and the refusal has gone, with no click.
    const std::vector<FoundItem> tabs = monitor_tab_items(driver.items());
    ASSERT_EQ(tabs.size(), 2u);
    driver.click_at(ImVec2(tabs[1].max.x - 14.0f, tabs[1].centre().y));
    ASSERT_TRUE(driver.run_until([](const AppState& app) {
        return app.monitor_set.monitors.size() == 1u && !app.monitor_set.notice;
    }));
    EXPECT_FALSE(says(kLimitTitle)) << driver.text();
}

// A capture on a pseudo-terminal whose device reads nothing: the capture writes one queued
// command per read time-out, so commands sent in one frame fill its 16-slot queue and the
// next is refused with "Command queue full". The capture then takes a command before the
// next frame: the refusal's state has ended, yet the operator must see why the command is
// still in the bar.
TEST(RefusalNoticeDrawnOnce, ACommandQueueFullRefusalIsShownEvenWhenTheQueueDrainedBeforeTheFrame) {
    ::morvel::testing::PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    ::morvel::testing::TempFolder folder;
    FrameDriver driver(creation_with_data_folder(folder.path()));
    driver.frames(2);
    driver.app().monitor_set.monitors.front().port_name = pty.path();
    driver.frame([](AppState& app) { app.frame.actions.push_back(session_action::Connect{1}); });
    ASSERT_TRUE(driver.run_until([](const AppState& app) {
        const auto d = describe_command_destination(app.monitor_set, 1);
        return d && d->sendable;
    }));

    // More commands in one frame than the queue holds; the last ones are refused.
    const std::string last = "AT+RST";
    driver.frame([&](AppState& app) {
        const MonitorSession& monitor = app.monitor_set.monitors.front();
        for (int i = 0; i < 24; ++i) {
            app.frame.actions.push_back(session_action::SendCommand{
                i == 23 ? last : "AT+N" + std::to_string(i), 1, *monitor.connection_id});
        }
    });
    MonitorSession& monitor = driver.app().monitor_set.monitors.front();
    ASSERT_TRUE(monitor.notice.has_value());
    ASSERT_EQ(monitor.notice->title, "Command queue full");
    EXPECT_EQ(monitor.command_input, last);

    // The capture takes a command before the next frame: the queue has room again.
    ASSERT_TRUE(::morvel::testing::poll_until(
        [&] { return monitor.control_sender && !monitor.control_sender->full(); }));

    // The next frame still shows the refusal, as the monitor panel's notice chip, with the
    // command kept in the bar.
    constexpr char kChip[] = "Command queue full details";
    driver.screenshot("refusal_notice_command_queue_full");
    EXPECT_TRUE(driver.find(kChip).has_value());
    EXPECT_EQ(driver.app().monitor_set.monitors.front().command_input, last);

    // It stays on screen long enough to be read, then goes with the state it waited on, with
    // no click.
    expect_shown_until_read(driver, 1, kChip);
}

// Two monitor tabs, monitor 1 in front and capturing a pseudo-terminal. Monitor 2's connect to
// the same port is refused ("Port already in use") while its tab is in the background, where
// the window does not draw that refusal. The operator disconnects monitor 1, which frees the
// port: the refusal's state has ended, yet it is still there when the operator brings monitor
// 2's tab to the front, and goes only after that frame has drawn it.
TEST(RefusalNoticeDrawnOnce, ABackgroundTabsRefusalWaitsUntilItsTabIsShown) {
    ::morvel::testing::PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    ::morvel::testing::TempFolder folder;
    FrameDriver driver(creation_with_data_folder(folder.path()));
    driver.frames(2);
    AppState& app = driver.app();
    ASSERT_TRUE(add_monitor_session(app.monitor_set));
    app.monitor_set.active_monitor_id = 1;
    auto monitor = [&app](std::uint64_t id) -> MonitorSession& {
        return *find_monitor(app.monitor_set, id);
    };
    monitor(1).port_name = pty.path();
    monitor(2).port_name = pty.path();
    driver.frame([](AppState& a) { a.frame.actions.push_back(session_action::Connect{1}); });
    ASSERT_TRUE(driver.run_until([](const AppState& a) {
        return a.monitor_set.monitors.front().capture_port_name.has_value();
    }));

    // Monitor 2's connect, recorded for it while monitor 1 is in front, is refused.
    constexpr char kChip[] = "Port already in use details";
    driver.frame([](AppState& a) { a.frame.actions.push_back(session_action::Connect{2}); });
    ASSERT_TRUE(monitor(2).notice.has_value());
    ASSERT_EQ(monitor(2).notice->title, "Port already in use");
    driver.frames(2);
    EXPECT_FALSE(driver.find(kChip).has_value()) << "monitor 1's panel is in front";

    // The operator disconnects monitor 1; once its capture has ended the port is free.
    ASSERT_TRUE(driver.click("Disconnect Device"));
    ASSERT_TRUE(driver.run_until([](const AppState& a) {
        return !a.monitor_set.monitors.front().capture_port_name.has_value();
    }));
    driver.frames(2);
    ASSERT_TRUE(monitor(2).notice.has_value()) << "the refusal went before it was shown";

    // Monitor 2's tab to the front: its panel draws the refusal, long enough to be read, and
    // then it goes.
    const std::vector<FoundItem> tabs = monitor_tab_items(driver.items());
    ASSERT_EQ(tabs.size(), 2u);
    driver.click_at(ImVec2(tabs[1].min.x + 40.0f, tabs[1].centre().y));
    ASSERT_EQ(app.monitor_set.active_monitor_id, 2u);
    driver.frame();
    EXPECT_TRUE(monitor(2).notice.has_value());
    EXPECT_TRUE(driver.find(kChip).has_value()) << driver.text();
    expect_shown_until_read(driver, 2, kChip);
}

// The settings page asks for a chooser while a monitor's chooser is open and is refused; in the
// same frame the operator brings the profile view to the front, so the page does not draw the
// refusal. The monitor's chooser closes meanwhile: the refusal is still on the page when the
// operator comes back to it, and goes after that.
TEST_F(RefusalNoticeFrames, TheSettingsPagesRefusalWaitsForThePageToBeShown) {
    ask_to_save_session();
    ASSERT_TRUE(driver.app().file_dialog.has_value());
    driver.frame([](AppState& app) { app.frame.actions.push_back(session_action::OpenSettings{}); });
    driver.frame();
    ASSERT_TRUE(driver.find("Close settings").has_value());

    // The page's request and the profile button in one frame, as the two record them.
    driver.frame([](AppState& app) {
        app.frame.settings_file_dialog = FileDialogRequest{FileDialogKind::ChooseAutosaveFolder, {}};
        app.frame.actions.push_back(session_action::ShowAccount{});
    });
    const PreferencesWindowState& editor = driver.app().preferences_editor;
    ASSERT_EQ(editor.error_text, busy_file_picker_text());
    ASSERT_TRUE(editor.hidden);
    driver.frames(2);

    dialogs.cancel();
    ASSERT_TRUE(driver.run_until([](const AppState& app) { return !app.file_dialog; }));
    driver.frames(2);
    ASSERT_EQ(editor.error_text, busy_file_picker_text()) << "the refusal went before it was shown";

    // Back on the page: it shows the refusal once, then the refusal goes.
    driver.frame([](AppState& app) { app.frame.actions.push_back(session_action::OpenSettings{}); });
    driver.frame();
    EXPECT_NE(driver.text().find(busy_file_picker_text()), std::string::npos) << driver.text();
    driver.frame();
    EXPECT_FALSE(editor.error_text.has_value());
    EXPECT_EQ(driver.text().find(busy_file_picker_text()), std::string::npos);
}

}  // namespace
}  // namespace morvel::ui::testing
