// The create forms of the Account & Team window drawn in the program's frames: the character
// limit, a blank name that keeps the button disabled (Enter too), the trimmed name sent while
// the field keeps the text as typed, and Enter that submits like the button.
#include <gtest/gtest.h>

#include <imgui.h>

#include "ui/collaboration/account/create_forms.hpp"
#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/widgets/accessibility.hpp"

namespace morvel::ui::testing {
namespace {

namespace cmd = collaboration_command;

// Clicks the text field whose accessible label is `caption`.
bool click_field(FrameDriver& driver, std::string_view caption) {
    const AccessibleNote* note = find_accessible(caption);
    if (note == nullptr)
        return false;
    const std::optional<FoundItem> item = driver.find_id(note->id);
    if (!item)
        return false;
    driver.click_at(item->centre());
    return true;
}

struct Forms {
    CollaborationViewState view;
    CollaborationCommands commands;
    bool enabled = true;

    std::function<void(AppState&)> draw() {
        return [this](AppState&) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(700, 400));
            ImGui::Begin("Create forms", nullptr, ImGuiWindowFlags_NoDecoration);
            create_organization_form(view.new_organization_name, enabled, commands);
            create_project_form(view, "11111111111111111111111111111111", enabled, commands);
            ImGui::End();
        };
    }
};

TEST(CreateFormFrames, LimitBlankTrimAndEnter) {
    Forms forms;
    FrameDriver driver(quiet_creation(), {700, 400});
    driver.draw_each_frame(forms.draw());
    driver.frames(2);

    // 130 characters typed: the field keeps 120.
    ASSERT_TRUE(click_field(driver, "Organization name"));
    driver.type_text(std::string(130, 'x'));
    EXPECT_EQ(forms.view.new_organization_name, std::string(120, 'x'));
    driver.press_key(ImGuiKey_A, true);
    driver.type_text("   ");
    EXPECT_EQ(forms.view.new_organization_name, "   ");

    // Blank after trimming: neither the button nor Enter sends anything.
    ASSERT_TRUE(driver.click("Create organization"));
    ASSERT_TRUE(click_field(driver, "Organization name"));
    driver.press_key(ImGuiKey_Enter);
    EXPECT_TRUE(forms.commands.empty());

    // Enter sends the trimmed name; the field keeps what was typed.
    forms.view.new_organization_name = " Firmware Lab ";
    driver.frame();
    ASSERT_TRUE(click_field(driver, "Organization name"));
    driver.press_key(ImGuiKey_Enter);
    ASSERT_EQ(forms.commands.size(), 1u);
    EXPECT_EQ(forms.commands[0],
              CollaborationCommand(cmd::TeamAction{cmd::CreateOrganization{"Firmware Lab"}}));
    EXPECT_EQ(forms.view.new_organization_name, " Firmware Lab ");

    // "Create project" remembers the name as typed and sends it trimmed.
    forms.commands.clear();
    ASSERT_TRUE(click_field(driver, "Project name"));
    driver.type_text("  Sensor validation");
    ASSERT_TRUE(driver.click("Create project"));
    ASSERT_EQ(forms.commands.size(), 1u);
    EXPECT_EQ(forms.commands[0],
              CollaborationCommand(cmd::TeamAction{cmd::CreateProject{
                  "11111111111111111111111111111111", "Sensor validation"}}));
    EXPECT_EQ(forms.view.last_created_project_name, "  Sensor validation");
    EXPECT_EQ(forms.view.new_project_name, "  Sensor validation");

    // Disabled, neither button can be used whatever the fields hold.
    forms.commands.clear();
    forms.enabled = false;
    driver.frame();
    ASSERT_TRUE(driver.click("Create project"));
    ASSERT_TRUE(driver.click("Create organization"));
    EXPECT_TRUE(forms.commands.empty());
}

}  // namespace
}  // namespace morvel::ui::testing
