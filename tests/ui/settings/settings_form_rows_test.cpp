// The shared settings fields: the character limit of a text field and its height.
#include "ui/settings/settings_form_rows.hpp"

#include <gtest/gtest.h>

#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"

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
    EXPECT_TRUE(name.empty());                       // the other field keeps its own state
    EXPECT_NE(driver.find("##handle")->id, driver.find("##display_name")->id);
}

}  // namespace
}  // namespace morvel::ui::testing
