// The connection page and the Account menu drawn in the program's frames from a test-owned
// view state and account facts: the edit, review and apply path, a sign-in starting under an
// open edit, the account message on the sign-in card, the menu's entries, and screenshots.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <utility>
#include <vector>

#include "ui/at_each_scale.hpp"
#include "ui/collaboration/account_connection.hpp"
#include "ui/collaboration/account_menu.hpp"
#include "ui/frame_driver.hpp"
#include "ui/headless_gui.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/accessibility.hpp"
#include "ui/widgets/collaboration_widgets.hpp"
#include "ui/window/workspace_sidebar.hpp"

namespace morvel::ui::testing {
namespace {

namespace cmd = collaboration_command;

ConnectionFacts signed_in_facts() {
    ConnectionFacts facts;
    facts.sign_in_status = SignInStatus{};
    facts.sign_in_status->kind = SignInStatus::Kind::SignedIn;
    facts.sign_in_status->identity.issuer = "https://id.example/realms/lab";
    facts.sign_in_status->identity.subject = "alice";
    facts.sign_in_status->identity.display_name = "Alice Rivera";
    facts.sign_in_status->identity.email = "alice@example.org";
    facts.sign_in_attempt = 1;
    facts.identity = IdentityCopy{"https://id.example/realms/lab", "morvel-native"};
    facts.service_address = "https://svc.example/";
    facts.organization_server = true;
    facts.account.session_present = true;
    facts.account.principal =
        VerifiedPrincipal{"7f1c2d3e", "https://id.example/realms/lab", "alice"};
    return facts;
}

std::size_t occurrences(const std::string& text, std::string_view part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

struct Page {
    CollaborationViewState view;
    CollaborationCommands commands;
    ConnectionFacts facts = signed_in_facts();
    bool connection_page = true;

    std::function<void(AppState&)> draw() {
        return [this](AppState&) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(900, 760));
            ImGui::Begin("Connection page", nullptr, ImGuiWindowFlags_NoDecoration);
            show_account_connection_section(connection_page, view, commands, facts, false);
            ImGui::End();
        };
    }
};

using AccountConnectionScreens = AtEachScale;

TEST_P(AccountConnectionScreens, EditReviewApplyQueuesTheAddressAndWaitsForItsOutcome) {
    Page page;
    FrameDriver driver(quiet_creation(), scaled({900, 760}));
    driver.draw_each_frame(page.draw());
    driver.frames(2);
    driver.screenshot("account_connection_summary");
    EXPECT_NE(driver.text().find("Verified account"), std::string::npos);

    ASSERT_TRUE(driver.click("Edit connection"));
    EXPECT_TRUE(page.view.editing);
    driver.frame();
    ASSERT_TRUE(driver.click("##connection_service_origin"));
    driver.press_key(ImGuiKey_A, true);
    driver.type_text("https://svc2.example");
    EXPECT_EQ(page.view.service_url_draft, "https://svc2.example");
    driver.screenshot("account_connection_editing");
    ASSERT_TRUE(driver.click("Review connection change\u2026"));
    ASSERT_TRUE(page.view.review);
    driver.frame();  // the cards take their height from the frame before
    driver.screenshot("account_connection_review");
    EXPECT_NE(driver.text().find("New service: https://svc2.example"), std::string::npos);

    ASSERT_TRUE(driver.click("Apply configuration change"));
    ASSERT_EQ(page.commands.size(), 1u);
    EXPECT_EQ(page.commands[0],
              CollaborationCommand(cmd::ApplyServiceAddress{"https://svc2.example"}));
    EXPECT_TRUE(page.view.awaiting_sign_in_outcome);
    EXPECT_FALSE(page.view.review);
    EXPECT_TRUE(page.view.editing);

    // A refused change ends the connection card; a refused sign-in start shows on the sign-in
    // card. Each shows once.
    page.view.sign_in_error = "The change was refused.";
    page.view.sign_in_notice = "The sign-in was not started.";
    driver.frame();
    EXPECT_EQ(occurrences(driver.text(), "The change was refused."), 1u);
    EXPECT_EQ(occurrences(driver.text(), "The sign-in was not started."), 1u);
    page.view.sign_in_notice.reset();

    // The new address in force: the editor closes with the discard notice.
    page.facts.service_address = "https://svc2.example/";
    page.facts.account.session_present = false;
    page.facts.account.principal.reset();
    driver.frames(2);
    EXPECT_FALSE(page.view.editing);
    EXPECT_NE(driver.text().find(kDraftDiscardedText), std::string::npos);

    // A refusal after the outcome stays on the sign-in card.
    page.view.account_message = "The service refused the account. Sign in again.";
    driver.frame();
    driver.screenshot("account_connection_message");
    EXPECT_NE(driver.text().find("The service refused the account."), std::string::npos);

    ASSERT_TRUE(driver.click("Back to account"));
    EXPECT_FALSE(page.connection_page);
}
MORVEL_AT_EACH_SCALE(AccountConnectionScreens);

TEST(AccountConnectionFrames, SignInStartingClosesTheEditorAndLeavesCancelEnabled) {
    Page page;
    page.facts.account = {};
    page.facts.sign_in_status = SignInStatus{};
    FrameDriver driver(quiet_creation(), {900, 760});
    driver.draw_each_frame(page.draw());
    driver.frames(2);  // the cards take their height from the frame before
    ASSERT_TRUE(driver.click("Edit connection"));
    ASSERT_TRUE(page.view.editing);

    page.facts.sign_in_status->kind = SignInStatus::Kind::InProgress;
    page.facts.sign_in_attempt = 2;
    driver.frames(2);
    EXPECT_FALSE(page.view.editing);
    EXPECT_TRUE(page.view.draft_discarded);
    EXPECT_NE(driver.text().find("Complete sign-in in your browser"), std::string::npos);

    ASSERT_TRUE(driver.click("Edit connection"));  // disabled: nothing opens
    EXPECT_FALSE(page.view.editing);
    ASSERT_TRUE(driver.click(kCancelSignInText));
    ASSERT_EQ(page.commands.size(), 1u);
    EXPECT_EQ(page.commands[0], CollaborationCommand(cmd::SignOut{}));
}

struct Menu {
    CollaborationViewState view;
    CollaborationCommands commands;
    ConnectionFacts facts = signed_in_facts();
    ImGuiID focused = 0;
    float width = 200;

