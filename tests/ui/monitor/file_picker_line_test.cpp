// The monitor view's line about an open file chooser, in the program's real window: it names the
// monitor the chooser works for, stands at the content's margin like the workspace's other
// lines, and goes with the chooser.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string>
#include <vector>

#include "app/session/scripted_file_dialogs.hpp"
#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/window/main_panels.hpp"

namespace morvel::ui::testing {
namespace {

constexpr char kLine[] = "File picker open for Monitor 1";

// The search bar's band: where the workspace's content below the notices starts.
std::optional<FoundItem> search_field(const FrameDriver& driver) {
    return driver.find("##search_1");
}

TEST(FilePickerLine, StandsAtTheContentMarginWhileAChooserIsOpen) {
    ::morvel::testing::ScriptedFileDialogs dialogs;
    FrameDriver driver(quiet_creation());
    driver.app().file_dialogs = &dialogs;
    driver.frames(2);
    // The preferences notice of the test's program would stand above the line; without it the
    // line heads the workspace.
    driver.app().preferences_store.error_text.reset();
    driver.frame();
    const std::optional<FoundItem> before = search_field(driver);
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(driver.text().find(kLine), std::string::npos);

    driver.frame([](AppState& app) {
        app.frame.actions.push_back(
            session_action::OpenFilePicker{FileOperation::SaveSession, std::nullopt, 1});
    });
    ASSERT_TRUE(driver.app().file_dialog.has_value());
    driver.frame();
    EXPECT_NE(driver.text().find(kLine), std::string::npos) << driver.text();
    driver.screenshot("monitor_file_picker_open");
    const std::optional<FoundItem> during = search_field(driver);
    ASSERT_TRUE(during.has_value());
    EXPECT_EQ(during->min.x, before->min.x);
    // The line heads the central panel, one line tall: the search bar follows that much lower.
    // Its text starts at the content's 16-point margin, where the search bar's field does, and
    // nothing is drawn in the margin left of it.
    const ImGuiWindow* central = ImGui::FindWindowByName(kCentralPanelName);
    ASSERT_NE(central, nullptr);
    const float left = central->Pos.x;
    const float top = central->Pos.y;
    const float line_height = during->min.y - before->min.y;
    EXPECT_GT(line_height, 11.0f);
    std::optional<float> text_left;
    for (float y = top; y < top + line_height; y += 1.0f) {
        for (float x = left; x < left + 200.0f; x += 1.0f) {
            const auto rgba = driver.pixel(x, y);
            if (rgba[0] > 60 && (!text_left || x < *text_left))
                text_left = x;
        }
    }
    ASSERT_TRUE(text_left.has_value());
    EXPECT_GE(*text_left, left + 16.0f);
    EXPECT_LE(*text_left, left + 18.0f);  // the first glyph's own side bearing

    dialogs.cancel();
    ASSERT_TRUE(driver.run_until([](const AppState& app) { return !app.file_dialog; }));
    driver.frame();
    EXPECT_EQ(driver.text().find(kLine), std::string::npos);
    EXPECT_EQ(search_field(driver)->min.y, before->min.y);
}

}  // namespace
}  // namespace morvel::ui::testing
