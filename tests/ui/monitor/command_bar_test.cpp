// The command bar: its decisions as tables, then the real window through the frame driver:
// Enter after the entry loses the keyboard records one send, a closing monitor disables the
// whole bar, the narrow row's widths, and a command typed on a connected pseudo-terminal
// reaching the device with its line ending and coming back as a recent chip.
#include "ui/monitor/command_bar.hpp"

#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>

#include "platform/serial_port_pty.hpp"
#include "platform/temp_folder.hpp"
#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/widgets/small_widgets.hpp"
#include "ui/window/main_panels.hpp"

namespace morvel::ui {
namespace {

TEST(CommandBar, RowGeometry) {
    struct Case {
        float available;
        CommandRowGeometry geometry;
    };
    const Case cases[] = {
        {350, {true, 58, 180}},                             // max(350 − 112 − 58, 70)
        {359, {true, 58, 189}},   {360, {false, 96, 152}},  // 360 − 112 − 96
        {1000, {false, 96, 792}}, {200, {true, 58, 70}},    // never below 70
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.available);
        EXPECT_EQ(command_row_geometry(c.available), c.geometry);
    }
    EXPECT_STREQ(command_entry_hint(180), "Enter command...");
    EXPECT_STREQ(command_entry_hint(160), "Enter command...");
    EXPECT_STREQ(command_entry_hint(152), "Command");
}

TEST(CommandBar, WhatTheDestinationEnables) {
    struct Case {
        const char* name;
        bool accepts_input, sendable;
        CommandRowEnabled enabled;
    };
    const Case cases[] = {
        {"connected", true, true, {true, true}},
        {"remote, read-only: typing but no sending", true, false, {true, false}},
        {"closing", false, false, {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandDestination d;
        d.accepts_input = c.accepts_input;
        d.sendable = c.sendable;
        EXPECT_EQ(command_row_enabled(d), c.enabled);
    }
    // Enter sends only when the entry lost the keyboard with an Enter press, to a sendable
    // destination.
    EXPECT_TRUE(send_on_enter(true, true, true));
    EXPECT_FALSE(send_on_enter(true, false, true));  // focus lost by a click elsewhere
    EXPECT_FALSE(send_on_enter(false, true, true));  // Enter pressed elsewhere
    EXPECT_FALSE(send_on_enter(true, true, false));  // read-only view

    std::vector<std::string> names;
    for (CommandEnding e : kLineEndingChoices)
        names.push_back(line_ending_name(e));
    EXPECT_EQ(names, (std::vector<std::string>{"CRLF", "LF", "CR", "None"}));
    EXPECT_EQ(line_ending_hover_text("Monitor 2"), "Choose command line ending for Monitor 2");

    MonitorSession monitor;
    monitor.id = 7;
    monitor.command_input = "AT+GMR";
    CommandDestination d;
    d.connection_id = 4;
    const session_action::SendCommand send = make_send_command(monitor, d);
    EXPECT_EQ(send.command, "AT+GMR");
    EXPECT_EQ(send.monitor_id, 7u);
    EXPECT_EQ(send.connection_id, 4u);
}

// ---- Through the frame driver ---------------------------------------------------------------

using morvel::testing::PseudoTerminal;
using morvel::testing::TempFolder;
using testing::FoundItem;
using testing::FrameDriver;
using testing::FrameDriverOptions;

// Collects the session actions of every frame it runs.
struct ActionLog {
    std::vector<SessionAction> actions;
    std::function<void(AppState&)> record() {
        return [this](AppState& app) {
            actions.insert(actions.end(), app.frame.actions.begin(), app.frame.actions.end());
        };
    }
    std::size_t count(SessionActionKind kind) const {
        return static_cast<std::size_t>(std::count_if(
            actions.begin(), actions.end(),
            [kind](const SessionAction& a) { return session_action_kind(a) == kind; }));
    }
};

// Move, press, release at `at`, each frame recording.
void click_recording(FrameDriver& driver, ImVec2 at, ActionLog& log) {
    driver.move_mouse(at);
    driver.frame(log.record());
    driver.mouse_button(true);
    driver.frame(log.record());
    driver.mouse_button(false);
    driver.frame(log.record());
}

// A key held for one frame and released in the next, each frame recording.
void press_key_recording(FrameDriver& driver, ImGuiKey key, ActionLog& log) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[io.KeyMap[key]] = true;
    driver.frame(log.record());
    io.KeysDown[io.KeyMap[key]] = false;
    driver.frame(log.record());
}

// Connects monitor 1 to the pseudo-terminal as the Connect button would, and waits until the
// command bar can send.
bool connect_monitor(FrameDriver& driver, const PseudoTerminal& pty) {
    driver.app().monitor_set.monitors.front().port_name = pty.path();
    driver.frame([](AppState& app) { app.frame.actions.push_back(session_action::Connect{1}); });
    return driver.run_until([](const AppState& app) {
        const auto d = describe_command_destination(app.monitor_set, 1);
        return d && d->sendable;
    });
}

TEST(CommandBarFrames, EnterAfterTheEntryLosesTheKeyboardRecordsOneSend) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    TempFolder folder;
    FrameDriver driver(testing::creation_with_data_folder(folder.path()));
    driver.frames(2);
    ASSERT_TRUE(connect_monitor(driver, pty));

    ActionLog log;
    const std::optional<FoundItem> entry = driver.find("##command_entry");
    ASSERT_TRUE(entry.has_value());
    click_recording(driver, entry->centre(), log);
    driver.type_text("AT");
    driver.frame(log.record());
    EXPECT_EQ(log.count(SessionActionKind::SendCommand), 0u);  // typing sends nothing

    press_key_recording(driver, ImGuiKey_Enter, log);
    ASSERT_EQ(log.count(SessionActionKind::SendCommand), 1u);
    const auto sent = std::find_if(log.actions.begin(), log.actions.end(), [](const auto& a) {
        return session_action_kind(a) == SessionActionKind::SendCommand;
    });
    const auto& send = std::get<session_action::SendCommand>(*sent);
    EXPECT_EQ(send.command, "AT");
    EXPECT_EQ(send.monitor_id, 1u);
    EXPECT_EQ(send.connection_id, driver.app().monitor_set.monitors.front().connection_id);

    // A second Enter, with the entry no longer holding the keyboard, sends nothing.
    press_key_recording(driver, ImGuiKey_Enter, log);
    EXPECT_EQ(log.count(SessionActionKind::SendCommand), 1u);
}

TEST(CommandBarFrames, AClosingMonitorDisablesTheWholeBar) {
    FrameDriver driver(testing::quiet_creation());
    driver.frames(2);
    MonitorSession& monitor = driver.app().monitor_set.monitors.front();
    monitor.recent_commands = {"AT+GMR"};
    monitor.command_input = "typed";
    monitor.close_state = MonitorBlocked{"Autosave did not complete."};
    driver.frame();

    ActionLog log;
    for (const char* label : {"##command_entry", kCommandChipId, "##send", "##line_ending"}) {
        SCOPED_TRACE(label);
        const std::optional<FoundItem> item = driver.find(label);
        ASSERT_TRUE(item.has_value());
        click_recording(driver, item->centre(), log);
        ImGui::GetIO().AddInputCharactersUTF8("X");
        driver.frame(log.record());
        press_key_recording(driver, ImGuiKey_Enter, log);
    }
    EXPECT_TRUE(log.actions.empty());
    const MonitorSession& after = driver.app().monitor_set.monitors.front();
    EXPECT_EQ(after.command_input, "typed");  // no typing, no recall
    EXPECT_EQ(after.command_ending, CommandEnding::CrLf);
    EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));  // the picker stays shut
}