    std::function<void(AppState&)> draw() {
        return [this](AppState&) {
            ImGui::SetNextWindowPos(ImVec2(20, 380));
            ImGui::SetNextWindowSize(ImVec2(width, 60));
            ImGui::Begin("Header", nullptr, ImGuiWindowFlags_NoDecoration);
            show_account_menu_button(AccountMenuInputs{&facts, &view, &commands, false});
            ImGui::End();
            focused = ImGui::GetFocusID();
        };
    }
};

// With its text and as the bare icon of a narrow sidebar, the button is named for an
// assistive reader.
TEST(AccountMenuFrames, TheButtonIsLabelledAccountMenu) {
    for (const float width : {200.0f, 60.0f}) {
        SCOPED_TRACE(width);
        Menu menu;
        menu.width = width;
        FrameDriver driver(quiet_creation(), {900, 480});
        driver.draw_each_frame(menu.draw());
        driver.frames(2);
        const AccessibleNote* note = find_accessible("Account menu");
        ASSERT_TRUE(note);
        EXPECT_EQ(note->id, menu.view.account_menu_button);
    }
}

TEST(AccountMenuFrames, SignedInHeaderAndEntries) {
    Menu menu;
    FrameDriver driver(quiet_creation(), {900, 480});
    driver.draw_each_frame(menu.draw());
    driver.frame();
    ASSERT_TRUE(driver.click("Account###account_menu_button"));
    driver.frames(3);  // the menu takes its height from the frame before
    for (const char* text : {"Signed in", "Alice Rivera", "alice@example.org", "Organization Server"})
        EXPECT_NE(driver.text().find(text), std::string::npos) << text;
    EXPECT_FALSE(driver.find("Sign in"));

    ASSERT_TRUE(driver.click("Account & Team"));
    ASSERT_EQ(menu.commands.size(), 1u);
    EXPECT_EQ(menu.commands[0], CollaborationCommand(cmd::OpenProfileAccount{}));
    EXPECT_EQ(menu.focused, driver.find("Account###account_menu_button")->id);

    ASSERT_TRUE(driver.click("Account###account_menu_button"));
    driver.frames(3);
    ASSERT_TRUE(driver.click("Sign out"));
    ASSERT_EQ(menu.commands.size(), 2u);
    EXPECT_EQ(menu.commands[1], CollaborationCommand(cmd::SignOut{}));

    // Signed out: the menu offers the sign-in button in place of "Sign out".
    menu.facts.account = {};
    menu.facts.sign_in_status->kind = SignInStatus::Kind::Idle;
    ASSERT_TRUE(driver.click("Account###account_menu_button"));
    driver.frame();
    EXPECT_TRUE(driver.find("Sign in"));
    EXPECT_FALSE(driver.find("Sign out"));
}

TEST(AccountCardFrames, CardShowsTheNameAndQueuesItsActions) {
    CollaborationCommands commands;
    const ConnectionFacts facts = signed_in_facts();
    FrameDriver driver(quiet_creation(), {700, 300});
    driver.draw_each_frame([&](AppState&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(700, 300));
        ImGui::Begin("Card", nullptr, ImGuiWindowFlags_NoDecoration);
        show_account_card_contents("Alice Rivera", std::string("alice@example.org"));
        show_account_card_actions(commands, facts, true);
        show_connect_organization_server_button(false, true, commands);
        ImGui::End();
    });
    driver.frame();
    driver.screenshot("account_card");
    // On a trial server the button follows the server kind badge on its row.
    const auto connect = driver.find("Connect Organization Server\u2026");
    ASSERT_TRUE(connect);
    EXPECT_GT(connect->min.x, ImGui::GetStyle().WindowPadding.x + 40.0f);
    ASSERT_TRUE(driver.click("Connection settings"));
    ASSERT_TRUE(driver.click("Connect Organization Server\u2026"));
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0], CollaborationCommand(cmd::OpenConnectionSettings{}));
    EXPECT_EQ(commands[1], CollaborationCommand(cmd::OpenLoginWindow{cmd::ServerChoice::SelfHosted}));
}

