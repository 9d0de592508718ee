// The frame driver itself: the program's frames run in it, widgets are found by label under
// any id scope, clicks, typing and shortcuts reach the toolkit, and the window's requests and
// pixels can be read back.
#include "frame_driver.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/at_each_scale.hpp"

#include <gtest/gtest.h>

#include <imgui.h>

#include "app/preferences/preferences_worker.hpp"
#include "ui/theme/palette.hpp"
#include "ui/window/main_panels.hpp"

namespace morvel::ui::testing {
namespace {


TEST(FrameDriver, RunsTheProgramsFramesAndReadsBackItsState) {
    FrameDriver driver(quiet_creation());
    driver.frame();
    ASSERT_EQ(driver.app().monitor_set.monitors.size(), 1u);
    EXPECT_EQ(driver.app().monitor_set.monitors.front().title, "Monitor 1");
    EXPECT_EQ(driver.requests().repaint_after, std::chrono::milliseconds(50));
    EXPECT_FALSE(driver.window_closed());
}

TEST(FrameDriver, FindsWidgetsByLabelUnderIdScopesAndClicksThem) {
    FrameDriver driver(quiet_creation());
    int clicks = 0;
    bool checked = false;
    std::string typed(64, '\0');
    auto draw = [&](AppState&) {
        ImGui::SetNextWindowPos(ImVec2(300, 200));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("Driver probe", nullptr, ImGuiWindowFlags_NoSavedSettings);
        ImGui::PushID(7);  // as screens do per monitor
        if (ImGui::Button("Press me"))
            ++clicks;
        ImGui::PopID();
        ImGui::Checkbox("Follow##probe", &checked);
        ImGui::InputText("Command", typed.data(), typed.size());
        ImGui::End();
    };
    driver.frame(draw);

    const std::optional<FoundItem> button = driver.find("Press me");
    ASSERT_TRUE(button.has_value());
    EXPECT_TRUE(button->visible);
    EXPECT_EQ(button->window, "Driver probe");
    EXPECT_GT(button->max.x, button->min.x);
    EXPECT_TRUE(driver.find_in("Driver probe", "Follow##probe").has_value());
    EXPECT_FALSE(driver.find_in(kCentralPanelName, "Follow##probe").has_value());
    EXPECT_FALSE(driver.find("Follow").has_value());  // the whole label is the id

    // A click is three frames: hover, press, release.
    driver.click_at(button->centre());
    EXPECT_EQ(clicks, 0);  // the driver's own frames do not draw the probe
    driver.move_mouse(button->centre());
    driver.frame(draw);
    driver.mouse_button(true);
    driver.frame(draw);
    driver.mouse_button(false);
    driver.frame(draw);
    EXPECT_EQ(clicks, 1);

    // Text typed into a focused field, and the toolkit's text log.
    const FoundItem field = *driver.find("Command");
    driver.move_mouse(field.centre());
    driver.frame(draw);
    driver.mouse_button(true);
    driver.frame(draw);
    driver.mouse_button(false);
    driver.frame(draw);
    ImGui::GetIO().AddInputCharactersUTF8("AT+GMR");
    driver.frame(draw);
    EXPECT_STREQ(typed.c_str(), "AT+GMR");
    EXPECT_NE(driver.text().find("Command"), std::string::npos);
}

// A click goes where its button stands when the pointer gets there: a line that appears above
// the button in that frame moves it, and the press follows.
TEST(FrameDriver, AClickFollowsAButtonThatMovedAsThePointerArrived) {
    FrameDriver driver(quiet_creation());
    int frames = 0;
    int moved_from = -1;  // the frame from which a line stands above the button
    int clicks = 0;
    driver.draw_each_frame([&](AppState&) {
        ++frames;
        ImGui::SetNextWindowPos(ImVec2(300, 200));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("Driver probe", nullptr, ImGuiWindowFlags_NoSavedSettings);
        if (moved_from >= 0 && frames >= moved_from) {
            for (int i = 0; i < 4; ++i)
                ImGui::TextUnformatted("A status line");
        }
        if (ImGui::Button("Close"))
            ++clicks;
        ImGui::End();
    });
    driver.frame();
    moved_from = frames + 1;  // the frame in which the pointer arrives
    ASSERT_TRUE(driver.click_in("Driver probe", "Close"));
    EXPECT_EQ(clicks, 1);
}

// The copy shortcut is read from the toolkit's keys: Ctrl+C arrives as one press.
TEST(FrameDriver, KeysReachTheProgramsInput) {
    FrameDriver driver(quiet_creation());
    driver.frame();
    bool seen = false;
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[io.KeyMap[ImGuiKey_C]] = true;
    io.KeyCtrl = true;
    driver.frame([&](AppState&) {
        seen = ImGui::GetIO().KeyCtrl && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_C));
    });
    EXPECT_TRUE(seen);
    driver.frame([&](AppState&) { seen = ImGui::IsKeyDown(ImGui::GetKeyIndex(ImGuiKey_C)); });
    EXPECT_FALSE(seen);  // released after its frame
}