TEST(CommandBarFrames, ANarrowRowHasTheSmallSendButton) {
    // No left panel and a window of 374 points: 12-point margins leave the row 350 points.
    FrameDriver driver(testing::quiet_creation(), FrameDriverOptions{374, 500});
    driver.app().navigation.sidebar_hidden = true;
    driver.frames(2);
    const std::optional<FoundItem> send = driver.find("##send");
    const std::optional<FoundItem> entry = driver.find("##command_entry");
    ASSERT_TRUE(send && entry);
    EXPECT_FLOAT_EQ(send->max.x - send->min.x, 58.0f);
    EXPECT_FLOAT_EQ(entry->max.x - entry->min.x, 180.0f - 42.0f);  // the input inside the frame
    EXPECT_FLOAT_EQ(send->max.x, 374.0f - 12.0f);                  // the row fills the width
}

TEST(CommandBarFrames, ATypedCommandReachesTheDeviceAndBecomesARecentChip) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    TempFolder folder;
    FrameDriver driver(testing::creation_with_data_folder(folder.path()));
    driver.frames(2);
    driver.app().monitor_set.monitors.front().command_ending = CommandEnding::Lf;
    ASSERT_TRUE(connect_monitor(driver, pty));
    EXPECT_EQ(driver.find(kCommandChipId), std::nullopt);

    // CR LF chosen in the picker.
    ASSERT_TRUE(driver.click("##line_ending"));
    driver.frame();  // the list is laid out
    ASSERT_TRUE(driver.click("CRLF"));
    ASSERT_EQ(driver.app().monitor_set.monitors.front().command_ending, CommandEnding::CrLf);

    ASSERT_TRUE(driver.click("##command_entry"));
    driver.type_text("AT");
    driver.press_key(ImGuiKey_Enter);
    EXPECT_EQ(pty.device_read(4), std::string("AT\r\n"));

    driver.frame();
    EXPECT_EQ(driver.app().monitor_set.monitors.front().recent_commands,
              std::vector<std::string>{"AT"});
    EXPECT_EQ(driver.app().monitor_set.monitors.front().command_input, "");
    const std::optional<FoundItem> chip = driver.find(kCommandChipId);
    ASSERT_TRUE(chip.has_value());

    // Recall replaces what is being typed; nothing is sent.
    ASSERT_TRUE(driver.click("##command_entry"));
    driver.type_text("partial");
    driver.frame();
    ASSERT_TRUE(driver.click(kCommandChipId));
    driver.frame();
    EXPECT_EQ(driver.app().monitor_set.monitors.front().command_input, "AT");
    EXPECT_EQ(pty.device_read(1, std::chrono::milliseconds(50)), "");
}