// Signed out, the card's title is "Sign in to Morvel": its avatar shows the profile icon, as a
// badge without a name does, never the title's initials.
TEST(AccountCardFrames, TheSignedOutCardsAvatarIsTheProfileIcon) {
    HeadlessGui gui;
    // The accent-coloured vertices in the 48-point square at the drawing's start.
    auto accent_in_badge = [&gui](const std::function<void()>& draw) {
        std::vector<std::pair<float, float>> found;
        gui.frame([&] {
            ImGui::SetCursorPos(ImVec2(40.0f, 40.0f));
            const ImVec2 origin = ImGui::GetCursorScreenPos();
            ImDrawList* list = ImGui::GetWindowDrawList();
            const int first = list->VtxBuffer.Size;
            draw();
            for (int i = first; i < list->VtxBuffer.Size; ++i) {
                const ImDrawVert& v = list->VtxBuffer[i];
                if (v.col == palette::kAccent && v.pos.x <= origin.x + 48.0f)
                    found.emplace_back(v.pos.x - origin.x, v.pos.y - origin.y);
            }
        });
        return found;
    };
    const auto icon = accent_in_badge([] { avatar_initials_badge(""); });
    ASSERT_FALSE(icon.empty());
    EXPECT_EQ(accent_in_badge([] {
                  show_account_card_contents("Sign in to Morvel",
                                             std::string("Sign in through your browser."));
              }),
              icon);
}

}  // namespace
}  // namespace morvel::ui::testing