// An accepted UI scale of 150 % bakes the fonts again, once, between frames: rasterized at
// one and a half times their sizes, measured in points.
TEST(FrameDriver, TheUiScaleRebakesTheFonts) {
    FrameDriver driver(quiet_creation());
    driver.frame();
    const float body = ImGui::GetIO().FontDefault->FontSize;
    auto scaled = std::make_shared<StoredPreferences>(*driver.app().preferences_store.stored);
    scaled->preferences.ui_scale_percent = 150;
    driver.app().preferences_store.stored = scaled;
    driver.frame();
    EXPECT_EQ(driver.requests().ui_scale, 1.5f);
    driver.frame();
    EXPECT_FLOAT_EQ(ImGui::GetIO().FontDefault->FontSize, body);
    EXPECT_FLOAT_EQ(ImGui::GetIO().FontDefault->ConfigData->SizePixels, body * 1.5f);
    EXPECT_FLOAT_EQ(driver.scale(), 1.5f);
    EXPECT_FALSE(driver.requests().ui_scale.has_value());
}

// Points are window pixels divided by the interface scale: at 125 % a 1200 × 800 window lays
// out as a 960 × 640 window at 100 %, every widget at the same place in points (to within the
// point a text width rounds to), so nothing is cut that fits at 100 %.
TEST(FrameDriver, AtAScaleEveryWidgetTakesItsPlaceInPoints) {
    std::vector<FoundItem> expected;
    {
        FrameDriver plain(quiet_creation(), FrameDriverOptions{960, 640});
        plain.frames(3);
        expected = plain.items();
    }
    FrameDriver scaled(quiet_creation(), FrameDriverOptions{1200, 800, 125});
    scaled.frames(3);
    EXPECT_FLOAT_EQ(ImGui::GetIO().DisplaySize.x, 960.0f);
    EXPECT_FLOAT_EQ(ImGui::GetIO().DisplaySize.y, 640.0f);
    const std::vector<FoundItem> found = scaled.items();
    ASSERT_EQ(found.size(), expected.size());
    ASSERT_GT(found.size(), 20u);
    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(found[i].window);
        EXPECT_EQ(found[i].id, expected[i].id);
        EXPECT_NEAR(found[i].min.x, expected[i].min.x, 1.0f);
        EXPECT_NEAR(found[i].min.y, expected[i].min.y, 1.0f);
        EXPECT_NEAR(found[i].max.x, expected[i].max.x, 1.0f);
        EXPECT_NEAR(found[i].max.y, expected[i].max.y, 1.0f);
    }
}

TEST(FrameDriver, ClosingWithNothingRunningEndsTheWindow) {
    FrameDriver driver(quiet_creation());
    driver.frame();
    driver.close_window();
    EXPECT_TRUE(driver.requests().cancel_close);  // the monitors close first
    EXPECT_TRUE(driver.run_until_closed());
}

using MainWindowScreens = AtEachScale;

TEST_P(MainWindowScreens, ScreenshotOfTheMainWindow) {
    FrameDriver driver(quiet_creation(), scaled({1200, 800}));
    driver.frame();
    const std::filesystem::path file = driver.screenshot("main_window_panels");
    EXPECT_TRUE(std::filesystem::exists(file));
    // The title bar's card fill at the top, the central fill in the middle.
    const auto top = driver.pixel(600, 10);
    EXPECT_EQ(top[0], 26);
    const auto middle = driver.pixel(700, 400);
    EXPECT_EQ(middle[0], 18);
}
MORVEL_AT_EACH_SCALE(MainWindowScreens);

}  // namespace
}  // namespace morvel::ui::testing
