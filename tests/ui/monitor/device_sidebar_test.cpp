// The device controls: the connect section's measures, enabling rules and texts as tables,
// the port and profile choices on a monitor, and, in the program's window, a pseudo-terminal
// offered in the port box and connected with the connect button.
#include "ui/monitor/device_sidebar.hpp"

#include <gtest/gtest.h>

#include <imgui.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/capture/port_discovery.hpp"
#include "app/preferences/stored_preferences.hpp"
#include "platform/serial_port_pty.hpp"
#include "platform/temp_folder.hpp"
#include "ui/frame_driver.hpp"
#include "ui/monitor/autosave_section.hpp"
#include "ui/widgets/journal_sidebar.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/theme/palette.hpp"
#include "ui/window/main_panels.hpp"

namespace morvel::ui {
namespace {

// The limit itself belongs to the full look: 699 points give the compact measures and 700 the full
// ones, so the two calls pin the boundary from both sides.
TEST(ConnectSectionLook, CompactBelowSevenHundredPoints) {
    const ConnectSectionLook compact = connect_section_look(699.0f);
    EXPECT_TRUE(compact.compact);
    EXPECT_EQ(compact.top_space, 6);
    EXPECT_EQ(compact.after_heading, 2);
    EXPECT_EQ(compact.after_destination, 2);
    EXPECT_EQ(compact.heading_points, 22);
    EXPECT_EQ(compact.button_height, 28);
    EXPECT_FALSE(compact.configuration_label);

    const ConnectSectionLook full = connect_section_look(700.0f);
    // Equality with a default-built look ties the full measures to the struct's own defaults. The
    // literal checks after it pin those defaults, which a comparison alone would let drift
    // unnoticed.
    EXPECT_EQ(full, ConnectSectionLook{});
    EXPECT_EQ(full.top_space, 18);
    EXPECT_EQ(full.heading_points, 31);
    EXPECT_EQ(full.button_height, 38);
    EXPECT_TRUE(full.configuration_label);
}

TEST(DeviceControls, EnablingRules) {
    // The rows are filled by position, so the three flags must stay in this order: expected state
    // of the button, the port box and the baud box.
    struct Case {
        const char* name;
        DeviceControlFacts facts;
        const char* button_text;
        bool button, port, baud;
    };
    // Each state below is a copy of an earlier one with a few facts changed, so a row's difference
    // from "idle" comes from those facts alone. A copy takes the values at that point, so the
    // facts of a state must be complete before another is derived from it.
    DeviceControlFacts idle;
    idle.local = true;
    idle.controls_enabled = true;
    idle.can_connect = true;
    DeviceControlFacts connected = idle;
    connected.connected = true;
    connected.holds_port = true;
    connected.can_connect = false;
    // A draining monitor still holds its port without being connected. The button therefore
    // already reads as connect but is disabled, the port box is locked, and the baud box is open
    // again.
    DeviceControlFacts draining = idle;
    draining.draining = true;
    draining.holds_port = true;
    draining.can_connect = false;
    DeviceControlFacts closing = idle;
    closing.controls_enabled = false;
    DeviceControlFacts closing_connected = connected;
    closing_connected.controls_enabled = false;
    DeviceControlFacts no_port = idle;
    no_port.can_connect = false;
    // Both facts change here, as auto-detection also switches the controls off. This row therefore
    // does not show what the busy flag does alone; the profile entry test checks that with the
    // controls still enabled.
    DeviceControlFacts detecting = idle;
    detecting.auto_detect_busy = true;
    detecting.controls_enabled = false;
    // A monitor that is not local loses the port box but keeps the baud box, so the two boxes do
    // not share one rule.
    DeviceControlFacts remote = idle;
    remote.local = false;
    remote.can_connect = false;
    const Case cases[] = {
        {"idle", idle, kConnectText, true, true, true},
        {"connected", connected, kDisconnectText, true, false, false},
        {"draining", draining, kConnectText, false, false, true},
        {"closing", closing, kConnectText, false, false, false},
        {"closing connected", closing_connected, kDisconnectText, false, false, false},
        {"no port", no_port, kConnectText, false, true, true},
        {"auto-detect", detecting, kConnectText, false, false, false},
        {"remote", remote, kConnectText, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConnectButton button = connect_button(c.facts);
        EXPECT_STREQ(button.text, c.button_text);
        EXPECT_EQ(button.enabled, c.button);
        // The colour follows the connection and not the enabled state: "closing connected" expects
        // the disconnect colour on a disabled button.
        EXPECT_EQ(button.colour,
                  c.facts.connected ? palette::rgb(218, 85, 99) : palette::rgb(231, 231, 231));
        EXPECT_EQ(port_box_enabled(c.facts), c.port);
        EXPECT_EQ(baud_box_enabled(c.facts), c.baud);
    }
    // std::get throws when the variant holds another action, so these lines check the kind of
    // action as well as the monitor id it carries.
    EXPECT_EQ(std::get<session_action::Connect>(connect_button_action(false, 4)).monitor_id, 4u);
    EXPECT_EQ(std::get<session_action::Disconnect>(connect_button_action(true, 4)).monitor_id, 4u);
}

// Facts are gathered from two sources, the monitor's capture state and its destination's
// permissions, plus a flag from the caller. The test changes one source at a time to show which
// fact each of them moves.
TEST(DeviceControls, FactsComeFromTheMonitorAndItsDestination) {
    MonitorSession m;
    m.id = 3;
    CommandDestination d;
    d.accepts_input = true;
    d.can_connect = true;
    DeviceControlFacts facts = device_control_facts(m, d, false);
    EXPECT_TRUE(facts.local && facts.controls_enabled && facts.can_connect);
    EXPECT_FALSE(facts.connected || facts.draining || facts.holds_port);
    // The flag alone switches the controls off, although the destination still accepts input. The
    // last check of this test shows the reverse: a destination that refuses input does the same
    // with the flag false.
    EXPECT_FALSE(device_control_facts(m, d, true).controls_enabled);
    m.capture_port_name = "/dev/ttyUSB0";
    // An empty drain is enough to count as draining, so no capture has to run. The monitor's
    // connected flag stays false throughout.
    m.capture_drain.emplace();
    facts = device_control_facts(m, d, false);
    EXPECT_TRUE(facts.draining && facts.holds_port);
    d.accepts_input = false;
    EXPECT_FALSE(device_control_facts(m, d, false).controls_enabled);
}

TEST(DeviceControls, Texts) {
    const std::vector<DetectedPort> ports = {{"COM3 (USB Serial)", "COM3"},
                                             {"/dev/pts/4", "/dev/pts/4"}};
    EXPECT_EQ(port_box_text("COM3", ports), "COM3 (USB Serial)");
    EXPECT_EQ(port_box_text("com3", ports), "com3");  // byte for byte only
    // A port missing from the list is shown by its bare name, so a chosen device that was
    // unplugged does not vanish from the box. Only an empty name gives the prompt.
    EXPECT_EQ(port_box_text("COM9", {}), "COM9");
    EXPECT_EQ(port_box_text("", ports), "Select a port");
    EXPECT_EQ(destination_hover_text("Monitor 1 · saved session · disconnected", std::nullopt),
              "Monitor 1 · saved session · disconnected");
    EXPECT_EQ(destination_hover_text("Monitor 1 · saved session · disconnected",
                                     std::string("/home/op/a.mvlsession")),
              "Monitor 1 · saved session · disconnected · /home/op/a.mvlsession");
    // The values go in by position: key, display name, device type, port, then the commands as
    // label and text. The summary joins the third and fourth, while the profile box finds a
    // profile by the first and shows the second.
    DeviceProfile profile{"p1", "Modem", "SIM7600", "COM5", {{"Info", "ATI"}}};
    EXPECT_EQ(profile_summary(profile), "SIM7600 · COM5");
    EXPECT_EQ(command_count_hover(128), "128 commands in the device library");
    EXPECT_EQ(recall_hover("AT+CSQ"), "AT+CSQ\nRecall into the command editor");
    const std::vector<DeviceProfile> profiles = {profile};
    EXPECT_EQ(profile_box_text(profiles, std::string("p1")), "Modem");
    // A key whose profile is gone reads the same as no key at all, so a stale key on a monitor
    // needs no cleaning up before the box is drawn.
    EXPECT_EQ(profile_box_text(profiles, std::string("gone")), "Select a profile");
    EXPECT_EQ(profile_box_text(profiles, std::nullopt), "Select a profile");
    EXPECT_EQ(profile_box_text({}, std::nullopt), "Select a profile");
}

// The result tells whether the monitor changed. Choosing the same port in other letter case
// returns false and leaves the stored spelling alone, unlike the box text, which matches names
// byte for byte.
TEST(DeviceControls, APortChoiceIgnoringCaseKeepsTheProfileAnotherClearsIt) {
    MonitorSession m;
    m.port_name = "COM3";
    m.detected_device_key = "p1";
    DeviceControlFacts facts;
    facts.local = true;
    facts.controls_enabled = true;
    EXPECT_FALSE(apply_port_choice(m, facts, {"com3", "com3"}));
    EXPECT_EQ(m.port_name, "COM3");
    EXPECT_EQ(m.detected_device_key, "p1");

    // The choice carries a label and a name, and only the name is stored: "COM4 (USB)" is shown
    // but "COM4" is kept. The profile key is dropped because it belonged to the former port.
    EXPECT_TRUE(apply_port_choice(m, facts, {"COM4 (USB)", "COM4"}));
    EXPECT_EQ(m.port_name, "COM4");
    EXPECT_FALSE(m.detected_device_key.has_value());

    // A choice arriving after the capture started is ignored.
    facts.connected = true;
    // The connected fact alone blocks the choice: the controls are still enabled and the facts do
    // not say that a port is held.
    EXPECT_FALSE(apply_port_choice(m, facts, {"COM7", "COM7"}));
    EXPECT_EQ(m.port_name, "COM4");
}

TEST(DeviceControls, ProfileEntriesOnAConnectedMonitorFollowItsHeldPort) {
    MonitorSession m;
    DeviceControlFacts facts;
    facts.local = true;
    facts.controls_enabled = true;
    // The profile's port differs from the held one only in letter case, "com5" against "COM5", and
    // must count as the same port.
    const DeviceProfile same{"a", "A", "T", "com5", {}};
    const DeviceProfile other{"b", "B", "T", "COM6", {}};
    EXPECT_TRUE(profile_entry_enabled(m, facts, other));  // idle: every entry
    m.connected = true;
    m.capture_port_name = "COM5";
    facts.connected = true;
    facts.holds_port = true;
    EXPECT_TRUE(profile_entry_enabled(m, facts, same));
    EXPECT_FALSE(profile_entry_enabled(m, facts, other));
    // The busy flag wins over a matching port, even though the controls are still marked as
    // enabled.
    facts.auto_detect_busy = true;
    EXPECT_FALSE(profile_entry_enabled(m, facts, same));
}

TEST(DeviceControls, TheDeviceToggleIsAccentedWhileTheSidebarIsOpen) {
    const DeviceToggleLook closed = device_toggle_look(false);
    EXPECT_EQ(closed.text, palette::kSecondaryText);
    EXPECT_FALSE(closed.accent_frame);
    const DeviceToggleLook open = device_toggle_look(true);
    EXPECT_EQ(open.text, palette::kAccent);
    EXPECT_TRUE(open.accent_frame);
    // The accent at alphas 41 and 140.
    EXPECT_EQ(open.fill, IM_COL32(75, 199, 168, 41));
    // The border is not the fill with another alpha: its red is 73 where the fill has 75. Each
    // colour has to be checked as a whole value.
    EXPECT_EQ(open.border, IM_COL32(73, 197, 171, 140));
}

// --- In the program's window ---------------------------------------------------------------

using testing::FrameDriver;
using testing::FrameDriverOptions;
using testing::quiet_creation;

// The program with a port table the test fills and a data folder for the capture journals.
struct DeviceWindow {
    // The fixture and the program share this cell. What a test publishes into it is what the port
    // box reads, so the listing does not depend on the devices of the machine.
    std::shared_ptr<PortDiscoveryCell> cell = std::make_shared<PortDiscoveryCell>();
    morvel::testing::TempFolder data;
    // Declared last so that it is destroyed first: the program has to be gone before the folder
    // that holds its capture journals is removed.
    std::unique_ptr<FrameDriver> driver;

    explicit DeviceWindow(FrameDriverOptions options = {}) {
        AppCreation creation = quiet_creation();
        // The callback captures its own copy of the shared pointer, so the cell stays valid
        // however long the program keeps the callback.
        creation.startup.start_port_discovery = [cell = cell] {
            PortDiscovery discovery;
            discovery.cell = cell;
            return discovery;
        };
        const std::string folder = data.path().string();
        // Three folder variables lead to the temporary folder and every other name counts as
        // unset, so journals stay out of the user's real folders. The path is captured by value
        // and does not depend on the fixture's lifetime.
        creation.startup.capture.environment =
            [folder](const char* name) -> std::optional<std::string> {
            const std::string key(name);
            if (key == "HOME" || key == "XDG_DATA_HOME" || key == "XDG_CONFIG_HOME")
                return folder;
            return std::nullopt;
        };
        driver = std::make_unique<FrameDriver>(std::move(creation), options);
        driver->frames(2);
    }
    // The port listing as discovery folds it into the table.
    void list_ports(const std::vector<std::string>& names) {
        // Each call folds its scan into a fresh state, so the published table holds only the names
        // of this call. A port left out of a later call is gone from the list.
        UsbDiscoveryState state;
        SerialPortScan scan;
        for (const std::string& name : names)
            scan.ports.push_back(platform::SerialPortListing{name, platform::UnknownPort{}});
        apply_port_enumeration(state, std::move(scan));
        // The state is published as a pointer to const, so a reader that still holds the former
        // table keeps a complete one while the new table takes its place.
        cell->publish(std::make_shared<const UsbDiscoveryState>(std::move(state)));
    }
    // The monitor is looked up on each call instead of being kept, since a stored reference could
    // dangle once monitors are added or removed.
    MonitorSession& monitor() { return driver->app().monitor_set.monitors.front(); }
};

TEST(DeviceSidebarWindow, APseudoTerminalIsChosenAndConnected) {
    morvel::testing::PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    DeviceWindow w;
    FrameDriver& driver = *w.driver;

    // Without a port the button is inactive.
    ASSERT_TRUE(driver.find_in(kLeftPanelName, kConnectText).has_value());
    // The click reports that the item was found and pressed, even for a disabled one. That nothing
    // happened is shown only by the monitor staying unconnected.
    ASSERT_TRUE(driver.click(kConnectText));
    EXPECT_FALSE(w.monitor().connected);

    w.list_ports({pty.path()});
    // The published table reaches the box when a frame is drawn, so one has to pass before the
    // list is opened.
    driver.frame();
    ASSERT_TRUE(driver.click("##port"));
    driver.frame();  // the list is placed in the frame after it opened
    ASSERT_TRUE(driver.find(pty.path()).has_value()) << "the port list names the pty by its path";
    ASSERT_TRUE(driver.click(pty.path()));
    EXPECT_EQ(w.monitor().port_name, pty.path());
    driver.frame();
    EXPECT_NE(driver.text().find(pty.path()), std::string::npos);  // the box shows its label

    ASSERT_TRUE(driver.click(kConnectText));
    // The connection is not up when the click returns, so the test runs frames until it is. On a
    // timeout the monitor's own notice is printed, which names the reason.
    ASSERT_TRUE(driver.run_until([](const AppState& app) {
        return app.monitor_set.monitors.front().connected;
    })) << (w.monitor().notice ? w.monitor().notice->text : std::string("no notice"));
    driver.frame();
    // Searching within the left panel keeps a like-named text elsewhere in the window from
    // satisfying the check.
    EXPECT_TRUE(driver.find_in(kLeftPanelName, kDisconnectText).has_value());
    EXPECT_FALSE(driver.find_in(kLeftPanelName, kConnectText).has_value());

    // The journal's received bytes grow as the device writes.
    ASSERT_TRUE(pty.device_write("boot ok\nready\n"));
    ASSERT_TRUE(driver.run_until([](const AppState& app) {
        // The status pointer can still be null, so it is tested before the snapshot is read. The
        // limit of 14 is the length of what was written: 8 bytes for "boot ok" with its newline
        // and 6 for "ready" with its own.
        const SharedJournalStatus& status = app.monitor_set.monitors.front().journal_status;
        return status && snapshot_journal_status(*status).received_bytes >= 14;
    }));
    JournalSnapshot snapshot;
    driver.frame([&](AppState& app) {
        // One snapshot serves both the drawing and the later comparison. A second reading could
        // already hold another count and fail the text check.
        snapshot = snapshot_journal_status(*app.monitor_set.monitors.front().journal_status);
        ImGui::SetNextWindowPos(ImVec2(400, 300));
        ImGui::SetNextWindowSize(ImVec2(300, 200));
        ImGui::Begin("##journal_probe");
        show_journal_sync_state(snapshot);
        ImGui::End();
    });
    EXPECT_NE(driver.text().find(journal_byte_count_text(snapshot.received_bytes)),
              std::string::npos);

    ASSERT_TRUE(driver.click(kDisconnectText));
    // No waiting is needed here: the connected flag falls as soon as the click is handled, even if
    // the capture still has data to finish.
    EXPECT_FALSE(w.monitor().connected);
}

TEST(DeviceSidebarWindow, ABusyPortNamesItsOwnerAndARefusedConnectShowsOnlyItsReason) {
    morvel::testing::PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    DeviceWindow w;
    FrameDriver& driver = *w.driver;
    // The port name is set directly, as this test is about who owns the port and not about the
    // port list.
    driver.frame([&](AppState& app) { app.monitor_set.monitors.front().port_name = pty.path(); });
    ASSERT_TRUE(driver.click(kConnectText));
    ASSERT_TRUE(driver.run_until([](const AppState& app) {
        return app.monitor_set.monitors.front().connected;
    }));

    // Monitor 2 on the port that monitor 1 captures: the disabled button says who holds it.
    driver.frame([](AppState& app) { app.frame.actions.push_back(session_action::AddMonitor{}); });
    // This needs a frame of its own: the monitor exists only after the action from the frame
    // before was carried out, and until then the last monitor is still the first one.
    driver.frame([&](AppState& app) { app.monitor_set.monitors.back().port_name = pty.path(); });
    ASSERT_EQ(driver.app().monitor_set.active_monitor_id, 2u);
    // The destination is worked out from the whole set, because whether monitor 2 may connect
    // depends on what monitor 1 holds.
    const auto destination = describe_command_destination(driver.app().monitor_set, 2);
    ASSERT_TRUE(destination.has_value());
    EXPECT_FALSE(connect_button(device_control_facts(w.driver->app().monitor_set.monitors.back(),
                                                     *destination, false))
                     .enabled);
    EXPECT_EQ(connect_disabled_hover(*destination),
              "This endpoint is still owned by session 1. Disconnect and finish its capture "
              "first.");
    ASSERT_TRUE(driver.click(kConnectText));  // disabled: nothing is recorded
    EXPECT_FALSE(driver.app().monitor_set.notice.has_value());

    // A connect that the port itself refuses: the monitor's own notice tells why, and no
    // general "could not accept" card stands above it.
    driver.frame([](AppState& app) {
        app.monitor_set.monitors.back().port_name = "/nonexistent/tty-for-morvel";
        app.frame.actions.push_back(session_action::Connect{2});
    });
    // The action is handled and its outcome drawn over these frames, so both the state and the
    // visible text can be checked afterwards.
    driver.frames(2);
    const MonitorSession& second = w.driver->app().monitor_set.monitors.back();
    ASSERT_TRUE(second.notice.has_value());
    EXPECT_EQ(second.notice->title, "Port connection failed");
    // The general notice is still present in the state and is only left out of the drawing. That
    // is why one check reads the state and the last one the drawn text.
    ASSERT_TRUE(w.driver->app().monitor_set.notice.has_value());
    EXPECT_EQ(w.driver->app().monitor_set.notice->title, "Action unavailable");
    EXPECT_EQ(driver.text().find("Action unavailable"), std::string::npos);
}

// The port names a link whose device is absent: the connect fails with the port's own reason.
// Once the device is there, a second connect starts the capture, and the general refusal kept
// from the first attempt does not surface above the running capture.
TEST(DeviceSidebarWindow, ARefusedConnectLeavesNoNoticeOnceTheDeviceConnects) {
    DeviceWindow w;
    FrameDriver& driver = *w.driver;
    const std::filesystem::path link = w.data.path() / "ttyBench";
    // A symbolic link may point at nothing, so this succeeds. The port name then stays the same
    // for both attempts and only the link's target changes.
    std::filesystem::create_symlink(w.data.path() / "absent-device", link);
    driver.frame([&](AppState& app) { app.monitor_set.monitors.front().port_name = link.string(); });
    ASSERT_TRUE(driver.click(kConnectText));
    driver.frames(2);
    ASSERT_TRUE(w.monitor().notice.has_value());
    EXPECT_EQ(w.monitor().notice->title, "Port connection failed");
    EXPECT_EQ(driver.text().find("Action for Monitor 1"), std::string::npos);

    morvel::testing::PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    // Removing takes away the link and not its target. It must come first, since creating a link
    // fails where one already exists.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(pty.path(), link);
    ASSERT_TRUE(driver.click(kConnectText));
    ASSERT_TRUE(driver.run_until([](const AppState& app) {
        return app.monitor_set.monitors.front().connected;
    })) << (w.monitor().notice ? w.monitor().notice->text : std::string("no notice"));
    driver.frames(2);
    EXPECT_FALSE(w.monitor().notice.has_value());
    // The general notice must be gone from the state and not merely hidden. It is hidden only
    // while the monitor has a notice of its own, and that one has just been cleared, so a leftover
    // would now appear.
    EXPECT_FALSE(driver.app().monitor_set.notice.has_value());
    EXPECT_EQ(driver.text().find("Action for Monitor 1"), std::string::npos);
    EXPECT_EQ(driver.text().find("Action unavailable"), std::string::npos);
    driver.screenshot("device_sidebar_connected_after_refusal");
}

TEST(DeviceSidebarWindow, WithoutADocumentsFolderAutosaveWritesInHomeAndTheSwitchNamesThePath) {
    morvel::testing::TempFolder home;
    AppCreation creation = quiet_creation();
    const std::string folder = home.path().string();
    // Only HOME is answered, so any lookup of a documents folder finds nothing. The same function
    // serves the program and its capture, and both see the same environment.
    auto environment = [folder](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "HOME")
            return folder;
        return std::nullopt;
    };
    creation.startup.environment = environment;
    creation.startup.capture.environment = environment;
    FrameDriver driver(std::move(creation));
    driver.frames(2);
    const std::filesystem::path log = home.path() / "Morvel.log";
    // With HOME as the only known folder, the log file is placed directly in it.
    EXPECT_EQ(driver.app().monitor_set.monitors.front().autosave_path, log);

    EXPECT_EQ(autosave_switch_hover(log),
              "Enable text autosave; actual write status appears below\n" + log.string());
    EXPECT_EQ(autosave_switch_hover(std::nullopt),
              "Enable text autosave; actual write status appears below");
}

TEST(DeviceSidebarWindow, TheBaudRateIsChosenFromTheList) {
    DeviceWindow w;
    FrameDriver& driver = *w.driver;
    ASSERT_TRUE(driver.click("##baud"));
    driver.frame();
    ASSERT_TRUE(driver.click("921600"));
    EXPECT_EQ(w.monitor().line.baud_rate, 921600u);
}

TEST(DeviceSidebarWindow, LongPortLabelsWrapInTheListAndAreCutInTheBox) {
    DeviceWindow w;
    FrameDriver& driver = *w.driver;
    const std::string longest =
        "/dev/serial/by-id/usb-Silicon_Labs_CP2102N_USB_to_UART_Bridge_Controller_"
        "7a3f9e2c1b0d4e5f-if00-port0";
    // The short port is listed to give the height of a one-line entry, against which the long one
    // is measured.
    w.list_ports({"/dev/ttyS0", longest});
    driver.frame();
    const auto box = driver.find("##port");
    ASSERT_TRUE(box);
    ASSERT_TRUE(driver.click("##port"));
    driver.frame();
    const auto short_entry = driver.find("/dev/ttyS0");
    const auto long_entry = driver.find(longest);
    ASSERT_TRUE(short_entry && long_entry);
    // The whole label stays readable: the entry takes several lines and the list keeps the
    // box's width.
    const float line = short_entry->max.y - short_entry->min.y;
    // With a one-line entry of 20 points, the long one would have to be taller than 50, which two
    // lines could not reach. The width check allows one point for rounding.
    EXPECT_GT(long_entry->max.y - long_entry->min.y, 2.5f * line);
    EXPECT_LE(long_entry->max.x, box->max.x + 1.0f);
    driver.screenshot("device_sidebar_long_port_list");
    ASSERT_TRUE(driver.click(longest));
    // Cutting affects the drawing only; the monitor keeps the full name, which is needed to open
    // the port.
    EXPECT_EQ(w.monitor().port_name, longest);

    // The box shows the label cut with "…".
    driver.frame();
    EXPECT_NE(driver.text().find("…"), std::string::npos);
    // The frame before this matters: the open list drew the full label, and only after it has
    // closed does the text show the box alone.
    EXPECT_EQ(driver.text().find(longest), std::string::npos);
}

TEST(DeviceSidebarWindow, TheSidebarAppliesAProfileAndRecallsItsCommands) {
    DeviceWindow w;
    FrameDriver& driver = *w.driver;
    // The stored preferences are copied, changed and put back as a new object, so their other
    // values are kept and a holder of the old pointer sees no change.
    auto stored = std::make_shared<StoredPreferences>(*driver.app().preferences_store.stored);
    stored->preferences.device_profiles = {
        DeviceProfile{"p1",
                      "Cellular modem",
                      "SIM7600",
                      "/dev/ttyUSB2",
                      {{"Signal quality", "AT+CSQ"}, {"Firmware", "AT+GMR"}}},
        DeviceProfile{"p2", "Empty board", "ESP32", "/dev/ttyUSB3", {}}};
    driver.app().preferences_store.stored = stored;
    driver.frame();
    // The icon stands for the sidebar itself: it is found in that panel only while the sidebar is
    // drawn.
    EXPECT_FALSE(driver.find_in(kDeviceSidebarPanelName, "##icon").has_value());
    ASSERT_TRUE(driver.click_in(kTabStripPanelName, kDeviceToggleText));
    // The open state changes with the click, but the panel's contents can be found only after
    // another frame has drawn them.
    EXPECT_TRUE(device_sidebar_open(w.monitor().id));
    driver.frame();
    ASSERT_TRUE(driver.find_in(kDeviceSidebarPanelName, "##icon").has_value());

    ASSERT_TRUE(driver.click("##profile"));
    driver.frame();
    ASSERT_TRUE(driver.click("Cellular modem"));
    // Applying a profile sets the key and the port together. The key is what makes the profile's
    // commands appear for the click below.
    EXPECT_EQ(w.monitor().detected_device_key, "p1");
    EXPECT_EQ(w.monitor().port_name, "/dev/ttyUSB2");
    driver.frame();
    ASSERT_TRUE(driver.click("Signal quality"));
    // Recalling fills the editor and leaves sending to the user, so the text can still be changed.
    EXPECT_EQ(w.monitor().command_input, "AT+CSQ");
    EXPECT_TRUE(w.monitor().recent_commands.empty());  // nothing is sent

    driver.screenshot("device_sidebar");

    ASSERT_TRUE(driver.click_in(kDeviceSidebarPanelName, "##icon"));
    driver.frame();
    EXPECT_FALSE(device_sidebar_open(w.monitor().id));
    EXPECT_FALSE(driver.find_in(kDeviceSidebarPanelName, "##icon").has_value());

    // The toggle opens it again and closes it.
    ASSERT_TRUE(driver.click_in(kTabStripPanelName, kDeviceToggleText));
    EXPECT_TRUE(device_sidebar_open(w.monitor().id));
    ASSERT_TRUE(driver.click_in(kTabStripPanelName, kDeviceToggleText));
    EXPECT_FALSE(device_sidebar_open(w.monitor().id));
}

}  // namespace
}  // namespace morvel::ui
