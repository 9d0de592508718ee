// The menus and the left rail in the program's real frames: a menu entry records its session
// action and the dispatcher opens the file dialog it asks for; the rail turns compact on a
// short screen; the rail's popups open, switch and close.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <algorithm>
#include <vector>

#include "app/session/files/file_dialog_request.hpp"
#include "app/session/scripted_file_dialogs.hpp"
#include "ui/at_each_scale.hpp"
#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/accessibility.hpp"
#include "ui/window/main_panels.hpp"

namespace morvel::ui::testing {
namespace {

constexpr const char* kTitleBar = "##title_bar";

// The menu titles of the navigation row, left to right: the items of the title bar that are
// one text line high (the buttons and the drag area fill the bar's 24 points).
std::vector<FoundItem> menu_titles(const FrameDriver& driver) {
    std::vector<FoundItem> titles;
    for (const FoundItem& item : driver.items()) {
        if (item.window == kTitleBar && item.max.y - item.min.y < 20.0f)
            titles.push_back(item);
    }
    std::sort(titles.begin(), titles.end(),
              [](const FoundItem& a, const FoundItem& b) { return a.min.x < b.min.x; });
    return titles;
}

// A submenu's title inside the menu popup `popup` ("##Menu_00" for a menu of the bar,
// "##Menu_01" for one level deeper): the toolkit draws it as an unlabelled selectable under
// the title's own id.
std::optional<FoundItem> find_submenu(const FrameDriver& driver, const char* popup,
                                      const char* title) {
    const ImGuiID window = ImHashStr(popup);
    const ImGuiID scope = ImHashStr(title, 0, window);
    return driver.find_id(ImHashStr("", 0, scope));
}

struct MenusFrame : ::testing::Test {
    explicit MenusFrame(std::uint16_t ui_scale_percent = 100)
        : driver(quiet_creation(), FrameDriverOptions{1200, 800, ui_scale_percent}) {
        driver.app().file_dialogs = &dialogs;
        driver.frames(2);
    }
    void open_menu(std::size_t index) {
        const auto titles = menu_titles(driver);
        ASSERT_EQ(titles.size(), 4u) << "File, Edit, View, Help";
        driver.click_at(titles[index].centre());
        driver.frame();
    }

