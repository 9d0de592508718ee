// SignedInWindow: the whole program in the frame driver, signed in to the collaboration test
// service, with a teammate and the seeding a collaboration screen test needs.
//
//   SignedInWindow window;                           // the shared service, reset for this test
//   const std::string org = window.seed().organization("Lab");
//   window.seed().project(org, "Bench");
//   ASSERT_TRUE(window.sign_in_with_static_token()); // "alice", read within a few frames
//   window.driver().frame([](AppState& a) {
//       a.frame.actions.push_back(session_action::OpenProjects{}); });
//   ASSERT_TRUE(window.run_frames_until(
//       [](const AppState& a) { return !a.collaboration_reads.loaded_projects.empty(); }));
//   EXPECT_TRUE(window.shows("Bench"));
//   window.seed().member(org, window.teammate());    // invited by alice, accepted by bob
//   window.teammate().share_live(...);               // bob through the v1 API
//
// The service and the OpenID provider start once per test program, at the first use, and
// stop when the program's tests end; each SignedInWindow resets the service's state (objects,
// faults, request log, settings) when it is made, so tests of one program do not see each
// other's data. Only one SignedInWindow may live at a time.
//
// Every principal is a login at the shared provider ("alice", the window's by default; "bob",
// the teammate): `sign_in_through_window` signs in there with the scripted browser through the
// program's own controls, and the fixture's actors call the v1 API as the same principals
// with static tokens the service maps to them, so seeding before or after either sign-in acts
// for the same account.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "app/session/scripted_file_dialogs.hpp"
#include "app/shell/app_state.hpp"
#include "collaboration/service_fixture.hpp"
#include "e2e/simulated_device.hpp"
#include "platform/temp_folder.hpp"
#include "ui/collaboration/service_actor.hpp"
#include "ui/frame_driver.hpp"

namespace morvel::testing {

class ScriptedBrowser;

// The window's principal and the teammate's, as provider logins.
inline constexpr char kOperatorLogin[] = "alice";
inline constexpr char kTeammateLogin[] = "bob";

// The test service and OpenID provider of the test program: started at the first call,
// stopped when the program's tests end (a googletest environment).
class SharedCollaboration {
  public:
    static SharedCollaboration& get();

    const CollaborationService& service() const { return *service_; }
    const IdentityProvider& provider() const;
    // (the provider's issuer, `login`)
    ServicePrincipal principal(const std::string& login) const;
    // An actor for `login` with a static token of its own (made once per program).
    const ServiceActor& actor(const std::string& login);
    // The wall time spent starting the provider and the service.
    std::chrono::milliseconds start_time() const { return start_time_; }

    // Stops both (the environment's tear-down).
    static void stop();

  private:
    SharedCollaboration();
    std::unique_ptr<CollaborationService> service_;
    std::map<std::string, std::unique_ptr<ServiceActor>> actors_;
    std::chrono::milliseconds start_time_{};
};

// A principal acting beside the window: its v1 calls (ServiceActor), and on demand an
// application of its own without a window, signed in with its static token and stepped by
// the window's frames (run_frames_until).
class Teammate : public ServiceActor {
  public:
    explicit Teammate(const ServiceActor& actor) : ServiceActor(actor) {}
    ~Teammate();
    Teammate(const Teammate&) = delete;
    Teammate& operator=(const Teammate&) = delete;

    // The teammate's application (started and signed in at the first call).
    AppState& application(const CollaborationService& service);
    bool has_application() const { return app_ != nullptr; }
    // One frame of the teammate's application (update and finish, no screens).
    void frame();

  private:
    std::unique_ptr<AppState> app_;
};

struct SignedInWindowOptions {
    int width = 1200;
    int height = 800;
    std::uint16_t ui_scale_percent = 100;
    // Further variables of the launch environment (managed overrides), besides the home and
    // its XDG folders.
    std::map<std::string, std::string> variables;
};

class SignedInWindow {
  public:
    explicit SignedInWindow(SignedInWindowOptions options = {});
    ~SignedInWindow();
    SignedInWindow(const SignedInWindow&) = delete;
    SignedInWindow& operator=(const SignedInWindow&) = delete;

