/*
 * Runs the program frame by frame against one collaboration service that all windows of a test
 * program share, with a second application beside it on demand. Making a window resets that
 * service and prepares the teammate and the browser; start() then creates the folders and the
 * driver, and the sign-ins work through that driver. Waiting means running frames until a
 * predicate over the AppState holds, and run_frames_until steps the teammate as well. Shutdown has
 * a fixed order: the driver goes first, its released workers are joined, the teammate follows, and
 * the temporary home goes last.
 */
#include "ui/collaboration/signed_in_window.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/shell/app_frame.hpp"
#include "app/shell/startup_fixtures.hpp"
#include "e2e/sign_in_program.hpp"
#include "e2e/static_sign_in.hpp"
#include "support/worker.hpp"
#include "ui/collaboration/remote/recording_collaboration.hpp"

namespace morvel::testing {

namespace {

// A static inside the function is made at its first use, so it does not depend on the order in
// which namespace-scope objects of different files are initialised.
std::mutex& shared_mutex() {
    static std::mutex m;
    return m;
}

// How long the end of a program waits for the workers it released.
constexpr std::chrono::seconds kWorkersEndWithin{5};

// Empty before the first get() and again after stop().
std::unique_ptr<SharedCollaboration>& shared_slot() {
    static std::unique_ptr<SharedCollaboration> slot;
    return slot;
}

// Stops the shared service when the program's tests end (the provider has an environment of
// its own in the service fixture).
class SharedCollaborationEnvironment : public ::testing::Environment {
  public:
    // Also runs when no test asked for the service; resetting the empty slot then does nothing.
    void TearDown() override { SharedCollaboration::stop(); }
};

// Initialising this variable registers the environment before the tests run. googletest takes
// ownership of the object, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const shared_environment =
    ::testing::AddGlobalTestEnvironment(new SharedCollaborationEnvironment);

}  // namespace

// ---- SharedCollaboration ------------------------------------------------------------------------

SharedCollaboration& SharedCollaboration::get() {
    // Held while the service starts, so a second caller waits for it and does not start another.
    // The returned reference outlives the lock and is good until stop().
    std::lock_guard lock(shared_mutex());
    auto& slot = shared_slot();
    // Uses new because the constructor is private and std::make_unique could not reach it.
    if (!slot)
        slot.reset(new SharedCollaboration());
    return *slot;
}

void SharedCollaboration::stop() {
    std::lock_guard lock(shared_mutex());
    shared_slot().reset();
}

SharedCollaboration::SharedCollaboration() {
    // Taken before the service is made, since that step starts the provider too and the measured
    // time is to cover both.
    const auto started = std::chrono::steady_clock::now();
    ServiceOptions options;
    options.accept_provider_tokens = true;  // starts the shared provider first
    options.static_principals = {};         // tokens are added per login (actor)
    service_ = std::make_unique<CollaborationService>(options);
    start_time_ = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
}

const IdentityProvider& SharedCollaboration::provider() const {
    return IdentityProvider::shared();
}

ServicePrincipal SharedCollaboration::principal(const std::string& login) const {
    return {provider().issuer(), login};
}

// The first call for a login registers a random token with the service and keeps the actor; later
// calls return the same one. The map holds pointers, so a reference handed out earlier stays valid
// when more logins are added.
const ServiceActor& SharedCollaboration::actor(const std::string& login) {
    auto& slot = actors_[login];
    if (!slot) {
        const std::string token = random_hex(24);
        service_->add_token(token, principal(login));
        slot = std::make_unique<ServiceActor>(*service_, principal(login), token);
    }
    return *slot;
}

// ---- Teammate -----------------------------------------------------------------------------------

Teammate::~Teammate() = default;

// Only the first call uses `service`: it builds the application and signs it in with the
// teammate's own token. Later calls return that application whatever service is passed.
AppState& Teammate::application(const CollaborationService& service) {
    if (!app_) {
        app_ = app_state_from(startup_without_folders());
        if (!sign_in_with_token(*app_, service.address(), principal(), token()))
            throw std::runtime_error("the teammate's application refused the sign-in");
    }
    return *app_;
}

// Does nothing until application() was called, which lets run_frames_until call it after each
// check without asking.
void Teammate::frame() {
    if (!app_)
        return;
    update_app_frame(*app_, {});
    finish_app_frame(*app_);
}

// ---- SignedInWindow -----------------------------------------------------------------------------

SignedInWindow::SignedInWindow(SignedInWindowOptions options)
    : options_(std::move(options)), shared_(&SharedCollaboration::get()) {
    // Clears what an earlier test left behind. The service is shared, so making a second window
    // while this one lives would wipe the data of this one.
    shared_->service().reset();
    teammate_ = std::make_unique<Teammate>(shared_->actor(kTeammateLogin));
    // Must exist before start(), because creation() dereferences it.
    browser_ = std::make_unique<ScriptedBrowser>(login_);
}

SignedInWindow::~SignedInWindow() {
    // The program's workers end before the home they write into goes away, and before the
    // next test of the process starts.
    stop();
    // The teammate's application can release workers of its own when it goes, after stop() has
    // already waited for the window's. The join below is for those.
    teammate_.reset();
    join_released_workers(kWorkersEndWithin);
}

// Passes the same "dev" folder in which device() places its simulated port, so port discovery
// looks there and not at the machine's real devices.
ui::AppCreation SignedInWindow::creation() {
    return browser_creation(home_.path(), e2e_environment(home_.path(), options_.variables),
                            *browser_, home_.path() / "dev");
}

// A call while the program runs changes nothing, so the sign-ins can call it without checking.
void SignedInWindow::start() {
    if (driver_)
        return;
    std::filesystem::create_directories(home_.path() / "dev");
    std::filesystem::create_directories(home_.path() / "Documents");
    ui::testing::FrameDriverOptions driver_options;
    driver_options.width = options_.width;
    driver_options.height = options_.height;
    driver_options.ui_scale_percent = options_.ui_scale_percent;
    driver_ = std::make_unique<ui::testing::FrameDriver>(creation(), driver_options);
    // The dialogs and the callback port are set before the first frame, so no frame runs without
    // them.
    driver_->app().file_dialogs = &dialogs_;
    driver_->app().identity.loopback_port = free_callback_port();
    driver_->frame();
    if (!driver_->run_until(preferences_idle))
        throw std::runtime_error("the program's start-up preferences did not answer");
}

// The home, the browser and the teammate stay, so a later start() finds the files this run saved.
void SignedInWindow::stop() {
    // As the process would end: the program's released workers (its port discovery, the
    // requests it left running) have ended before a program starts again on the same folders.
    driver_.reset();
    join_released_workers(kWorkersEndWithin);
}

// Throws when the program is not running; app() and run_frames_until pass through here and throw
// likewise.
ui::testing::FrameDriver& SignedInWindow::driver() {
    if (!driver_)
        throw std::logic_error("the program has not started");
    return *driver_;
}

AppState& SignedInWindow::app() {
    return driver().app();
}

ServicePrincipal SignedInWindow::principal() const {
    return shared_->principal(login_);
}

// Built at each call from the login set at that moment: as alice before any sign-in, as bob after
// sign_in_with_static_token("bob").
ServiceSeed SignedInWindow::seed() const {
    return ServiceSeed(service(), operator_actor());
}

const ServiceActor& SignedInWindow::operator_actor() const {
    return shared_->actor(login_);
}

// The login is set before anything can fail, so principal() and seed() follow it even when this
// returns false.
bool SignedInWindow::sign_in_with_static_token(const std::string& login) {
    login_ = login;
    start();
    const ServiceActor& actor = shared_->actor(login);
    if (!sign_in_with_token(app(), service().address(), actor.principal(), actor.token()))
        return false;
    // An accepted token is only the first half; the account is read during the frames that follow.
    return run_frames_until(signed_in);
}

void SignedInWindow::start_with_saved_connection(const std::string& login) {
    if (driver_)
        throw std::logic_error("the saved connection is read at start: stop the program first");
    login_ = login;
    // Replaced while no program runs, because the browser is handed over when the driver is
    // created.
    browser_ = std::make_unique<ScriptedBrowser>(login);
    PreferencesDocument document;
    // When the saved file is missing or cannot be parsed, the document keeps its defaults and only
    // the connection is filled in.
    if (auto saved = parse_preferences_document(read_preferences()); saved)
        document = std::move(saved).value();
    document.preferences.server_connection = saved_self_hosted(service(), true);
    std::filesystem::create_directories(configuration());
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before start() reads it.
    std::ofstream(preferences_file_path(configuration()), std::ios::binary)
        << write_preferences_document(document).value();
    start();
}

bool SignedInWindow::wait_until_signed_in() {
    // The browser's round trip takes real time; the account's read then only frames.
    if (!driver().run_until(
            [](const AppState& a) {
                return a.identity.status.kind == SignInStatus::Kind::SignedIn;
            },
            std::chrono::seconds(90)))
        return false;
    return run_frames_until(signed_in);
}

bool SignedInWindow::sign_in_through_window(const std::string& login) {
    start_with_saved_connection(login);
    // The menu has to be open before its entry can be clicked; if it does not open, the click is
    // not tried.
    if (!open_account_menu(*driver_) || !driver_->click("Sign in"))
        return false;
    return wait_until_signed_in();
}

std::string SignedInWindow::read_preferences() const {
    std::ifstream in(preferences_file_path(configuration()), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool SignedInWindow::run_frames_until(const std::function<bool(const AppState&)>& predicate,
                                      std::chrono::milliseconds limit) {
    // The predicate is checked before the teammate's frame, so the teammate is not stepped further
    // once it holds. The result of run_until is dropped because the state is asked once more
    // below, which also counts a condition met just as the limit passed.
    driver().run_until(
        [&](const AppState& app) {
            if (predicate(app))
                return true;
            teammate_->frame();
            return false;
        },
        limit);
    return predicate(app());
}

bool SignedInWindow::click_presence_button_until(std::string_view window_name,
                                                 std::string_view label,
                                                 const std::function<bool(const AppState&)>& taken,
                                                 std::chrono::milliseconds limit) {
    // One deadline covers all attempts. With a limit of 30 s and 12 s already spent, the next wait
    // for a quiet session gets the remaining 18 s.
    const auto give_up = std::chrono::steady_clock::now() + limit;
    const auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            give_up - std::chrono::steady_clock::now());
    };
    const auto quiet = [](const AppState& a) { return ui::collaboration_facts(a.presence).quiet; };
    // Checked before the first click too, so nothing is clicked when the condition already holds.
    while (!taken(app())) {
        if (left().count() <= 0 || !run_frames_until(quiet, left()))
            return false;
        if (!driver().click_in(window_name, label))
            return false;
        driver().frame();  // the command the click recorded is run
    }
    return true;
}

// False when the program is not running, where driver() would throw.
bool SignedInWindow::shows(std::string_view text) const {
    return driver_ && driver_->text().find(text) != std::string::npos;
}

std::filesystem::path SignedInWindow::configuration() const {
    return platform::find_user_folders(e2e_environment(home_.path()))->configuration;
}

std::filesystem::path SignedInWindow::data() const {
    return platform::find_user_folders(e2e_environment(home_.path()))->local_data;
}

SimulatedDevice& SignedInWindow::device() {
    if (!device_) {
        // Made here as well as in start(), since a device may be wanted before the program first
        // runs; creating an existing folder is no error.
        std::filesystem::create_directories(home_.path() / "dev");
        device_ = std::make_unique<SimulatedDevice>(home_.path() / "dev" / "ttyV0");
    }
    return *device_;
}

ScriptedBrowser& SignedInWindow::browser() {
    return *browser_;
}

}  // namespace morvel::testing