    ::morvel::testing::ScriptedFileDialogs dialogs;
    FrameDriver driver;
};

TEST_F(MenusFrame, FileSaveSessionAsksForItsDialogBesideTheWindowAndASecondIsRefused) {
    open_menu(0);
    ASSERT_TRUE(driver.find("Save Session…").has_value()) << driver.text();
    EXPECT_NE(driver.text().find("Clear retained logs"), std::string::npos);
    EXPECT_NE(driver.text().find("Exit"), std::string::npos);
    EXPECT_EQ(driver.text().find("Save pending raw bytes…"), std::string::npos);
    ASSERT_TRUE(driver.click("Save Session…"));
    driver.frames(2);

    ASSERT_TRUE(driver.app().file_dialog.has_value());
    EXPECT_EQ(driver.app().file_dialog->request.kind, FileDialogKind::SaveSession);
    EXPECT_EQ(driver.app().file_dialog->owner, driver.app().monitor_set.monitors.front().id);
    ASSERT_EQ(dialogs.dialogs.size(), 1u);
    const platform::FileDialogDescription& shown = dialogs.dialogs.front()->description;
    EXPECT_EQ(shown.mode, platform::FileDialogMode::SaveFile);
    ASSERT_TRUE(shown.file_name.has_value());
    EXPECT_EQ(shown.file_name,
              describe_file_dialog(FileDialogKind::SaveSession, std::nullopt).file_name);
    // Under the system's own title, and a window of its own: nothing ties the chooser to the
    // program's window, which goes on drawing and taking input.
    EXPECT_EQ(shown.title, std::nullopt);
    for (const std::string& argument : platform::chooser_arguments(shown)) {
        EXPECT_NE(argument, "--modal");
        EXPECT_EQ(argument.rfind("--attach", 0), std::string::npos) << argument;
    }
    // The menu closed with the click.
    EXPECT_FALSE(driver.find("Save Session…").has_value());

    // The window goes on taking input while the chooser is open: the menu opens, and a second
    // dialog is refused with the busy notice while the first stays the one open.
    open_menu(0);
    ASSERT_TRUE(driver.find("Save Session…").has_value()) << driver.text();
    ASSERT_TRUE(driver.click("Save Session…"));
    driver.frames(2);
    ASSERT_EQ(dialogs.dialogs.size(), 1u);
    ASSERT_TRUE(driver.app().file_dialog.has_value());
    EXPECT_EQ(driver.app().file_dialog->request.kind, FileDialogKind::SaveSession);
    ASSERT_TRUE(driver.app().monitor_set.notice.has_value());
    EXPECT_EQ(driver.app().monitor_set.notice->title, "File picker unavailable");
    dialogs.cancel();
    driver.frames(2);
    ASSERT_FALSE(driver.app().file_dialog.has_value());
    open_menu(0);
    EXPECT_TRUE(driver.find("Save Session…").has_value());
}

// The tooltip window of the frame that `driver` runs next: whether it showed, where, and
// whether its outline stands apart from the dark fills under it.
struct SeenTooltip {
    bool shown = false;
    ImRect rect;
    bool framed = false;
};
SeenTooltip next_tooltip(FrameDriver& driver) {
    SeenTooltip seen;
    driver.frame([&](AppState&) {
        ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
        if (tip == nullptr || !tip->Active)
            return;
        seen.shown = true;
        seen.rect = tip->Rect();
        for (const ImDrawVert& v : tip->DrawList->VtxBuffer)
            seen.framed |= v.col == palette::kDimText;
    });
    return seen;
}

TEST_F(MenusFrame, TooltipsOfTheTabStripAndTheMenusAreFramedAndWrappedInsideTheWindow) {
    const auto tab = driver.find_in(kTabStripPanelName, "##monitor_tab");
    ASSERT_TRUE(tab.has_value());
    driver.move_mouse(tab->centre());
    driver.frame();
    const SeenTooltip over_tab = next_tooltip(driver);
    EXPECT_TRUE(over_tab.shown);
    EXPECT_TRUE(over_tab.framed);

    open_menu(0);
    const auto save = driver.find("Save Session…");
    ASSERT_TRUE(save.has_value());
    driver.move_mouse(save->centre());
    driver.frame();
    const SeenTooltip over_item = next_tooltip(driver);
    ASSERT_TRUE(over_item.shown);
    EXPECT_TRUE(over_item.framed);
    // A long reason wraps instead of running past the window's edge.
    EXPECT_LE(over_item.rect.GetWidth(), kTooltipWrapWidth + 20.0f);
    EXPECT_GT(over_item.rect.GetHeight(), 2.0f * ImGui::GetFontSize());
    EXPECT_LE(over_item.rect.Max.x, ImGui::GetIO().DisplaySize.x);
}

TEST_F(MenusFrame, ViewAndHelpMenusHoldTheirEntries) {
    open_menu(2);
    EXPECT_TRUE(driver.find("Follow incoming logs").has_value());
    EXPECT_TRUE(find_submenu(driver, "##Menu_00", "Monitor options").has_value());
    bool& follow = driver.app().monitor_set.monitors.front().follow_incoming;
    ASSERT_TRUE(follow);
    ASSERT_TRUE(driver.click("Follow incoming logs"));
    EXPECT_FALSE(follow);
    EXPECT_EQ(driver.app().monitor_set.monitors.front().scroll_to_newest_frames, 0);
    EXPECT_TRUE(driver.find("Follow incoming logs").has_value());  // check boxes keep it open

    open_menu(3);
    EXPECT_NE(driver.text().find("Morvel 0.1.0 · development preview"), std::string::npos);
    EXPECT_TRUE(driver.find("Software updates…").has_value());
    EXPECT_TRUE(find_submenu(driver, "##Menu_00", "Third-party font licenses").has_value());
}

// The View menu's filter changes reach the background search in the frame they are made,
// not only with the next frame's submission.
// Every menu of the bar keeps the 7-point menu margin on every side.
TEST_F(MenusFrame, EveryMenuHasTheMenuMargin) {
    for (std::size_t index = 0; index < 4; ++index) {
        open_menu(index);
        ImGuiWindow* menu = ImGui::FindWindowByName("##Menu_00");
        ASSERT_NE(menu, nullptr) << index;
        EXPECT_TRUE(menu->Active) << index;
        EXPECT_EQ(menu->WindowPadding.x, 7.0f) << index;
        EXPECT_EQ(menu->WindowPadding.y, 7.0f) << index;
        driver.move_mouse(ImVec2(700, 400));  // away from the menu: the next press closes it
        driver.frame();
        driver.click_at(ImVec2(700, 400));
    }
}

TEST_F(MenusFrame, ViewMenuFilterChangesResubmitTheSearch) {
    MonitorSession& monitor = driver.app().monitor_set.monitors.front();
    monitor.search_text = "Sensor";
    monitor.search_panel_open = true;
    driver.frame();
    ASSERT_TRUE(monitor.search_query.has_value());
    ASSERT_EQ(monitor.search_query->text, "sensor");

    open_menu(2);
    ASSERT_TRUE(driver.click("INFO records"));
    EXPECT_FALSE(monitor.show_info);
    EXPECT_FALSE(monitor.search_query->show_info);

    ASSERT_TRUE(driver.click("Search results panel"));
    EXPECT_FALSE(monitor.search_panel_open);
    EXPECT_EQ(monitor.search_text, "");
    EXPECT_EQ(monitor.search_query->text, "");
}

TEST_F(MenusFrame, TheRailTurnsCompactOnAScreenShorterThan520Points) {
    auto library = driver.find_in(kLeftPanelName, "Library");
    ASSERT_TRUE(library.has_value());
    EXPECT_EQ(library->max.y - library->min.y, 38.0f);
    driver.resize(1200, 500);
    driver.frames(2);
    library = driver.find_in(kLeftPanelName, "Library");
    ASSERT_TRUE(library.has_value());
    EXPECT_EQ(library->max.y - library->min.y, 28.0f);
    const auto support = driver.find_in(kLeftPanelName, "Support");
    ASSERT_TRUE(support.has_value());
    // Drawn from the bottom up: 4 points below "Support" in the compact form.
    EXPECT_EQ(support->max.y, 500.0f - 4.0f);
    EXPECT_LT(library->max.y, support->min.y);
}

TEST_F(MenusFrame, RailPopupsOpenSwitchAndCloseFromTheirItems) {
    ASSERT_TRUE(driver.click_in(kLeftPanelName, "Library"));
    driver.frame();
    EXPECT_TRUE(driver.find("Open Session…").has_value());
    EXPECT_TRUE(driver.find("Export filtered text…").has_value());

    ASSERT_TRUE(driver.click_in(kLeftPanelName, "Support"));
    driver.frame();
    EXPECT_FALSE(driver.find("Open Session…").has_value());
    EXPECT_NE(driver.text().find("Each monitor owns its capture and command destination."),
              std::string::npos);

    ASSERT_TRUE(driver.click_in(kLeftPanelName, "Support"));
    driver.frame();
    EXPECT_EQ(driver.text().find("Each monitor owns its capture and command destination."),
              std::string::npos);
}

struct MenusScreens : MenusFrame, ::testing::WithParamInterface<std::uint16_t> {
    MenusScreens() : MenusFrame(GetParam()) {}
};

TEST_P(MenusScreens, TheFileMenuTheFontLicencesAndTheMonitorOptions) {
    open_menu(0);
    driver.screenshot("menus_file_menu");

    open_menu(3);
    const auto licences = find_submenu(driver, "##Menu_00", "Third-party font licenses");
    ASSERT_TRUE(licences.has_value());
    driver.move_mouse(licences->centre());
    driver.frames(3);
    EXPECT_NE(driver.text().find("Liberation Fonts 2.1.5"), std::string::npos);
    EXPECT_NE(driver.text().find("Inter 4.1"), std::string::npos);
    driver.screenshot("menus_font_licences");

    open_menu(2);
    const auto options = find_submenu(driver, "##Menu_00", "Monitor options");
    ASSERT_TRUE(options.has_value());
    driver.move_mouse(options->centre());
    driver.frames(3);
    EXPECT_NE(driver.text().find("LOG FILES"), std::string::npos);
    EXPECT_TRUE(driver.find("Choose save location").has_value());
    driver.screenshot("menus_monitor_options");
}
MORVEL_AT_EACH_SCALE(MenusScreens);

}  // namespace
}  // namespace morvel::ui::testing