    // ---- the program ----
    // Starts the program in the temporary home (its first frames run until the start-up
    // preferences answered); the sign-ins start it when it is not running. Starting again
    // after stop() is a new process on the same folders.
    void start();
    void stop();
    bool running() const { return driver_ != nullptr; }
    ui::testing::FrameDriver& driver();
    AppState& app();

    // ---- signing in ----
    // Signs the window in as `login` with a static token (no provider round trip) and runs
    // frames until the account is read (the principal in the read state); false when that
    // did not happen (see run_frames_until).
    bool sign_in_with_static_token(const std::string& login = kOperatorLogin);
    // Signs in as an operator does: start_with_saved_connection, the Account menu's "Sign in",
    // then wait_until_signed_in.
    bool sign_in_through_window(const std::string& login = kOperatorLogin);
    // For a test of another sign-in control: the service and the provider saved as the
    // self-hosted connection (other saved preferences kept), the scripted browser set to sign
    // `login` in, and the program started, not signed in. Needs a program that is not running
    // (the saved connection is read at start).
    void start_with_saved_connection(const std::string& login = kOperatorLogin);
    // After a sign-in control was used: real time (up to 90 s) until the browser's round trip
    // signed the window in, then frames until the account is read.
    bool wait_until_signed_in();
    // The principal the window signs in as (set by the sign-ins; alice before either).
    ServicePrincipal principal() const;

    // ---- the service ----
    const CollaborationService& service() const { return shared_->service(); }
    // Seeding as the window's principal; seed().as(teammate()) as the teammate.
    ServiceSeed seed() const;
    // The window's principal calling the v1 API itself.
    const ServiceActor& operator_actor() const;
    // Bob, beside the window.
    Teammate& teammate() { return *teammate_; }
    // Another principal of the provider, for a third person in a team.
    const ServiceActor& actor(const std::string& login) const { return shared_->actor(login); }

    // ---- frames ----
    // Runs frames until `predicate` holds, each waiting as the program does (until a worker
    // wakes the window or the repaint falls due); false when `limit` of real time passed
    // first. The teammate's application, once started, runs a frame beside each. Frames are
    // not counted: a busy window's frames keep the repaint cadence, so a count of them would
    // stand for a time, which a busy machine may need more of.
    bool run_frames_until(const std::function<bool(const AppState&)>& predicate,
                          std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Presence buttons are greyed while a presence request runs, and a joined session asks the
    // service every second, so a click may land on a greyed button. Clicks `label` in
    // `window_name` whenever the session is quiet, as an operator clicks again, until `taken`
    // holds one frame after a click; false when `limit` passed first or the button is not shown.
    bool click_presence_button_until(std::string_view window_name, std::string_view label,
                                     const std::function<bool(const AppState&)>& taken,
                                     std::chrono::milliseconds limit = std::chrono::seconds(30));
    // The last frame drew `text`.
    bool shows(std::string_view text) const;

    // ---- the world around the program ----
    const std::filesystem::path& home() const { return home_.path(); }
    std::filesystem::path configuration() const;  // $XDG_CONFIG_HOME/Morvel/config
    std::filesystem::path data() const;           // $XDG_DATA_HOME/Morvel/data
    // A pseudo-terminal device that port discovery lists (made at the first call; made before
    // start() it is listed from the first scan).
    SimulatedDevice& device();
    ScriptedFileDialogs& dialogs() { return dialogs_; }
    ScriptedBrowser& browser();

  private:
    ui::AppCreation creation();
    std::string read_preferences() const;  // the saved preferences file's bytes ("" if none)

    SignedInWindowOptions options_;
    SharedCollaboration* shared_;
    TempFolder home_;
    std::unique_ptr<ScriptedBrowser> browser_;
    std::unique_ptr<SimulatedDevice> device_;
    ScriptedFileDialogs dialogs_;
    std::unique_ptr<Teammate> teammate_;
    std::string login_ = kOperatorLogin;
    std::unique_ptr<ui::testing::FrameDriver> driver_;
};

}  // namespace morvel::testing
