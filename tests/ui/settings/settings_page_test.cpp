// The settings page through the program's real frames: saving a changed baud rate into
// preferences.json under a temporary configuration folder, validation texts in the status
// line, the command CSV import through a scripted file dialog, the leave confirmation, and a
// screenshot of each tab.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <imgui_internal.h>

#include "app/preferences/device_profile_editing.hpp"
#include "app/preferences/preferences_document.hpp"
#include "app/preferences/preferences_store.hpp"
#include "app/session/scripted_file_dialogs.hpp"
#include "app/shell/panel_layout.hpp"
#include "platform/temp_folder.hpp"
#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/at_each_scale.hpp"
#include "ui/window/main_panels.hpp"

namespace morvel::ui::testing {
namespace {

using morvel::testing::ScriptedFileDialogs;
using morvel::testing::TempFolder;

// Both conditions count: a worker still running means a load or save is under way, and an
// unsettled store has no result to rely on yet. The tests pass this to run_until as the point
// where stored may be read.
bool store_idle(const AppState& app) {
    return !app.preferences_store.worker && app.preferences_store.settled;
}

// The program with a real preferences store in a temporary configuration folder.
struct SettingsFixture {
    // Members are destroyed in reverse order, so the driver goes first. The program keeps a
    // pointer to dialogs and works in the folder behind config, so both must be declared before
    // driver to outlive it.
    TempFolder config;
    ScriptedFileDialogs dialogs;
    std::optional<FrameDriver> driver;

    explicit SettingsFixture(std::uint16_t ui_scale_percent = 100) {
        // The variable has to be set before the program is created, because the preferences
        // launcher starts with it. Set later, the first load could look in the user's own
        // configuration folder.
        setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        AppCreation creation = quiet_creation();
        // The quiet creation is the base, and its preferences launcher is replaced by the system
        // one, so loads and saves in these tests go through real files.
        creation.startup.preferences = system_preferences_launcher();
        driver.emplace(std::move(creation));
        driver->app().file_dialogs = &dialogs;
        // The first load must finish before a test opens the settings; otherwise the draft could
        // be made from preferences that are about to be replaced.
        EXPECT_TRUE(driver->run_until(store_idle));
        if (ui_scale_percent != 100)
            driver->accept_ui_scale(ui_scale_percent);
        driver->frames(2);
    }
    ~SettingsFixture() { unsetenv("XDG_CONFIG_HOME"); }

