// The login window through the program's frames: shown once the start-up preferences have
// answered, the server form with its refusals and character limits, the trial form, the
// managed-environment box, "Skip login window at startup" across two starts, the server save
// that waits for a running preferences save, and one screenshot per state.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <sstream>

#include "app/preferences/preferences_document.hpp"
#include "app/preferences/preferences_store.hpp"
#include "platform/temp_folder.hpp"
#include "support/worker.hpp"
#include "ui/at_each_scale.hpp"
#include "ui/collaboration/login_window.hpp"
#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"

namespace morvel::ui::testing {
namespace {

namespace cmd = collaboration_command;

// Drives the whole program through a FrameDriver, clicking and typing as a user would, and checks
// the login window by its drawn text, the commands of the frame and the preferences file on disk.
// Each test keeps its preferences in its own temporary folder, and creation_in points the program
// there. Loading and saving run on workers, so tests run frames until preferences_idle holds
// before they read the file or rely on loaded values. The last two tests draw parts of the window
// in a probe window of their own, where the test holds the view, form and results.
constexpr char kConnect[] = "Connect & Sign In";
// In ImGui a label that begins with "##" draws no text but still identifies the item, so the tests
// can find these fields although the window shows nothing of the names.
constexpr char kServerUrlField[] = "##login_self_hosted_service_url";
constexpr char kIssuerField[] = "##login_self_hosted_oidc_issuer";
constexpr char kClientIdField[] = "##login_self_hosted_oidc_client_id";

// The program with its preferences in `folder`, the launch environment `variables`, and the
// first preferences save held until `hold_first_save` is released (when given).
AppCreation creation_in(const std::filesystem::path& folder,
                        std::map<std::string, std::string> variables = {},
                        std::shared_future<void> hold_first_save = {}) {
    AppCreation creation = quiet_creation();
    // The lambda holds its own copy of the map, since the program asks for variables long after
    // this function has returned. A name absent from the map reads as unset, so the real
    // environment of the test machine has no influence.
    auto environment = [variables](const char* name) -> std::optional<std::string> {
        if (auto it = variables.find(name); it != variables.end())
            return it->second;
        return std::nullopt;
    };
    creation.startup.environment = environment;
    creation.startup.capture.environment = environment;
    creation.startup.preferences = system_preferences_launcher();
    // Loads and saves both go to this file. A second program created on the same folder therefore
    // starts with what the first one saved.
    creation.startup.preferences.find_preferences_path = [file = folder / "preferences.json"] {
        return std::optional<std::filesystem::path>(file);
    };
    if (hold_first_save.valid()) {
        // The wait happens on the worker, so frames keep running while the save is held. Every
        // save passes through this wait, but a shared future stays ready once released, so later
        // saves go straight through. Without a future the launcher's own start_save stays in
        // place.
        creation.startup.preferences.start_save = [hold_first_save](PreferencesSaveRequest r) {
            return spawn_answer_worker<PreferencesAnswer>(
                kPreferencesWorkerName, [hold_first_save, r](Sender<PreferencesAnswer> answer) {
                    hold_first_save.wait();
                    run_preferences_save(r, std::move(answer), system_temporary_file_naming());
                });
        };
    }
    return creation;
}

// Changes only the one option and keeps the rest, so a caller can pass options that already carry
// a scale.
FrameDriverOptions with_login_window(FrameDriverOptions options = {}) {
    options.login_window = true;
    return options;
}

// A queued connection save counts as unfinished work. Without that condition a wait could end
// between the running save's answer and the start of the queued one, and the file would still lack
// the server settings.
bool preferences_idle(const AppState& app) {
    return !app.preferences_store.worker && app.preferences_store.settled &&
           !app.login.queued_connection_save;
}

// Reads the file and not the program's state, so a check on the result proves that the save
// reached the disk. A document that fails to parse marks the test as failed and yields default
// settings, which lets the remaining checks run without dereferencing nothing.
ServerConnectionPreferences saved_connection(const std::filesystem::path& folder) {
    std::ifstream in(folder / "preferences.json", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    auto document = parse_preferences_document(bytes.str());
    EXPECT_TRUE(document.ok());
    return document ? document->preferences.server_connection : ServerConnectionPreferences{};
}

bool login_shows(const FrameDriver& driver, std::string_view text) {
    return driver.text().find(text) != std::string::npos;
}

// The card sizes itself to its content from the frames before: after a change of form it
// settles within a few frames.
void settle(FrameDriver& driver) {
    driver.frames(4);
}

// Starts the program in an empty folder and waits for the window.
void start(FrameDriver& driver) {
    // The wait comes first because the window stays hidden while the start-up load runs.
    // ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper, not
    // the test that called it.
    ASSERT_TRUE(driver.run_until(preferences_idle));
    settle(driver);
    ASSERT_TRUE(driver.find(kContinueOfflineText));
}

void choose_self_hosted(FrameDriver& driver) {
    ASSERT_TRUE(driver.click(kSelfHostedChoiceText));
    settle(driver);
}

// A click on an item of the test's own window, drawn by `draw` in every frame.
void click_drawn(FrameDriver& driver, std::string_view label,
                 const std::function<void(AppState&)>& draw) {
    // The item is looked up among those already drawn, so the caller must have drawn the probe
    // window before. Hover, press and release each get a frame of their own, because an ImGui
    // button reacts when the mouse is released over the item it was pressed on. Every one of these
    // frames has to pass `draw`, or the window would be missing from it.
    const auto item = driver.find_in("##login_probe", label);
    ASSERT_TRUE(item);
    driver.move_mouse(item->centre());
    driver.frame(draw);
    driver.mouse_button(true);
    driver.frame(draw);
    driver.mouse_button(false);
    driver.frame(draw);
}

void type_into(FrameDriver& driver, const char* field, std::string_view text) {
    ASSERT_TRUE(driver.click(field));
    driver.type_text(text);
}

TEST(LoginWindowFrames, ShownAfterTheLoadAndConnectStoresTheTrimmedServer) {
    morvel::testing::TempFolder folder;
    FrameDriver driver(creation_in(folder.path()), with_login_window());
    driver.frame();
    // The load runs beside the frames and may already have answered by the end of the first one,
    // so the window's absence can be checked only while the form is still stale.
    if (driver.app().connection_form_stale) {
        EXPECT_FALSE(driver.find(kContinueOfflineText));  // held back while the load runs
    }
    start(driver);

    // A new configuration starts on the trial form.
    choose_self_hosted(driver);
    // Each of the three texts carries blanks at a different place: both ends, the end, and the
    // start. The commands and the saved values must lose them all.
    type_into(driver, kServerUrlField, "  https://morvel.example.org ");
    type_into(driver, kIssuerField, "https://id.example.org/realms/lab ");
    type_into(driver, kClientIdField, " morvel-native");
    ASSERT_TRUE(driver.click(kConnect));
    // The order is part of the check: address and identity have to be applied before the sign-in
    // that uses them.
    const CollaborationCommands expected = {
        cmd::ApplyServiceAddress{"https://morvel.example.org"},
        cmd::ApplyIdentitySettings{"https://id.example.org/realms/lab", "morvel-native"},
        cmd::SignIn{}};
    EXPECT_EQ(driver.app().frame.collaboration_commands, expected);
    // Trimming works on copies, so the field still holds exactly what was typed.
    EXPECT_EQ(driver.app().login.form.service_url, "  https://morvel.example.org ");

    ASSERT_TRUE(driver.run_until(preferences_idle));
    const ServerConnectionPreferences saved = saved_connection(folder.path());
    EXPECT_EQ(saved.mode, DeploymentMode::SelfHosted);
    EXPECT_EQ(saved.self_hosted_service_url, "https://morvel.example.org");
    EXPECT_EQ(saved.self_hosted_oidc_issuer, "https://id.example.org/realms/lab");
    EXPECT_EQ(saved.self_hosted_oidc_client_id, "morvel-native");
    driver.frame();
    EXPECT_TRUE(driver.find(kContinueOfflineText));  // open until the session is installed
}

TEST(LoginWindowFrames, RefusalsShowTheirTextAndKeepTheTypedTexts) {
    morvel::testing::TempFolder folder;
    FrameDriver driver(creation_in(folder.path()), with_login_window());
    start(driver);
    choose_self_hosted(driver);
    struct Case {
        const char* url;
        const char* issuer;
        const char* client_id;
        const char* expected;
    };
    // The cases also fix the order of the checks. Control characters come before missing texts:
    // the second case has no URL and no client ID, yet the issuer's tab is reported. Among control
    // characters the URL comes before the issuer, as the first case holds one in both. Texts of
    // blanks alone count as missing, and a missing URL is reported before an incomplete identity.
    const Case cases[] = {
        {"https://m.example\x7f", "https://id\t.example", "c",
         "Server URL cannot contain control characters."},
        {"", "https://id\t.example", "", "Identity issuer cannot contain control characters."},
        {"   ", "https://id.example", "c", "Enter your organization's Morvel Server URL."},
        {"https://m.example", "https://id.example", "  ",
         "Enter both your organization's OIDC issuer and public client ID."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // This refers to the program's own form, so the comparisons after the click see whatever
        // the refused connect left there.
        LoginForm& form = driver.app().login.form;
        form.service_url = c.url;
        form.issuer = c.issuer;
        form.client_id = c.client_id;
        ASSERT_TRUE(driver.click(kConnect));
        settle(driver);
        EXPECT_TRUE(login_shows(driver, c.expected));
        EXPECT_EQ(form.service_url, c.url);
        EXPECT_EQ(form.issuer, c.issuer);
        EXPECT_EQ(form.client_id, c.client_id);
        EXPECT_TRUE(driver.find(kContinueOfflineText));
        EXPECT_TRUE(driver.app().frame.collaboration_commands.empty());
    }

    // The field refuses characters beyond its limit: a long paste keeps its first 2,048.
    driver.app().login.form.service_url.clear();
    std::string long_text;
    // This letter takes two bytes in UTF-8, which tells a limit in characters from one in bytes:
    // of 3,000 letters typed, 2,048 remain, and they fill 4,096 bytes.
    for (int i = 0; i < 3000; ++i)
        long_text += "\u00e9";
    type_into(driver, kServerUrlField, long_text);
    driver.frame();
    EXPECT_EQ(driver.app().login.form.service_url, long_text.substr(0, 2 * 2048));
}

TEST(LoginWindowFrames, TrialFormOffersOnlyTheSwitchAndEscapeCloses) {
    morvel::testing::TempFolder folder;
    FrameDriver driver(creation_in(folder.path()), with_login_window());
    start(driver);
    EXPECT_TRUE(login_shows(driver, "This build does not bundle a Morvel Trial Server endpoint."));
    // The click succeeds as long as the item is found, even when it is disabled, so only the empty
    // commands and the absent failure show that nothing happened.
    ASSERT_TRUE(driver.click("Sign in to Trial Server"));  // disabled: nothing happens
    EXPECT_TRUE(driver.app().frame.collaboration_commands.empty());
    EXPECT_FALSE(driver.app().login.form.failure.has_value());
    EXPECT_FALSE(driver.find(kServerUrlField));

    ASSERT_TRUE(driver.click("Use Organization Server"));
    settle(driver);
    EXPECT_TRUE(driver.app().login.form.self_hosted);
    EXPECT_TRUE(driver.find(kServerUrlField));

    driver.press_key(ImGuiKey_Escape);
    // One more frame is drawn after the key, so the search below looks at a frame without the
    // window.
    driver.frame();
    EXPECT_FALSE(driver.app().login_prompt_pending);
    EXPECT_FALSE(driver.find(kContinueOfflineText));
}

TEST(LoginWindowFrames, ManagedEnvironmentShowsItsBoxInsteadOfTheForm) {
    morvel::testing::TempFolder folder;
    {
        // Identity overrides without a service address: the notice, no sign-in.
        FrameDriver driver(
            creation_in(folder.path(), {{"MORVEL_OIDC_ISSUER", "https://id.example.org"},
                                        {"MORVEL_OIDC_CLIENT_ID", "morvel-native"}}),
            with_login_window());
        start(driver);
        EXPECT_TRUE(login_shows(
            driver, "Managed environment connection settings are active for this launch."));
        EXPECT_FALSE(driver.find(kSignInToConfiguredText));
        EXPECT_FALSE(driver.find(kSelfHostedChoiceText));
        driver.screenshot("login_window_managed");
    }
    // With the overridden service address the box offers the sign-in.
    FrameDriver driver(
        creation_in(folder.path(), {{"MORVEL_COLLABORATION_URL", "https://morvel.example.org"}}),
        with_login_window());
    start(driver);
    // The address is shown in its normalized form, with a closing slash that the variable does not
    // have.
    EXPECT_TRUE(
        login_shows(driver, "Managed environment connection active: https://morvel.example.org/"));
    EXPECT_FALSE(driver.find(kSelfHostedChoiceText));
    ASSERT_TRUE(driver.click(kSignInToConfiguredText));
    // Only the sign-in is sent. The connect button of the form sends address and identity commands
    // as well, but here the environment has already set the connection.
    EXPECT_EQ(driver.app().frame.collaboration_commands, CollaborationCommands{cmd::SignIn{}});
}

TEST(LoginWindowFrames, ServerSaveWaitsForTheRunningSaveAndSkipHoldsAtNextStart) {
    morvel::testing::TempFolder folder;
    std::promise<void> release;
    {
        // Only saves are held, not the load, so start() can still reach the idle state.
        FrameDriver driver(creation_in(folder.path(), {}, release.get_future().share()),
                           with_login_window());
        start(driver);
        ASSERT_TRUE(driver.click(kSkipLoginWindowText));
        ASSERT_TRUE(driver.app().preferences_store.worker);  // the save is held

        choose_self_hosted(driver);
        LoginForm& form = driver.app().login.form;
        form.service_url = "https://morvel.example.org";
        form.issuer = "https://id.example.org";
        form.client_id = "morvel-native";
        // Connecting during the held save is not a failure: the server settings wait in the queue
        // until the worker is free.
        ASSERT_TRUE(driver.click(kConnect));
        EXPECT_FALSE(form.failure.has_value());
        EXPECT_TRUE(driver.app().login.queued_connection_save.has_value());

        release.set_value();
        ASSERT_TRUE(driver.run_until(preferences_idle));
        const ServerConnectionPreferences saved = saved_connection(folder.path());
        // Both changes must be in the file. The later server save has to carry the skip flag along
        // and not write back the state from before the checkbox was ticked.
        EXPECT_TRUE(saved.skip_launch_sign_in);
        EXPECT_EQ(saved.mode, DeploymentMode::SelfHosted);
        EXPECT_EQ(saved.self_hosted_service_url, "https://morvel.example.org");
    }
    FrameDriver next(creation_in(folder.path()), with_login_window());
    // start() cannot be used here because it requires the window to appear, which is just what the
    // saved flag prevents.
    ASSERT_TRUE(next.run_until(preferences_idle));
    next.frames(2);
    EXPECT_FALSE(next.find(kContinueOfflineText));
    EXPECT_FALSE(next.app().login_prompt_pending);
    // Skipping the window does not skip the load: the form is filled from the saved connection all
    // the same.
    EXPECT_EQ(next.app().login.form.service_url, "https://morvel.example.org");
    EXPECT_TRUE(next.app().login.form.self_hosted);
}

using LoginWindowScreens = AtEachScale;

TEST_P(LoginWindowScreens, TrialAndSelfHostedForms) {
    morvel::testing::TempFolder folder;
    FrameDriver driver(creation_in(folder.path()), with_login_window(scaled()));
    start(driver);
    driver.accept_ui_scale(GetParam());  // the loaded preferences brought 100 %
    settle(driver);
    driver.screenshot("login_window_trial");
    choose_self_hosted(driver);
    LoginForm& form = driver.app().login.form;
    // The client ID is left empty on purpose, so that the picture of this form also shows a
    // refusal.
    form.service_url = "https://morvel.example.org";
    form.issuer = "https://id.example.org/realms/lab";
    ASSERT_TRUE(driver.click(kConnect));
    settle(driver);
    ASSERT_TRUE(
        driver.click("How to spin up your own Morvel Server (no source code)##login_server_guide"));
    settle(driver);
    EXPECT_TRUE(
        login_shows(driver, "Enter both your organization's OIDC issuer and public client ID."));
    driver.screenshot("login_window_self_hosted");
}

MORVEL_AT_EACH_SCALE(LoginWindowScreens);

TEST(LoginWindowScreens, PendingSignIn) {
    morvel::testing::TempFolder folder;
    // The program's own login window is not requested, so the labels searched for below belong to
    // the probe.
    FrameDriver driver(creation_in(folder.path()));
    LoginView view;
    view.sign_in_status = SignInStatus{};
    view.sign_in_status->kind = SignInStatus::Kind::InProgress;
    view.preferences_ready = true;
    LoginForm form;
    form.self_hosted = true;
    LoginActions actions;
    const auto probe = [&](AppState&) {
        ImGui::SetNextWindowPos(ImVec2(300, 150));
        ImGui::SetNextWindowContentSize(ImVec2(560, 0));
        ImGui::Begin("##login_probe", nullptr,
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar);
        show_login_window(view, form, actions, 400);
        ImGui::End();
    };
    driver.frames(2);
    // An ImGui window that resizes itself takes its size from the content of the frame before, so
    // the first frame only measures it.
    driver.frame(probe);
    driver.frame(probe);
    EXPECT_TRUE(login_shows(driver, kSignInPendingText));
    driver.screenshot("login_window_pending", probe);
    // The service choice and the footer's close are disabled while the sign-in runs.
    click_drawn(driver, kTrialChoiceText, probe);
    click_drawn(driver, kContinueOfflineText, probe);
    // The form still says self-hosted although the trial choice was clicked, and no action came
    // from the footer.
    EXPECT_TRUE(form.self_hosted);
    EXPECT_TRUE(actions.empty());
    click_drawn(driver, "Cancel sign-in", probe);
    EXPECT_EQ(actions, LoginActions{login_action::CancelSignIn{}});
}

// The status row with "Cancel sign-in" reports the click to its caller, and no click while
// disabled.
TEST(LoginWindowScreens, CancelSignInButtonSaysWhetherItWasClicked) {
    morvel::testing::TempFolder folder;
    FrameDriver driver(creation_in(folder.path()));
    bool disabled = true;
    int clicks = 0;
    // The lambda captures by reference, so setting `disabled` to false later enables the button
    // from the next frame on.
    const auto probe = [&](AppState&) {
        ImGui::SetNextWindowPos(ImVec2(300, 150));
        ImGui::Begin("##login_probe", nullptr,
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar);
        if (show_cancel_sign_in_button(disabled))
            ++clicks;
        ImGui::End();
    };
    driver.frames(2);
    driver.frame(probe);
    driver.frame(probe);
    EXPECT_TRUE(login_shows(driver, kSignInPendingText));
    click_drawn(driver, "Cancel sign-in", probe);
    EXPECT_EQ(clicks, 0);
    disabled = false;
    click_drawn(driver, "Cancel sign-in", probe);
    // Three frames are drawn during the click, yet the count rises by one: the button answers true
    // in a single frame.
    EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace morvel::ui::testing