// A recent command wider than a chip shows its beginning and "…"; a click on it still recalls
// the whole command.
TEST(CommandBarFrames, ALongRecentCommandIsCutOnItsChipAndRecalledWhole) {
    FrameDriver driver(testing::quiet_creation());
    driver.frames(2);
    const std::string command = "AT+CWJAP=\"bench-network-5g\",\"a-rather-long-passphrase\"";
    driver.app().monitor_set.monitors.front().recent_commands = {command};
    driver.frame();
    const std::optional<FoundItem> chip = driver.find(kCommandChipId);
    ASSERT_TRUE(chip.has_value());
    EXPECT_FLOAT_EQ(chip->max.y - chip->min.y, kCommandChipHeight);
    EXPECT_LE(chip->max.x - chip->min.x,
              kCommandChipWidth + 2.0f * ImGui::GetStyle().FramePadding.x);
    const std::string& text = driver.text();
    EXPECT_EQ(text.find(command), std::string::npos) << text;
    EXPECT_NE(text.find("AT+CWJAP=\"bench"), std::string::npos) << text;
    EXPECT_NE(text.find("\u2026"), std::string::npos) << text;

    ASSERT_TRUE(driver.click(kCommandChipId));
    EXPECT_EQ(driver.app().monitor_set.monitors.front().command_input, command);
}

TEST(CommandBarFrames, EnterInAnEmptyBarDuringACaptureSendsAndShowsNothing) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    TempFolder folder;
    FrameDriver driver(testing::creation_with_data_folder(folder.path()));
    driver.frames(2);
    ASSERT_TRUE(connect_monitor(driver, pty));
    pty.device_write("boot line\n");

    ActionLog log;
    ASSERT_TRUE(driver.click("##command_entry"));
    press_key_recording(driver, ImGuiKey_Enter, log);
    ASSERT_EQ(log.count(SessionActionKind::SendCommand), 1u);
    driver.frame();
    const MonitorSession& m = driver.app().monitor_set.monitors.front();
    EXPECT_FALSE(driver.app().monitor_set.notice);
    EXPECT_FALSE(m.notice);
    EXPECT_TRUE(m.recent_commands.empty());

    // The first bytes the device reads are those of the next real command.
    ASSERT_TRUE(driver.click("##command_entry"));
    driver.type_text("AT");
    driver.press_key(ImGuiKey_Enter);
    EXPECT_EQ(pty.device_read(4), std::string("AT\r\n"));
}

}  // namespace
}  // namespace morvel::ui
