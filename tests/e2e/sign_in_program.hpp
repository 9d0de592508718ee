// The whole program for a sign-in journey: the real frames in the frame driver with the login
// window offered at start, in a temporary home, with a scripted browser in place of the
// operator's (it signs in at the shared OpenID provider, declines there, or leaves the sign-in
// waiting), and the callback listener on a free port so that journeys run side by side.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/authentication/sign_in_callback_listener.hpp"
#include "app/preferences/preferences_document.hpp"
#include "app/preferences/preferences_store_files.hpp"
#include "collaboration/service_fixture.hpp"
#include "e2e_program.hpp"
#include "ui/frame_driver.hpp"
#include "platform/temp_folder.hpp"
#include "support/worker.hpp"
#include "ui/collaboration/login_window.hpp"
#include "ui/window/main_panels.hpp"

namespace morvel::testing {

// What the scripted browser does with the next sign-in address it is given (Fail: the opener
// ends with a failure and nothing reaches the provider).
enum class BrowserPlan { SignIn, Decline, Wait, Fail };

// The operator's browser, through the program's browser opener.
class ScriptedBrowser {
  public:
    explicit ScriptedBrowser(std::string login) : state_(std::make_shared<State>()) {
        state_->login = std::move(login);
    }

    void plan(BrowserPlan plan) {
        std::lock_guard lock(state_->mutex);
        state_->plan = plan;
    }
    // The login the next sign-in uses at the provider (another person at the same browser).
    void login(std::string login) {
        std::lock_guard lock(state_->mutex);
        state_->login = std::move(login);
    }
    // The addresses the program asked to open, oldest first.
    std::vector<std::string> opened() const {
        std::lock_guard lock(state_->mutex);
        return state_->opened;
    }

    platform::OpenUrl opener() const {
        return [state = state_](std::string_view url)
                   -> Result<AnswerWorker<platform::OpenUrlAnswer>, platform::OpenUrlError> {
            BrowserPlan plan;
            {
                std::lock_guard lock(state->mutex);
                state->opened.emplace_back(url);
                plan = state->plan;
            }
            auto worker = spawn_answer_worker<platform::OpenUrlAnswer>(
                "test-browser",
                [state, plan, url = std::string(url)](Sender<platform::OpenUrlAnswer> answer) {
                    if (plan == BrowserPlan::Fail) {
                        answer.try_send(err(platform::OpenUrlError::OpenerFailed));
                        return;
                    }
                    if (plan != BrowserPlan::Wait) {
                        std::vector<std::string> options;
                        if (plan == BrowserPlan::Decline)
                            options.push_back("--decline");
                        std::string login;
                        {
                            std::lock_guard lock(state->mutex);
                            login = state->login;
                        }
                        IdentityProvider::shared().run_browser(url, login, options);
                    }
                    answer.try_send(platform::OpenUrlAnswer{});
                });
            if (!worker)
                return err(platform::OpenUrlError::ThreadUnavailable);
            return std::move(worker).value();
        };
    }

  private:
    struct State {
        std::mutex mutex;
        std::string login;
        BrowserPlan plan = BrowserPlan::SignIn;
        std::vector<std::string> opened;
    };
    std::shared_ptr<State> state_;
};

inline bool preferences_idle(const AppState& app) {
    return !app.preferences_store.worker && app.preferences_store.settled &&
           !app.login.queued_connection_save;
}

inline bool signed_in(const AppState& app) {
    return app.identity.status.kind == SignInStatus::Kind::SignedIn &&
           app.collaboration_reads.principal.has_value();
}

// The header's Account menu, opened beside the projects view (where the header stands).
inline bool open_account_menu(ui::testing::FrameDriver& driver) {
    driver.frame([](AppState& a) { a.frame.actions.push_back(session_action::OpenProjects{}); });
    driver.frame();
    if (!driver.click_in(ui::kLeftPanelName, "Account###account_menu_button"))
        return false;
    driver.frames(3);  // the menu takes its height from the frame before
    return true;
}

// The launch environment of a program in `home`, with `variables` (the managed overrides)
// besides its XDG folders.
inline platform::EnvironmentLookup e2e_environment(const std::filesystem::path& home,
                                                   std::map<std::string, std::string> variables) {
    return [home = e2e_environment(home),
            variables = std::move(variables)](const char* name) -> std::optional<std::string> {
        if (auto it = variables.find(name); it != variables.end())
            return it->second;
        return home(name);
    };
}

// The program's start in `home` with the scripted `browser` as its browser opener.
inline ui::AppCreation browser_creation(const std::filesystem::path& home,
                                        const platform::EnvironmentLookup& environment,
                                        const ScriptedBrowser& browser,
                                        std::optional<std::filesystem::path> dev = std::nullopt) {
    ui::AppCreation creation;
    creation.startup = e2e_startup(home, std::move(dev));
    creation.startup.environment = environment;
    creation.startup.capture.environment = environment;
    creation.startup.collaboration.open_url = browser.opener();
    return creation;
}

class SignInProgram {
  public:
    // `variables`: the launch environment's further variables (the managed overrides).
    explicit SignInProgram(std::map<std::string, std::string> variables = {})
        : variables_(std::move(variables)) {}

