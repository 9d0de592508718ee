// The account options entries drawn from the application object: "Link Google account" opens
// the installed linking address through the browser opener, and its failure is said as the
// account message; the other entries queue their commands.
#include <gtest/gtest.h>

#include <imgui.h>

#include <memory>
#include <string>
#include <vector>

#include "support/worker.hpp"
#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/window/account_options.hpp"

namespace morvel::ui::testing {
namespace {

constexpr char kLinking[] = "https://id.example/account/account-security/linked-accounts";

TEST(AccountOptionsEntries, LinkingOpensTheAddressAndTheOthersQueueTheirCommands) {
    // Shared pointers, because the opener keeps its own copy of the captures inside the creation:
    // the test can still flip `fail` and read `opened` after the driver has taken it.
    auto opened = std::make_shared<std::vector<std::string>>();
    auto fail = std::make_shared<bool>(false);
    AppCreation creation = quiet_creation();
    creation.startup.collaboration.open_url = [opened, fail](std::string_view url)
        -> Result<AnswerWorker<platform::OpenUrlAnswer>, platform::OpenUrlError> {
        // The address is noted before the failure check, so a refused attempt counts as well; that
        // is how the list reaches 2 after the second click.
        opened->emplace_back(url);
        if (*fail)
            return err(platform::OpenUrlError::OpenerUnavailable);
        return spawn_answer_worker<platform::OpenUrlAnswer>(
                   "test-browser",
                   [](Sender<platform::OpenUrlAnswer> answer) {
                       answer.try_send(platform::OpenUrlAnswer{});
                   })
            .value();
    };
    FrameDriver driver(creation);
    driver.frames(2);
    // The callback stays installed for the frames that follow, clicks included, until the empty
    // one at the end replaces it.
    driver.draw_each_frame([](AppState& app) {
        ImGui::SetNextWindowPos(ImVec2(300, 150));
        ImGui::Begin("##account_options_probe", nullptr,
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar);
        show_account_options_entries(app);
        ImGui::End();
    });
    driver.frame();
    EXPECT_FALSE(driver.find("Link Google account"));  // no linking address installed

    driver.app().google_broker_issuer = kLinking;
    // The entry depends on the address just set, so one frame has to draw it before the click can
    // find it.
    driver.frame();
    ASSERT_TRUE(driver.click("Link Google account"));
    EXPECT_EQ(*opened, std::vector<std::string>{kLinking});
    EXPECT_FALSE(driver.app().collaboration_view.account_message);

    *fail = true;
    ASSERT_TRUE(driver.click("Link Google account"));
    EXPECT_EQ(opened->size(), 2u);
    EXPECT_EQ(driver.app().collaboration_view.account_message,
              platform::open_url_error_text(platform::OpenUrlError::OpenerUnavailable));

    ASSERT_TRUE(driver.click("Connection settings"));
    // The entire queue is compared, so a second command or one left by the linking clicks would
    // fail here.
    EXPECT_EQ(driver.app().frame.collaboration_commands,
              CollaborationCommands{collaboration_command::OpenConnectionSettings{}});
    driver.draw_each_frame({});
}

}  // namespace
}  // namespace morvel::ui::testing
