// The create forms of the Account & Team window drawn in the program's frames: the character
// limit, a blank name that keeps the button disabled (Enter too), the trimmed name sent while
// the field keeps the text as typed, and Enter that submits like the button.
#include <gtest/gtest.h>

#include <imgui.h>

#include "ui/collaboration/account/account_section.hpp"
#include "ui/collaboration/account/create_forms.hpp"
#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/theme/fonts.hpp"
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
    EXPECT_EQ(forms.commands[0], CollaborationCommand(cmd::TeamAction{cmd::CreateProject{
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

// "No invitations yet" and a received invitation's organization name stand in the strong
// style, whatever the window's default font: each list is as tall under a default font of 11
// points as under one of 14 (its buttons keep their 30- and 34-point minimum heights).
TEST(YourInvitationsFrames, TheEmptyListAndTheOrganizationNameAreStrong) {
    AdministrationPage<ProjectInvitation> empty;
    AdministrationPage<ProjectInvitation> one;
    ProjectInvitation invitation;
    invitation.id = std::string(32, 'a');
    invitation.organization_id = std::string(32, 'b');
    invitation.organization_name = "Acme";
    invitation.email = "alice@example.test";
    one.items.push_back(invitation);
    float heights[2][2] = {};
    CollaborationCommands commands;
    FrameDriver driver(quiet_creation(), {700, 700});
    driver.draw_each_frame([&](AppState&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(700, 700));
        ImGui::Begin("Invitations probe", nullptr, ImGuiWindowFlags_NoDecoration);
        for (int font = 0; font < 2; ++font) {
            ImGui::PushFont(find_font(FontFamily::Proportional, font == 0 ? 11.0f : 14.0f));
            for (int page = 0; page < 2; ++page) {
                ImGui::PushID(font * 2 + page);
                ImGui::BeginGroup();
                your_invitations_list(page == 0 ? empty : one, nullptr,
                                      cmd::TeamAction{cmd::ListMyInvitations{}}, true, commands);
                ImGui::EndGroup();
                heights[font][page] = ImGui::GetItemRectSize().y;
                ImGui::PopID();
            }
            ImGui::PopFont();
        }
        ImGui::End();
    });
    driver.frames(2);
    EXPECT_NE(driver.text().find("No invitations yet"), std::string::npos) << driver.text();
    EXPECT_NE(driver.text().find("Acme"), std::string::npos) << driver.text();
    EXPECT_FLOAT_EQ(heights[0][0], heights[1][0]) << "the empty list";
    EXPECT_FLOAT_EQ(heights[0][1], heights[1][1]) << "the invitation card";
}

}  // namespace
}  // namespace morvel::ui::testing