namespace morvel::ui::testing {
namespace {

TEST(WorkspaceSidebarFrame, SettingsOpensTheSettingsPageAndTheAccountMenuShowsItsEntries) {
    FrameDriver driver(quiet_creation());
    driver.frames(2);
    driver.app().projects_view = true;  // the sidebar stands beside the projects views
    driver.frames(2);
    EXPECT_NE(driver.text().find("Morvel"), std::string::npos);
    ASSERT_TRUE(driver.find_in(kLeftPanelName, "Settings").has_value());
    EXPECT_FALSE(driver.find_in(kLeftPanelName, "Library").has_value());

    ASSERT_TRUE(driver.click_in(kLeftPanelName, "Account###account_menu_button"));
    driver.frame();
    for (const char* text : {"Not signed in", "Server & Sign-In…", "Account & Team"})
        EXPECT_NE(driver.text().find(text), std::string::npos) << text;
    driver.screenshot("menus_workspace_sidebar");

    driver.move_mouse(ImVec2(700, 400));  // away from the menu: the next press closes it
    driver.frame();
    driver.click_at(ImVec2(700, 400));
    ASSERT_TRUE(driver.click_in(kLeftPanelName, "Settings"));
    driver.frames(2);
    EXPECT_TRUE(driver.app().preferences_editor.draft.has_value());
}

// Every navigation item of the rail and of the sidebar (wide and narrow) is named for an
// assistive reader by its label.
TEST(WorkspaceSidebarFrame, NavigationItemsAreLabelledForAssistiveReaders) {
    struct Case {
        const char* screen;
        int width;
        bool projects_view;
        std::vector<const char*> labels;
    };
    const Case cases[] = {
        {"monitor rail", 1200, false, {"Library", "Projects", "Settings", "Support"}},
        {"wide sidebar", 1200, true, {"Settings", "Projects"}},
        {"narrow sidebar", 800, true, {"Settings"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        FrameDriverOptions options;
        options.width = c.width;
        FrameDriver driver(quiet_creation(), options);
        driver.frames(2);
        driver.app().projects_view = c.projects_view;
        driver.frames(2);
        for (const char* label : c.labels) {
            const AccessibleNote* note = find_accessible(label);
            ASSERT_NE(note, nullptr) << label;
            const auto item = driver.find_id(note->id);
            ASSERT_TRUE(item.has_value()) << label;
            EXPECT_EQ(item->window.rfind(kLeftPanelName, 0), 0u) << label << " in " << item->window;
        }
    }
}

// Below the workspace list, a 6-point separator band stands between the list and "Settings",
// the item spacing on each side of it.
TEST(WorkspaceSidebarFrame, TheSeparatorAboveSettingsIsASixPointBand) {
    FrameDriver driver(quiet_creation());
    driver.frames(2);
    driver.app().projects_view = true;
    driver.frames(2);
    const auto list = driver.find_in(kLeftPanelName, "##workspace_list");
    const auto settings = driver.find_in(kLeftPanelName, "Settings");
    ASSERT_TRUE(list && settings);
    EXPECT_EQ(settings->min.y - list->max.y, 2.0f * ImGui::GetStyle().ItemSpacing.y + 6.0f);
}

// Beside the projects view, the workspace list leads back to every open monitor.
TEST(WorkspaceSidebarFrame, OpenMonitorsLeadBackToEachMonitor) {
    for (const bool narrow : {false, true}) {
        SCOPED_TRACE(narrow ? "narrow" : "wide");
        FrameDriverOptions options;
        options.width = narrow ? 800 : 1200;
        FrameDriver driver(quiet_creation(), options);
        driver.frames(2);
        driver.frame(
            [](AppState& app) { app.frame.actions.push_back(session_action::AddMonitor{}); });
        driver.frame(
            [](AppState& app) { app.frame.actions.push_back(session_action::SelectMonitor{1}); });
        driver.frame(
            [](AppState& app) { app.frame.actions.push_back(session_action::OpenProjects{}); });
        driver.frames(2);
        ASSERT_EQ(driver.app().monitor_set.active_monitor_id, 1u);
        ASSERT_TRUE(driver.app().projects_view);
        if (narrow) {
            EXPECT_FALSE(driver.find_in(kLeftPanelName, "##Monitor 2").has_value());
            ASSERT_TRUE(driver.click(" ###workspace_menu"));
            driver.frame();
            ASSERT_FALSE(GImGui->OpenPopupStack.empty());
            const std::string menu = GImGui->OpenPopupStack.back().Window->Name;
            EXPECT_EQ(GImGui->OpenPopupStack.back().Window->WindowPadding.x, 7.0f);
            driver.screenshot("menus_workspace_menu_narrow");
            ASSERT_TRUE(driver.click_in(menu, "##Monitor 2"));
            driver.frame();
            EXPECT_TRUE(GImGui->OpenPopupStack.empty());  // choosing closes the menu
        } else {
            EXPECT_NE(driver.text().find("Open monitors"), std::string::npos);
            const auto entry = driver.find_in(kLeftPanelName, "##Monitor 2");
            ASSERT_TRUE(entry.has_value());
            EXPECT_GE(entry->max.y - entry->min.y, 32.0f);  // the sidebar's least button size
            EXPECT_GE(entry->max.x - entry->min.x, 32.0f);
            driver.screenshot("menus_open_monitors");
            ASSERT_TRUE(driver.click_in(kLeftPanelName, "##Monitor 2"));
            driver.frame();
        }
        EXPECT_EQ(driver.app().monitor_set.active_monitor_id, 2u);
        EXPECT_FALSE(driver.app().projects_view);
    }
}

// The rail's projects entry opens the projects browser.
TEST(WorkspaceSidebarFrame, ProjectsEntryOpensTheProjectsBrowser) {
    FrameDriver driver(quiet_creation());
    driver.frames(2);
    ASSERT_TRUE(driver.click_in(kLeftPanelName, "Projects"));
    driver.frame();
    EXPECT_TRUE(driver.app().projects_view);
    EXPECT_NE(driver.text().find("Sign in to view shared projects"), std::string::npos);
}

}  // namespace
}  // namespace morvel::ui::testing