    AppState& app() { return driver->app(); }
    PreferencesWindowState& editor() { return app().preferences_editor; }
    std::filesystem::path preferences_file() const {
        return config.path() / "Morvel" / "config" / "preferences.json";
    }
    void open_settings() {
        // The action is queued from inside a frame, the way a control in the interface would queue
        // it, so opening takes the program's normal path rather than setting the editor's state by
        // hand.
        driver->frame([](AppState& a) { a.frame.actions.push_back(session_action::OpenSettings{}); });
        driver->frames(6);  // framed areas take their height from the frame before
    }
    // Opens the settings on a new device profile, the mouse moved off the page. False when a
    // button was not there.
    bool open_new_device_profile() {
        open_settings();
        if (!driver->click("Device profiles"))
            return false;
        driver->frames(2);
        if (!driver->click("Add device"))
            return false;
        // The last click leaves the pointer over "Add device". Parking it near the window's lower
        // left corner keeps hover colours and tooltips out of the screenshots and pixel checks
        // that follow.
        driver->move_mouse(ImVec2(5.0f, 790.0f));
        driver->frames(3);
        return true;
    }
    // Opens a combo box by its id and clicks one of its rows.
    void choose(std::string_view combo, std::string_view row) {
        // A failed ASSERT leaves this helper but not the test that called it, so callers check the
        // resulting draft themselves. The frame between the two clicks lets the popup draw its
        // rows; before that there is no row to find.
        ASSERT_TRUE(driver->click(combo)) << combo;
        driver->frame();
        ASSERT_TRUE(driver->click(row)) << row;
        driver->frame();
    }
    bool shows(std::string_view text) const { return driver->text().find(text) != std::string::npos; }
};

TEST(SettingsPage, AChangedBaudRateIsSavedAndReadBackEqual) {
    SettingsFixture f;
    f.open_settings();
    ASSERT_TRUE(f.editor().draft);
    EXPECT_EQ(current_window_view(f.app()), WindowView::PreferencesEditor);

    f.choose("##default_baud_rate", "9600");
    ASSERT_EQ(f.editor().draft->monitor_defaults.line.baud_rate, 9600u);
    f.driver->frame();
    EXPECT_TRUE(f.shows("Unsaved changes"));

    ASSERT_TRUE(f.driver->click("Save Preferences"));
    // Both conditions are needed: save_pending covers the editor waiting for its answer, worker
    // covers the store's own job. Reading the file or stored before both clear could catch the
    // state from before the save.
    ASSERT_TRUE(f.driver->run_until([](const AppState& a) {
        return !a.preferences_editor.save_pending && !a.preferences_store.worker;
    }));
    f.driver->frame();
    EXPECT_TRUE(f.shows("Preferences saved on this device"));
    ASSERT_TRUE(std::filesystem::exists(f.preferences_file()));
    // This is a copy on purpose. The load started further down may put another document in stored,
    // and the comparison after it needs the values as they were right after the save.
    const Preferences saved = f.app().preferences_store.stored->preferences;
    EXPECT_EQ(saved.monitor_defaults.line.baud_rate, 9600u);

    // The file as written, and the store's own load of it.
    std::ifstream in(f.preferences_file());
    std::stringstream bytes;
    bytes << in.rdbuf();
    // Parsing the bytes here checks the file itself, apart from the store's memory. The reload
    // below then checks the store's own path, so a value kept in memory but never written would be
    // caught.
    auto document = parse_preferences_document(bytes.str());
    ASSERT_TRUE(document.ok());
    EXPECT_EQ(document->preferences, saved);
    ASSERT_TRUE(start_preferences_load(f.app().preferences_store).ok());
    ASSERT_TRUE(f.driver->run_until(store_idle));
    EXPECT_EQ(f.app().preferences_store.stored->preferences, saved);
    EXPECT_FALSE(f.app().preferences_store.error_text);
}

// The status line keeps its room: the first change brings "Unsaved changes" without moving the
// page, so the next click lands on the control it aimed at.
TEST(SettingsPage, TheFirstChangeMovesNothingOnThePage) {
    SettingsFixture f;
    f.open_settings();
    // The position is taken while the status line is still empty. After the change the same
    // control must have exactly the same corner, so even a shift of one point fails the test.
    const auto before = f.driver->find("##default_baud_rate");
    ASSERT_TRUE(before);
    EXPECT_FALSE(f.shows("Unsaved changes"));
    f.driver->screenshot("settings_without_changes");
    f.choose("##default_baud_rate", "9600");
    f.driver->frame();
    ASSERT_TRUE(f.shows("Unsaved changes"));
    const auto after = f.driver->find("##default_baud_rate");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->min.y, before->min.y);
    EXPECT_EQ(after->min.x, before->min.x);
}

// "Device name" and "Device type" stand side by side in two equal columns, at one height.
TEST(SettingsPage, DeviceNameAndTypeStandSideBySide) {
    SettingsFixture f;
    ASSERT_TRUE(f.open_new_device_profile());
    const auto name = f.driver->find("##device_name");
    const auto type = f.driver->find("##device_type");
    ASSERT_TRUE(name && type);
    EXPECT_EQ(type->min.y, name->min.y);
    EXPECT_EQ(type->max.y, name->max.y);
    EXPECT_GT(type->min.x, name->max.x);
    EXPECT_FLOAT_EQ(type->max.x - type->min.x, name->max.x - name->min.x);
    f.driver->screenshot("settings_add_device");
}

// The top row of bright text pixels in [x0, x1) × [y0, y1), in points, of the last screenshot.
std::optional<float> ink_top(FrameDriver& driver, float x0, float x1, float y0, float y1) {
    // Rows are scanned from the top and the first one holding a pixel of at least 150 in its first
    // channel is returned. If the first bright pixel under y0 = 100 lies at 104, the result is
    // 104. An area without such a pixel gives nullopt, which callers must check before using the
    // value.
    for (float y = y0; y < y1; y += 1.0f)
        for (float x = x0; x < x1; x += 1.0f)
            if (driver.pixel(x, y)[0] >= 150)
                return y;
    return std::nullopt;
}

// The tab's scroll area shows its vertical scrollbar.
bool tab_scrolls() {
    // ImGui keeps windows in this list after they stop being drawn, so Active filters out a tab
    // shown earlier. A child window's name also carries its parent's name, hence the search for a
    // part of the name instead of an exact match.
    for (ImGuiWindow* window : GImGui->Windows)
        if (window->Active && std::string_view(window->Name).find("##settings_tab_") !=
                                  std::string_view::npos)
            return window->ScrollbarY;
    return false;
}

// The "AT commands" heading stands on the line of the import button's label, and the card
// keeps its width when the page grows past the window and the scrollbar appears.
TEST(SettingsPage, TheCommandRowLinesUpAndTheCardKeepsItsWidthUnderAScrollbar) {
    SettingsFixture f;
    ASSERT_TRUE(f.open_new_device_profile());
    // The comparison at the end needs a starting layout without a scrollbar. If the page already
    // scrolled here, equal edges later would prove nothing.
    ASSERT_FALSE(tab_scrolls());
    const std::optional<FoundItem> button = f.driver->find("Import CSV…");
    const std::optional<FoundItem> type = f.driver->find("##device_type");
    ASSERT_TRUE(button && type);
    // ink_top reads the pixels of the last screenshot, so this one must be taken before the two
    // scans and with the layout that button was found in.
    f.driver->screenshot("settings_device_profile_command_row");
    // Both texts begin with a capital letter: their tops stand on one line.
    const std::optional<float> label =
        ink_top(*f.driver, button->min.x + 4.0f, button->max.x - 4.0f, button->min.y + 3.0f,
                button->max.y - 3.0f);
    // The heading is looked for left of the button, from 140 to 12 points before it. The area
    // starts 12 points above the button, so a heading standing too high is still found and then
    // fails the comparison instead of going missing.
    const std::optional<float> heading =
        ink_top(*f.driver, button->min.x - 140.0f, button->min.x - 12.0f, button->min.y - 12.0f,
                button->max.y);
    ASSERT_TRUE(label && heading);
    EXPECT_NEAR(*heading, *label, 2.0f);

    // Commands and the open CSV help make the page taller than the window.
    f.editor().draft->device_profiles[0].commands = {
        {"Attention", "AT"}, {"Version", "AT+GMR"}, {"Mode", "AT+CWMODE?"},
        {"State", "AT+CWSTATE?"}, {"Scan", "AT+CWLAP"}, {"Restart", "AT+RST"},
        {"Echo off", "ATE0"}, {"Status", "AT+CIPSTATUS"}};
    f.driver->frames(2);
    ASSERT_TRUE(f.driver->click("CSV format"));
    f.driver->move_mouse(ImVec2(5.0f, 790.0f));
    // The scrollbar depends on the measured content height, which takes frames to settle, so the
    // test waits for it. Two more frames then let the fields be laid out with the scrollbar
    // present before their edges are read.
    ASSERT_TRUE(f.driver->run_until([](const AppState&) { return tab_scrolls(); }));
    f.driver->frames(2);
    const std::optional<FoundItem> type_scrolled = f.driver->find("##device_type");
    ASSERT_TRUE(type_scrolled);
    EXPECT_EQ(type_scrolled->max.x, type->max.x);
    EXPECT_EQ(type_scrolled->min.x, type->min.x);
    f.driver->screenshot("settings_device_profile_scrolled");
}

TEST(SettingsPage, ValidationTextsShowInTheStatusLineAndKeepTheDraft) {
    SettingsFixture f;
    f.open_settings();
    // A 33rd profile: the form stops at 32, a draft that holds more is refused on save.
    for (int i = 0; i < 33; ++i) {
        // The profiles go straight into the draft because the form itself would stop at 32. Every
        // id, name and port differs, so the count is the one thing the save can object to.
        DeviceProfile p;
        p.id = "p" + std::to_string(i);
        p.name = "Device " + std::to_string(i);
        p.device_type = "ESP32";
        p.port = "/dev/ttyUSB" + std::to_string(i);
        f.editor().draft->device_profiles.push_back(p);
    }
    f.editor().open_tab = SettingsTab::DeviceProfiles;
    f.driver->frames(2);
    const auto add = f.driver->find("Add device");
    ASSERT_TRUE(add);
    // The click succeeds as soon as the button is found, even a disabled one; the unchanged size
    // on the next line is what shows that it did nothing.
    ASSERT_TRUE(f.driver->click("Add device"));
    EXPECT_EQ(f.editor().draft->device_profiles.size(), 33u);  // disabled
    ASSERT_TRUE(f.driver->click("Save Preferences"));
    f.driver->frame();
    EXPECT_TRUE(f.shows("Save up to 32 device profiles."));
    EXPECT_EQ(f.editor().draft->device_profiles.size(), 33u);
    // The temporary folder starts empty and this test has saved nothing else, so a missing file
    // proves that the refused save never reached the disk.
    EXPECT_FALSE(std::filesystem::exists(f.preferences_file()));

    // A bad handle in the accepted document refuses the whole candidate.
    f.editor().draft->device_profiles.resize(2);
    // The stored document is shared through a pointer, so it is copied, changed and put back as a
    // new object instead of being edited under whoever else holds it. The draft is not touched:
    // the bad handle reaches the save from the accepted document.
    auto stored = std::make_shared<StoredPreferences>(*f.app().preferences_store.stored);
    stored->preferences.handle = "not a handle";
    f.app().preferences_store.stored = stored;
    ASSERT_TRUE(f.driver->click("Save Preferences"));
    f.driver->frame();
    EXPECT_TRUE(f.shows("Use up to 32 letters, digits, underscores, hyphens or periods for the handle."));
    EXPECT_FALSE(f.editor().save_pending);
}

TEST(SettingsPage, ACommandCsvIsImportedThroughTheFileDialog) {
    SettingsFixture f;
    TempFolder files;
    // The quoted name holds a comma, so a reader that splits lines at each comma would see three
    // fields there. In bad.csv the last line has one field where two are needed.
    morvel::testing::write_whole_file(files / "commands.csv",
                                      "name,command\nAttention,AT\nVersion,AT+GMR\n"
                                      "\"Mode, station\",AT+CWMODE?\n");
    morvel::testing::write_whole_file(files / "bad.csv", "name,command\nAttention,AT\nBroken\n");
    f.open_settings();
    ASSERT_TRUE(f.driver->click("Device profiles"));
    f.driver->frames(2);
    ASSERT_TRUE(f.driver->click("Add device"));
    f.driver->frames(2);
    ASSERT_EQ(f.editor().draft->device_profiles.size(), 1u);
    const std::string id = f.editor().draft->device_profiles[0].id;
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(f.shows("Untitled device"));

    // The button's label depends on whether the profile already has commands: the first call finds
    // "Import CSV…", the second falls through to "Replace CSV…". An ASSERT that fails in here ends
    // this call, not the test.
    auto import = [&](const std::filesystem::path& file) {
        ASSERT_TRUE(f.driver->click("Import CSV…") || f.driver->click("Replace CSV…"));
        ASSERT_TRUE(f.app().file_dialog);
        // The editor remembers which profile the dialog was opened for by its id, so the answer
        // arriving frames later finds its target without relying on a list position.
        EXPECT_EQ(f.editor().pending_command_import, id);
        f.driver->frame();
        ASSERT_FALSE(f.dialogs.dialogs.empty());
        EXPECT_EQ(f.dialogs.dialogs.back()->description.title, "Import AT commands for this device");
        f.dialogs.choose(file);
        // The three conditions follow the import through its stages: the dialog closes, the
        // pending profile id is cleared and the file's import is finished. Checking the commands
        // after the dialog alone would be too early.
        ASSERT_TRUE(f.driver->run_until([](const AppState& a) {
            return !a.file_dialog && !a.preferences_editor.pending_command_import &&
                   !a.preferences_editor.command_import;
        }));
        f.driver->move_mouse(ImVec2(5.0f, 790.0f));
        f.driver->frames(2);
    };
    import(files / "commands.csv");
    const std::vector<DeviceCommand> expected{
        {"Attention", "AT"}, {"Version", "AT+GMR"}, {"Mode, station", "AT+CWMODE?"}};
    EXPECT_EQ(f.editor().draft->device_profiles[0].commands, expected);
    EXPECT_FALSE(f.editor().error_text);
    EXPECT_TRUE(f.driver->find("Replace CSV…"));
    f.driver->screenshot("settings_device_profiles_imported");

    import(files / "bad.csv");
    ASSERT_TRUE(f.editor().error_text);
    EXPECT_NE(f.editor().error_text->find("line 3"), std::string::npos) << *f.editor().error_text;
    EXPECT_TRUE(f.shows("line 3")) << f.driver->text();
    EXPECT_EQ(f.editor().draft->device_profiles[0].commands, expected);  // unchanged
}

TEST(SettingsPage, LeavingWithChangesAsksAndDiscardCloses) {
    SettingsFixture f;
    f.open_settings();
    // Writing to the draft directly is enough to count as a change; the confirmation depends on
    // the draft differing, not on a control having been used.
    f.editor().draft->ui_scale_percent = 125;
    f.driver->frame();
    ASSERT_TRUE(f.driver->click("Close settings"));
    f.driver->frame();
    EXPECT_TRUE(f.shows("Discard unsaved changes before leaving?"));
    ASSERT_TRUE(f.driver->click("Keep editing"));
    EXPECT_EQ(f.editor().confirmation, PendingConfirmation::None);
    ASSERT_TRUE(f.driver->click("Close settings"));
    f.driver->frame();
    ASSERT_TRUE(f.driver->click("Discard changes"));
    EXPECT_FALSE(f.editor().draft);
    EXPECT_NE(current_window_view(f.app()), WindowView::PreferencesEditor);
}

// Builds a table with one detected port and one device bound to it. With an error given, the
// device stays in the table, so a test can tell failing discovery apart from an adapter that is
// unplugged.
UsbDiscoverySnapshot discovery_with(const UsbDeviceId& device, std::optional<std::string> error) {
    auto state = std::make_shared<UsbDiscoveryState>();
    state->detected_ports = {{"COM5 (CP210x)", "COM5"}};
    UsbDeviceEntry entry;
    entry.binding = UsbBinding{"COM5 (CP210x)", "COM5"};
    state->devices[device] = entry;
    state->error = std::move(error);
    return state;
}

TEST(SettingsPage, AutoDetectChoosesAnAdapterAndForgetsIt) {
    SettingsFixture f;
    const UsbDeviceId adapter{0x10C4, 0xEA60, "0001"};
    f.app().discovery_snapshot->publish(discovery_with(adapter, std::nullopt));
    f.open_settings();
    ASSERT_TRUE(f.driver->click("Device Auto-Detect"));
    // Switching detection on does not pick a device, so the draft is incomplete here and the page
    // asks for one before it can be saved.
    EXPECT_TRUE(f.editor().draft->auto_detect.enabled);
    f.driver->frames(3);
    EXPECT_TRUE(f.shows("Select a device before saving."));
    f.choose("##usb_device_chooser", "##usb_adapter");
    EXPECT_EQ(f.editor().draft->auto_detect.device, adapter);
    f.driver->move_mouse(ImVec2(5.0f, 790.0f));
    f.driver->frames(3);
    EXPECT_TRUE(f.shows("Available · COM5 · 10C4:EA60 · 0001"));
    ASSERT_TRUE(f.driver->click("Forget device"));
    EXPECT_FALSE(f.editor().draft->auto_detect.device);
    EXPECT_FALSE(f.editor().draft->auto_detect.enabled);

    // Discovery failing: the chip shows and the tab gets no adapters.
    f.app().discovery_snapshot->publish(discovery_with(adapter, "Permission denied"));
    // The device is remembered but detection is off, which still shows the device rows. The
    // published table does contain this adapter, so "Currently unavailable" can only result from
    // the error that comes with it.
    f.editor().draft->auto_detect = AutoDetectPreferences{false, adapter};
    f.driver->frames(4);
    EXPECT_TRUE(f.driver->find("##usb_discovery_chip"));
    EXPECT_TRUE(f.shows("Currently unavailable"));
    ASSERT_TRUE(f.driver->click("##usb_discovery_chip"));
    f.driver->frame();
    EXPECT_TRUE(f.shows("Permission denied"));
    f.driver->screenshot("settings_usb_discovery_unavailable");
}

TEST(SettingsPage, TheAutosaveFolderAndTheCsvTemplate) {
    SettingsFixture f;
    f.open_settings();
    // The wheel scrolls the area under the pointer, so the mouse has to be over the page first,
    // with a frame in between for the hover to register.
    f.driver->move_mouse(ImVec2(700.0f, 500.0f));
    f.driver->frame();
    f.driver->wheel(-30.0f);
    f.driver->frames(3);
    ASSERT_TRUE(f.driver->click("Browse…"));
    ASSERT_TRUE(f.app().file_dialog);
    EXPECT_EQ(f.app().file_dialog->request.kind, FileDialogKind::ChooseAutosaveFolder);
    // Opening the dialog must leave the draft alone; the folder is set when the answer comes back,
    // so a cancelled dialog has nothing to undo.
    EXPECT_FALSE(f.editor().draft->monitor_defaults.auto_save_directory);
    f.driver->frame();
    f.dialogs.choose("/home/op/logs");
    ASSERT_TRUE(f.driver->run_until([](const AppState& a) { return !a.file_dialog; }));
    EXPECT_EQ(f.editor().draft->monitor_defaults.auto_save_directory,
              std::filesystem::path("/home/op/logs"));
    f.driver->frames(3);
    ASSERT_TRUE(f.driver->click("Use default directory"));
    EXPECT_FALSE(f.editor().draft->monitor_defaults.auto_save_directory);

    f.driver->frame();
    ASSERT_TRUE(f.driver->click("Device profiles"));
    f.driver->frames(3);
    ASSERT_EQ(f.editor().open_tab, SettingsTab::DeviceProfiles);
    ASSERT_TRUE(f.driver->click("Add device"));
    f.driver->frames(3);
    ASSERT_TRUE(f.driver->click("CSV format"));
    f.driver->frames(3);
    ASSERT_TRUE(f.driver->click("Copy CSV template"));
    bool copied = false;
    // The copied text may still be in the frame's window requests or already be handed to the
    // driver, so both places are checked. The check comes before each new frame, since another
    // frame could clear the request.
    for (int frame = 0; frame < 3 && !copied; ++frame) {
        copied = f.app().frame.window.clipboard_text == std::string(kCommandCsvTemplate) ||
                 f.driver->requests().clipboard_text == std::string(kCommandCsvTemplate);
        if (!copied)
            f.driver->frame();
    }
    EXPECT_TRUE(copied);
}

TEST(SettingsPage, TheGeneralTabScrollsToItsBottomAndStaysThere) {
    SettingsFixture f;
    f.open_settings();
    // The default window, and a shorter one in which the first card leaves the view entirely.
    // With auto-detect on (the tallest General card) and off.
    for (const auto& [auto_detect, height] :
         {std::pair{true, 800}, std::pair{true, 640}, std::pair{false, 800}}) {
        SCOPED_TRACE(height);
        SCOPED_TRACE(auto_detect);
        f.editor().draft->auto_detect.enabled = auto_detect;
        f.driver->resize(1200, height);
        f.driver->frames(3);
        f.driver->move_mouse(ImVec2(700.0f, static_cast<float>(height) - 150.0f));
        f.driver->frame();
        // Single notches with a frame after each one let the page be laid out at many scroll
        // positions, including those where a card leaves the view. One large step would jump over
        // them.
        for (int tick = 0; tick < 40; ++tick) {
            f.driver->wheel(-1.0f);
            f.driver->frame();
        }
        f.driver->frames(3);
        // Settled: the page keeps its place frame after frame, with the last rows in view.
        std::vector<float> tops;
        // Exact equality over four frames catches a page whose measured height changes as cards
        // leave the view, which would make the scroll position swing back and forth.
        for (int frame = 0; frame < 4; ++frame) {
            f.driver->frame();
            const auto row = f.driver->find("##Log encoding");
            ASSERT_TRUE(row.has_value());
            EXPECT_TRUE(row->visible);
            EXPECT_LT(row->max.y, static_cast<float>(height));
            tops.push_back(row->min.y);
        }
        EXPECT_EQ(tops[0], tops[1]);
        EXPECT_EQ(tops[1], tops[2]);
        EXPECT_EQ(tops[2], tops[3]);
        const auto size = f.driver->find("##max_log_file_size");
        ASSERT_TRUE(size.has_value());
        EXPECT_TRUE(size->visible);
        // Back to the top for the next size.
        for (int tick = 0; tick < 40; ++tick) {
            f.driver->wheel(1.0f);
            f.driver->frame();
        }
    }
}

using SettingsPageScreens = AtEachScale;

TEST_P(SettingsPageScreens, ScreenshotsOfBothTabs) {
    SettingsFixture f(GetParam());
    f.open_settings();
    f.editor().draft->auto_detect.enabled = true;
    f.driver->frames(3);
    f.driver->screenshot("settings_general");
    f.driver->move_mouse(ImVec2(700.0f, 500.0f));
    f.driver->frame();
    f.driver->wheel(-30.0f);
    f.driver->frames(3);
    f.driver->screenshot("settings_general_scrolled");
    ASSERT_TRUE(f.driver->click("Device profiles"));
    // The new profile exists as soon as the click returns, which is what allows element 0 of the
    // list to be filled in on the next lines.
    ASSERT_TRUE(f.driver->click("Add device"));
    f.editor().draft->device_profiles[0].name = "Bench controller";
    f.editor().draft->device_profiles[0].commands = {{"Attention", "AT"}, {"Firmware version", "AT+GMR"}};
    f.driver->move_mouse(ImVec2(5.0f, 790.0f));
    f.driver->frames(3);
    f.driver->screenshot("settings_device_profiles");
    f.driver->resize(700, 700);
    f.driver->frames(3);
    f.driver->screenshot("settings_device_profiles_narrow");
}
MORVEL_AT_EACH_SCALE(SettingsPageScreens);

}  // namespace
}  // namespace morvel::ui::testing
