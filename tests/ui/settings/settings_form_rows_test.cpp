// The shared settings fields: the character limit of a text field and its height.
#include "ui/settings/settings_form_rows.hpp"

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <algorithm>

#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/widgets/small_widgets.hpp"

namespace morvel::ui::testing {
namespace {

TEST(SettingsFormRows, TextFieldsKeepTheirLimitOwnStateAndHeight) {
    FrameDriver driver(quiet_creation());
    std::string handle;
    std::string name;
    std::string port;
    float port_height = 0;
    auto draw = [&](AppState&) {
        ImGui::SetNextWindowPos(ImVec2(300, 200));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("Form probe", nullptr, ImGuiWindowFlags_NoSavedSettings);
        preferences_text_field("Name", "display_name", name, 64, "Optional display name");
        preferences_text_field("Handle", "handle", handle, 33, "@handle");
        settings_text_field("Serial port", [&] {
            return limited_text_input("##port", "COM14 or /dev/ttyUSB0", port, 256,
                                      ImGui::GetContentRegionAvail().x);
        });
        port_height = ImGui::GetItemRectSize().y;
        ImGui::End();
    };
    driver.frame(draw);
    EXPECT_GE(port_height, 34.0f);

    const auto field = driver.find("##handle");
    ASSERT_TRUE(field);
    driver.move_mouse(field->centre());
    driver.frame(draw);
    driver.mouse_button(true);
    driver.frame(draw);
    driver.mouse_button(false);
    driver.frame(draw);
    ImGui::GetIO().AddInputCharactersUTF8(std::string(32, 'a').c_str());
    driver.frame(draw);
    ImGui::GetIO().AddInputCharactersUTF8("b");
    driver.frame(draw);
    EXPECT_EQ(handle, std::string(32, 'a') + "b");  // the 33rd is taken
    ImGui::GetIO().AddInputCharactersUTF8("cd");
    driver.frame(draw);
    driver.frame(draw);
    EXPECT_EQ(handle, std::string(32, 'a') + "b");  // the 34th is refused
    EXPECT_TRUE(name.empty());                      // the other field keeps its own state
    EXPECT_NE(driver.find("##handle")->id, driver.find("##display_name")->id);
}

// The left edge of the text drawn in `colour` inside `rect` of the window's draw list.
float text_left(const ImDrawList& draw, const ImRect& rect, ImU32 colour) {
    float left = rect.Max.x;
    for (const ImDrawVert& v : draw.VtxBuffer) {
        if (v.col == colour && rect.Contains(v.pos))
            left = std::min(left, v.pos.x);
    }
    return left;
}

// The profile form's field: its edit spans the available width with its text 9 points in from
// the left and 7 from the top and bottom, in an area 2 points taller than the edit; the next
// field starts below that area.
TEST(SettingsFormRows, APreferencesFieldTakesItsFixedAreaWithItsInnerMargins) {
    FrameDriver driver(quiet_creation());
    std::string name;
    std::string handle;
    ImRect edit;
    float available = 0;
    float below = 0;
    float hint_left = 0;
    auto draw = [&](AppState&) {
        ImGui::SetNextWindowPos(ImVec2(300, 200));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("Field probe", nullptr, ImGuiWindowFlags_NoSavedSettings);
        available = ImGui::GetContentRegionAvail().x;
        preferences_text_field("Name", "display_name", name, 64, "Optional display name");
        edit = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        below = ImGui::GetCursorScreenPos().y;
        preferences_text_field("Handle", "handle", handle, 33, "@handle");
        hint_left =
            text_left(*ImGui::GetWindowDrawList(), edit, ImGui::GetColorU32(ImGuiCol_TextDisabled));
        ImGui::End();
    };
    driver.frame(draw);
    driver.frame(draw);
    const float line = find_font(TextStyle::Body)->FontSize;
    EXPECT_FLOAT_EQ(edit.GetWidth(), available);
    EXPECT_FLOAT_EQ(edit.GetHeight(), line + 2.0f * 7.0f);
    EXPECT_FLOAT_EQ(fixed_width_field_height(7.0f), line + 2.0f * 7.0f + 2.0f);
    EXPECT_FLOAT_EQ(below - edit.Min.y,
                    fixed_width_field_height(7.0f) + ImGui::GetStyle().ItemSpacing.y);
    // The hint's first glyph starts at the margin, give or take its own side bearing.
    EXPECT_NEAR(hint_left - edit.Min.x, 9.0f, 1.5f);
}

}  // namespace
}  // namespace morvel::ui::testing
