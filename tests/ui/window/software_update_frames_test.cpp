// The software update section in the window: the Help menu's check, the section's own
// window, the strip above the settings page, and install-and-close through the exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "app/preferences/preferences_store.hpp"
#include "platform/temp_folder.hpp"
#include "support/worker.hpp"
#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/window/dialog_host.hpp"
#include "ui/window/software_update_panel.hpp"

#include <imgui_internal.h>

namespace morvel::ui::testing {
namespace {

bool shows(const FrameDriver& driver, std::string_view text) {
    return driver.text().find(text) != std::string::npos;
}

void prepare_package(AppState& app, const std::filesystem::path& package) {
    morvel::testing::write_whole_file(package, "verified package");
    UpdateHandoff handoff;
    handoff.package = UpdatePackageFile(package);
    handoff.new_version = {1, 4, 0, 2};
    app.software_update.prepared_handoff = std::move(handoff);
    app.software_update.update_status = {UpdateStatusKind::ReadyToInstall, "1.4.0.2"};
}

TEST(SoftwareUpdateFrames, TheCheckShowsThatNoFeedIsConfiguredInItsWindow) {
    FrameDriver driver(quiet_creation());
    driver.frames(2);
    // Help is the last menu title of the title bar; its "Software updates…" is the check.
    std::vector<FoundItem> titles;
    for (const FoundItem& item : driver.items()) {
        if (item.window == "##title_bar" && item.max.y - item.min.y < 20.0f)
            titles.push_back(item);
    }
    ASSERT_FALSE(titles.empty());
    const auto help = std::max_element(titles.begin(), titles.end(),
                                       [](const FoundItem& a, const FoundItem& b) {
                                           return a.min.x < b.min.x;
                                       });
    driver.click_at(help->centre());
    driver.frame();
    ASSERT_TRUE(driver.click("Software updates…"));
    EXPECT_TRUE(driver.app().software_update.update_section_open);
    EXPECT_FALSE(driver.app().software_update.update_channel);
    driver.frame();
    EXPECT_TRUE(shows(driver, "This installation has no release feed configured."));
    driver.screenshot("software_update_window");

    // Over the settings page the section is a strip at the top, with its own Close.
    driver.frame([](AppState& app) { app.frame.actions.push_back(session_action::OpenSettings{}); });
    driver.frame();
    EXPECT_TRUE(driver.find_in("##software_update_strip", "Close").has_value());
    EXPECT_TRUE(shows(driver, "Software updates"));
    ASSERT_TRUE(driver.click_in("##software_update_strip", "Close"));
    EXPECT_FALSE(driver.app().software_update.update_section_open);
    driver.frame();
    EXPECT_FALSE(shows(driver, "This installation has no release feed configured."));
}

TEST(SoftwareUpdateWindow, WidthAndTopInTheDialogRectangle) {
    struct Case {
        ScreenRect area;
        float centre_x, top, width, max_width;
    };
    const Case cases[] = {
        {{8, 72, 1192, 992}, 600, 80, 330, 1152},
        {{8, 72, 370, 992}, 189, 80, 330, 330},
        {{8, 72, 208, 400}, 108, 80, 168, 168},
        {{8, 72, 20, 400}, 14, 80, 1, 1},
    };
    for (const Case& c : cases) {
        const SoftwareUpdateWindowGeometry at = software_update_window_geometry(c.area);
        EXPECT_EQ(at.centre_x, c.centre_x);
        EXPECT_EQ(at.top, c.top);
        EXPECT_EQ(at.width, c.width);
        EXPECT_EQ(at.max_width, c.max_width);
    }
}

// The window opens where the dialog rectangle of its frame says, and a panel that remembers
// its area moves the dialogs of that frame below its header rows.
TEST(SoftwareUpdateFrames, TheWindowIsPlacedFromTheDialogRectangle) {
    FrameDriver driver(quiet_creation());
    driver.frames(2);
    ScreenRect rect;
    driver.frame([](AppState& app) { app.software_update.update_section_open = true; });
    driver.frame();  // the window's first frame measures it; the second places it
    driver.frame([&](AppState&) { rect = dialog_rect_in_host_area(); });
    ImGuiWindow* window = ImGui::FindWindowByName("Software updates##software_update_window");
    ASSERT_NE(window, nullptr);
    EXPECT_NEAR(window->Pos.y, rect.min_y + 8.0f, 1.0f);
    EXPECT_NEAR(window->Size.x, std::min(std::max(rect.max_x - rect.min_x - 32.0f, 1.0f), 330.0f),
                1.0f);
    EXPECT_NEAR(window->Pos.x + window->Size.x / 2.0f, (rect.min_x + rect.max_x) / 2.0f, 1.0f);

    // The settings page remembers its area below the tab selector for this frame's dialogs.
    driver.frame([](AppState& app) { app.frame.actions.push_back(session_action::OpenSettings{}); });
    driver.frame([&](AppState&) { rect = dialog_rect_in_host_area(); });
    const auto tab = driver.find("Device profiles");
    ASSERT_TRUE(tab.has_value());
    EXPECT_GE(rect.min_y, tab->max.y);
    EXPECT_LT(rect.min_y, tab->max.y + 20.0f);
}

// An exit that waits (here for a preferences save that has not answered) hides the open
// window; keeping the application open shows it again.
TEST(SoftwareUpdateFrames, TheWindowIsHiddenWhileTheWindowCloses) {
    FrameDriver driver(quiet_creation());
    driver.frame();
    open_software_updates(driver.app().software_update);
    driver.frames(2);
    ASSERT_TRUE(shows(driver, "This installation has no release feed configured."));

    auto [answer, answers] = make_channel<PreferencesAnswer>(1);
    driver.app().preferences_store.worker =
        PreferencesWorker{WorkerHandle<void>(), std::move(answers)};
    driver.close_window();
    ASSERT_TRUE(driver.run_until([](const AppState& app) {
        return std::holds_alternative<MonitorFinished>(
            app.monitor_set.monitors.front().close_state);
    }));
    driver.frames(2);
    ASSERT_TRUE(driver.app().monitor_set.window_closing);
    EXPECT_FALSE(driver.window_closed());
    EXPECT_FALSE(shows(driver, "This installation has no release feed configured."));
    EXPECT_TRUE(driver.app().software_update.update_section_open);

    ASSERT_TRUE(driver.click("Keep application open"));
    driver.frame();
    EXPECT_TRUE(shows(driver, "This installation has no release feed configured."));
}

TEST(SoftwareUpdateFrames, InstallIsHeldBackByAnOpenFilePickerAndThenClosesTheWindow) {
    morvel::testing::TempFolder folder;
    FrameDriver driver(quiet_creation());
    driver.frame();
    prepare_package(driver.app(), folder / "package");
    driver.app().software_update.update_section_open = true;
    driver.frame();
    EXPECT_TRUE(shows(driver, "Morvel 1.4.0.2 is ready to install"));
    EXPECT_TRUE(shows(driver, "Morvel will finish closing your workspace before installing."));
    driver.screenshot("software_update_ready");

    // The install waits for the operator to leave the settings page's draft alone: here a
    // settings draft that differs from the saved settings.
    driver.frame([](AppState& app) { app.frame.actions.push_back(session_action::OpenSettings{}); });
    ASSERT_TRUE(driver.app().preferences_editor.draft.has_value());
    driver.app().preferences_editor.draft->monitor_defaults.line.baud_rate += 1;
    driver.frame();
    EXPECT_TRUE(shows(driver, "Save or discard your Settings changes before installing."));
    driver.click("Install and close Morvel…");
    EXPECT_FALSE(driver.app().software_update.install_on_exit);
    EXPECT_FALSE(driver.app().monitor_set.window_closing);
    driver.app().preferences_editor.draft->monitor_defaults.line.baud_rate -= 1;
    driver.frame();

    ASSERT_TRUE(driver.click("Install and close Morvel…"));
    EXPECT_TRUE(driver.app().monitor_set.window_closing);
    EXPECT_TRUE(driver.app().software_update.install_on_exit);
    // The exit completes by itself; on-exit hands the package over. This driver keeps no
    // receiving end, so the package is deleted and that is said.
    ::testing::internal::CaptureStderr();
    const bool closed = driver.run_until_closed();
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(closed);
    EXPECT_NE(said.find("Morvel update handoff unavailable"), std::string::npos);
    EXPECT_FALSE(driver.app().software_update.prepared_handoff);
    EXPECT_FALSE(std::filesystem::exists(folder / "package"));
}

}  // namespace
}  // namespace morvel::ui::testing