    // Starts the program and runs frames until the start-up preferences have answered. The
    // sign-in's callback listener gets `loopback_port`, or a free port; new identity settings
    // keep it.
    void start(std::optional<std::uint16_t> loopback_port = std::nullopt) {
        ui::testing::FrameDriverOptions options;
        options.login_window = true;
        driver_ = std::make_unique<ui::testing::FrameDriver>(creation(), options);
        app().identity.loopback_port =
            loopback_port ? *loopback_port : morvel::testing::free_callback_port();
        driver_->frame();
        ASSERT_TRUE(driver_->run_until(preferences_idle));
        driver_->frames(4);  // the login window's card takes its size from the frames before
    }
    void stop() { driver_.reset(); }

    ui::testing::FrameDriver& driver() { return *driver_; }
    AppState& app() { return driver_->app(); }
    ScriptedBrowser& browser() { return browser_; }

    bool shows(std::string_view text) const {
        return driver_->text().find(text) != std::string::npos;
    }
    bool login_window_shown() const {
        return driver_->find(ui::kContinueOfflineText).has_value();
    }

    // Frames until the account is signed in and read.
    bool signs_in(std::chrono::seconds limit = std::chrono::seconds(90)) {
        return driver_->run_until(signed_in, limit);
    }

    bool open_account_menu() { return morvel::testing::open_account_menu(*driver_); }
    void close_menu() {
        driver_->press_key(ImGuiKey_Escape);
        driver_->frame();
    }

    // The operator signs in from the Account menu.
    bool sign_in_from_account_menu() {
        if (!open_account_menu() || !driver_->click("Sign in"))
            return false;
        return signs_in();
    }

    // The Profile & account window on its connection page, as "Connection settings" opens it.
    void open_connection_page() {
        driver_->frame([](AppState& a) {
            a.frame.collaboration_commands.push_back(collaboration_command::OpenConnectionSettings{});
        });
        // The cards take their height from the frames before, and a card nested in another
        // is measured once its parent has grown to show it.
        driver_->frames(6);
    }

    // The connection page: a new service address typed, reviewed and applied.
    bool apply_service_address(const std::string& address) {
        if (!driver_->click("Edit connection"))
            return false;
        driver_->frames(2);  // the card takes the editor's height in the frame after
        if (!driver_->click("##connection_service_origin"))
            return false;
        driver_->press_key(ImGuiKey_A, true);
        driver_->type_text(address);
        if (!driver_->click("Review connection change\u2026"))
            return false;
        driver_->frames(2);
        if (!driver_->click("Apply configuration change"))
            return false;
        driver_->frames(2);
        return true;
    }

    // The login window's self-hosted form: the three texts typed, then "Connect & Sign In".
    void type_into(const char* field, std::string_view text) {
        ASSERT_TRUE(driver_->click(field));
        driver_->press_key(ImGuiKey_A, true);
        driver_->type_text(text);
    }

    std::filesystem::path preferences_file() const {
        return preferences_file_path(platform::find_user_folders(environment())->configuration);
    }
    void write_preferences(const ServerConnectionPreferences& connection) const {
        PreferencesDocument document;
        document.preferences.server_connection = connection;
        std::filesystem::create_directories(preferences_file().parent_path());
        std::ofstream(preferences_file(), std::ios::binary)
            << write_preferences_document(document).value();
    }
    std::string preferences_bytes() const {
        std::ifstream in(preferences_file(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::optional<ServerConnectionPreferences> saved_connection() const {
        auto parsed = parse_preferences_document(preferences_bytes());
        if (!parsed)
            return std::nullopt;
        return parsed->preferences.server_connection;
    }
    const std::filesystem::path& home() const { return home_.path(); }

  private:
    platform::EnvironmentLookup environment() const {
        return e2e_environment(home_.path(), variables_);
    }

    ui::AppCreation creation() const {
        return browser_creation(home_.path(), environment(), browser_);
    }

    std::map<std::string, std::string> variables_;
    TempFolder home_;
    ScriptedBrowser browser_{"alice"};
    std::unique_ptr<ui::testing::FrameDriver> driver_;
};

// A self-hosted connection to `service` at the shared provider, as the login window saves it.
inline ServerConnectionPreferences saved_self_hosted(const CollaborationService& service,
                                                     bool skip_launch_sign_in) {
    ServerConnectionPreferences connection;
    connection.mode = DeploymentMode::SelfHosted;
    connection.self_hosted_service_url = service.address();
    connection.self_hosted_oidc_issuer = IdentityProvider::shared().issuer();
    connection.self_hosted_oidc_client_id = IdentityProvider::shared().public_client_id();
    connection.skip_launch_sign_in = skip_launch_sign_in;
    return connection;
}

inline ServiceOptions provider_tokens() {
    ServiceOptions options;
    options.accept_provider_tokens = true;
    return options;
}

}  // namespace morvel::testing
