// Signing in as an operator does, through the program's window, against the test program's
// shared collaboration test service (a second one of a journey's own where it needs two
// addresses) and the shared OpenID provider, with the scripted browser signing in, declining
// or leaving the sign-in waiting.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/collaboration/administration/administration_state.hpp"
#include "app/shell/collaboration/sign_in_step.hpp"
#include "journey_secrets.hpp"
#include "sign_in_program.hpp"
#include "ui/collaboration/account_status.hpp"
#include "ui/collaboration/projects/browser_decisions.hpp"
#include "ui/collaboration/signed_in_window.hpp"

namespace morvel::testing {
namespace {

// The labels the driver finds controls by. In Dear ImGui the part of a label from "##" on is not
// drawn but still counts for the control's id, so the three field names below stand for inputs
// without a visible text of their own.
constexpr char kConnect[] = "Connect & Sign In";
constexpr char kServerUrlField[] = "##login_self_hosted_service_url";
constexpr char kIssuerField[] = "##login_self_hosted_oidc_issuer";
constexpr char kClientIdField[] = "##login_self_hosted_oidc_client_id";
constexpr char kSignInRequiredText[] = "Sign in to the configured collaboration service.";

// One provider serves the whole test program, so the issuer and client id read here are the same
// values that the saved connections and the typed forms are checked against.
const IdentityProvider& provider() {
    return IdentityProvider::shared();
}

// The test program's shared service, its objects, faults and request log reset for this test.
const CollaborationService& fresh_service() {
    // The service outlives a single test. Without the reset, a fault queued by an earlier test
    // could still answer this one, and its logged requests would spoil the checks that a service
    // was or was not reached.
    const CollaborationService& service = SharedCollaboration::get().service();
    service.reset();
    return service;
}

// Opens the account menu and looks for the four texts of a signed-in account. The menu stays open
// afterwards, so the caller can take its screenshot. A menu that does not open gives false without
// any text being checked.
bool account_menu_shows_signed_in(SignInProgram& program, const std::string& subject) {
    if (!program.open_account_menu())
        return false;
    bool all = true;
    for (const std::string& text : {std::string("Signed in"), subject, subject + "@example.test",
                                   std::string("Organization Server")}) {
        // EXPECT rather than ASSERT: a missing text is recorded and the loop goes on, so one
        // failed run names all the texts that are absent. ASSERT would not compile here either, as
        // the function returns a value.
        const bool shown = program.shows(text);
        EXPECT_TRUE(shown) << text;
        all = all && shown;
    }
    return all;
}

// The targets in the order of the log, repeated requests included. An entry without a "target"
// makes `at` throw, which fails the test instead of passing over the request.
std::vector<std::string> request_targets(const CollaborationService& service) {
    std::vector<std::string> targets;
    for (const auto& entry : service.request_log())
        targets.push_back(entry.at("target").get<std::string>());
    return targets;
}

// Compares the whole target, so "/v1/me" is not found by a request for "/v1/me/live-invitations".
bool reached(const CollaborationService& service, const std::string& target) {
    const auto targets = request_targets(service);
    return std::find(targets.begin(), targets.end(), target) != targets.end();
}

// No sign-in worker, browser opener or collaboration read of the program still runs.
bool no_worker_left(const AppState& app) {
    // Three separate pieces of state have to be clear. Tests wait on this before their last
    // checks, so that a worker finishing late cannot change what they have just looked at.
    return !app.identity.pending && app.browser_openers.empty() &&
           !app.collaboration_reads.pending_read;
}

// How often `needle` stands in `text`.
std::size_t occurrences(std::string_view text, std::string_view needle) {
    // Counts without overlap, because the search goes on behind the match it found: "aa" in "aaaa"
    // is found at 0 and at 2, which makes 2. The needle must not be empty, as its length is what
    // moves the search forward.
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos;
         at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

// A program started with a saved self-hosted connection to `service`, the login window
// offered or skipped.
void start_saved(SignInProgram& program, const CollaborationService& service, bool skip) {
    // The preferences have to be on disk before the program starts, since the start is what puts
    // the saved connection in force. With `skip` true the login window stays away and the test
    // signs in from the account menu.
    program.write_preferences(saved_self_hosted(service, skip));
    program.start();
}

// The login window's form as the saved connection filled it; "Connect & Sign In" starts the
// sign-in with the browser's `plan`, and the window shows `text` once the attempt ended.
void failed_connect_shows(SignInProgram& program, BrowserPlan plan, const std::string& text) {
    // Expects a program that has been started and shows its login window. The helper covers one
    // failed attempt from the click to the end of its workers and leaves the window open, so a
    // caller can click the same button again for a retry.
    ASSERT_TRUE(program.login_window_shown());
    const std::string saved = program.preferences_bytes();
    // The plan is set before the click, because the browser may be asked to open the address as
    // soon as the sign-in has started.
    program.browser().plan(plan);
    ASSERT_TRUE(program.driver().click(kConnect));
    // Waits on the state, not on the text, so a wrong or missing message shows up as a failed text
    // check below and not as a timeout.
    ASSERT_TRUE(program.driver().run_until(
        [](const AppState& app) { return app.identity.status.kind == SignInStatus::Kind::Failed; },
        std::chrono::seconds(60)));
    program.driver().frames(3);
    // Exactly one: zero means the failure was not said, two that the window says the same failure
    // in two places.
    EXPECT_EQ(occurrences(program.driver().text(), text), 1u) << program.driver().text();
    EXPECT_TRUE(program.login_window_shown());
    // The workers end before the preferences are compared, so the comparison also covers whatever
    // they did on their way out.
    EXPECT_TRUE(program.driver().run_until(no_worker_left, std::chrono::seconds(30)));
    EXPECT_EQ(program.preferences_bytes(), saved);  // nothing the operator did not confirm
}

// The path of a new operator with no saved preferences: the login window is offered, the
// self-hosted form is filled in by hand, and the connection is read back from the preferences
// after the sign-in has succeeded.
TEST(SignInJourney, FirstStartConnectsAnOrganizationServerFromTheLoginWindow) {
    const CollaborationService& service = fresh_service();
    SignInProgram program;
    program.start();
    ASSERT_TRUE(program.login_window_shown());
    ASSERT_TRUE(program.driver().click(ui::kSelfHostedChoiceText));
    // The window is drawn frame by frame, so the form belonging to the choice needs some frames
    // before its fields can be typed into.
    program.driver().frames(4);
    // The three values are typed with blanks around them on purpose. The checks at the end compare
    // the saved ones with the bare address, issuer and client id, so they hold only if the blanks
    // were cut off.
    program.type_into(kServerUrlField, "  " + service.address() + " ");
    program.type_into(kIssuerField, " " + provider().issuer() + "  ");
    program.type_into(kClientIdField, " " + provider().public_client_id() + " ");
    program.driver().frames(2);
    program.driver().screenshot("readme_login_window");

    ASSERT_TRUE(program.driver().click(kConnect));
    ASSERT_TRUE(program.signs_in()) << program.driver().text();
    program.driver().frames(2);
    EXPECT_FALSE(program.login_window_shown());
    EXPECT_FALSE(program.app().login_prompt_pending);
    // One sign-in opens the browser one time; a second opening would mean that the click started
    // two attempts.
    EXPECT_EQ(program.browser().opened().size(), 1u);

    EXPECT_TRUE(account_menu_shows_signed_in(program, "alice"));
    program.driver().screenshot("readme_account_menu");

    // The preferences are written apart from the click, so the test lets that work settle before
    // it reads the connection back.
    ASSERT_TRUE(program.driver().run_until(preferences_idle));
    const auto saved = program.saved_connection();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->mode, DeploymentMode::SelfHosted);
    EXPECT_EQ(saved->self_hosted_service_url, service.address());
    EXPECT_EQ(saved->self_hosted_oidc_issuer, provider().issuer());
    EXPECT_EQ(saved->self_hosted_oidc_client_id, provider().public_client_id());
}

// The saved connection has to be in force from the start, without the login window and before any
// sign-in; the sign-in then takes its address and identity settings from it.
TEST(SignInJourney, SecondStartSkipsTheWindowAndSignsInFromTheAccountMenu) {
    const CollaborationService& service = fresh_service();
    SignInProgram program;
    start_saved(program, service, true);
    EXPECT_FALSE(program.login_window_shown());
    // Asserted before it is dereferenced: an absent address ends the test here and not in
    // undefined behaviour on the next line.
    ASSERT_TRUE(program.app().collaboration_reads.service_address);
    EXPECT_EQ(program.app().collaboration_reads.service_address->text, service.address());
    ASSERT_TRUE(program.app().identity.settings);
    EXPECT_EQ(program.app().identity.settings->issuer, provider().issuer());

    ASSERT_TRUE(program.sign_in_from_account_menu());
    EXPECT_FALSE(program.login_window_shown());
    program.open_connection_page();
    // A copy, so the frames that follow can change the program's state without changing what the
    // texts are compared with.
    const Principal principal = *program.app().collaboration_reads.principal;
    EXPECT_EQ(principal.subject, "alice");
    EXPECT_EQ(principal.issuer, provider().issuer());
    EXPECT_TRUE(program.shows("Verified account"));
    // Here the label has a drawn part, "Account details", and a hidden one behind "##". The driver
    // is given the full label, as both parts go into the id.
    ASSERT_TRUE(program.driver().click("Account details##account_status_details"));
    program.driver().frame();
    // The principal id comes from the signed-in state and not from a literal, so the test does not
    // depend on which id the service handed out.
    EXPECT_TRUE(program.shows("Principal: " + principal.principal_id)) << program.driver().text();
    EXPECT_TRUE(program.shows("Issuer: " + provider().issuer()));
}

// Changing the service address while signed in ends the session: the credential was obtained for
// the first service and must not go on to the second. A new sign-in is then needed, and it has to
// talk to the new address alone.
TEST(SignInJourney, NewServiceAddressSignsOutAndTheNextSignInReachesIt) {
    const CollaborationService& first = fresh_service();
    // Declared before the program and so destroyed after it: the service is still there while the
    // program shuts down its connections.
    CollaborationService second(provider_tokens());
    SignInProgram program;
    start_saved(program, first, true);
    ASSERT_TRUE(program.sign_in_from_account_menu());
    program.close_menu();

    program.open_connection_page();
    ASSERT_TRUE(program.apply_service_address(second.address()));
    // The sign-out is checked in three places: the credential is gone, the status is no longer
    // SignedIn, and the page says so to the operator.
    EXPECT_FALSE(program.app().collaboration_reads.sign_in_credential);
    EXPECT_NE(program.app().identity.status.kind, SignInStatus::Kind::SignedIn);
    ASSERT_TRUE(program.app().collaboration_reads.service_address);
    EXPECT_EQ(program.app().collaboration_reads.service_address->text, second.address());
    EXPECT_TRUE(program.shows("Not signed in"));
    ASSERT_TRUE(program.driver().run_until(preferences_idle));
    EXPECT_EQ(program.saved_connection()->self_hosted_service_url, second.address());

    // Both logs are emptied after the address change. The first sign-in has left requests in the
    // log of the first service, and with those still there the last check, that it received
    // nothing, could not hold.
    second.clear_request_log();
    first.clear_request_log();
    ASSERT_TRUE(program.sign_in_from_account_menu());
    EXPECT_TRUE(reached(second, "/v1/me"));
    EXPECT_TRUE(request_targets(first).empty());
}

// The saved connection is in force with a client id the provider does not know. The login
// window connects to another service with the right one: the new address, the new identity
// and the sign-in are queued in one frame, and the sign-in reaches the new service.
TEST(SignInJourney, AddressAndIdentityChangedTogetherSignInInTheSameFrame) {
    // The window is offered this time (`false`), because the change has to go through its form.
    // The first service is in force but is not signed in to, so its log needs no clearing before
    // the last check.
    const CollaborationService& first = fresh_service();
    CollaborationService second(provider_tokens());
    SignInProgram program;
    ServerConnectionPreferences saved = saved_self_hosted(first, false);
    saved.self_hosted_oidc_client_id = "retired-client";
    program.write_preferences(saved);
    program.start();
    ASSERT_TRUE(program.login_window_shown());
    ASSERT_TRUE(program.app().identity.settings);
    // Proves the starting point: the wrong client id really is in force. A sign-in that still used
    // these settings would be turned away by the provider, and the wait for the sign-in below
    // would fail.
    EXPECT_EQ(program.app().identity.settings->client_id, "retired-client");

    // The form already holds the saved values, so the typed ones have to replace them and not be
    // added to them; the exact comparisons below would show the difference. The issuer is left as
    // it was saved.
    program.type_into(kServerUrlField, second.address());
    program.type_into(kClientIdField, provider().public_client_id());
    program.driver().frames(2);
    ASSERT_TRUE(program.driver().click(kConnect));
    ASSERT_TRUE(program.signs_in()) << program.driver().text();
    EXPECT_EQ(program.app().identity.settings->client_id, provider().public_client_id());
    EXPECT_EQ(program.app().collaboration_reads.service_address->text, second.address());
    EXPECT_TRUE(reached(second, "/v1/me"));
    // Empty, not just without "/v1/me": a single request sent to the old address before the change
    // took hold would fail this.
    EXPECT_TRUE(request_targets(first).empty());
}

// The provider accepts the sign-in but the service answers 401 to the request for the account. The
// program must then treat the operator as signed out, although it had just received a credential.
TEST(SignInJourney, RefusedAccountEndsTheSessionWithItsMessage) {
    const CollaborationService& service = fresh_service();
    // Queued before the program starts, so the fault is in place for the first "/v1/me" of the
    // sign-in.
    service.add_fault({{"kind", "reply"}, {"status", 401}, {"path", "/v1/me"}});
    SignInProgram program;
    start_saved(program, service, true);
    ASSERT_TRUE(program.open_account_menu());
    ASSERT_TRUE(program.driver().click("Sign in"));
    // Waits for the account message, since the refusal comes from the service after the provider
    // has done its part. The limit has to cover the whole sign-in and the refused request.
    ASSERT_TRUE(program.driver().run_until(
        [](const AppState& app) { return app.collaboration_view.account_message.has_value(); },
        std::chrono::seconds(90)));
    program.driver().frames(2);
    EXPECT_TRUE(reached(service, "/v1/me"));
    // The session is also held by the publish and the download state. All three have to be
    // cleared, or one of them could go on sending a refused credential.
    EXPECT_FALSE(program.app().collaboration_reads.sign_in_credential);
    EXPECT_FALSE(program.app().publish_request.session);
    EXPECT_FALSE(program.app().download_request.credentials);

    ASSERT_TRUE(program.open_account_menu());
    EXPECT_TRUE(program.shows("Not signed in"));
    program.close_menu();
    program.open_connection_page();
    EXPECT_TRUE(program.shows(kSignInRequiredText)) << program.driver().text();
    EXPECT_TRUE(program.driver().run_until(no_worker_left));
}

// The connection comes from environment variables, not from the preferences. The login window then
// offers a sign-in to that connection without the self-hosted choice, and a changed address holds
// in the running program but is not written to the preferences.
TEST(SignInJourney, ManagedEnvironmentSignsInAndKeepsPreferencesUntouched) {
    const CollaborationService& service = fresh_service();
    CollaborationService second(provider_tokens());
    SignInProgram program({{"MORVEL_COLLABORATION_URL", service.address()},
                           {"MORVEL_OIDC_ISSUER", provider().issuer()},
                           {"MORVEL_OIDC_CLIENT_ID", provider().public_client_id()}});
    program.start();
    ASSERT_TRUE(program.login_window_shown());
    EXPECT_TRUE(program.shows("Managed environment connection active: " + service.address()));
    EXPECT_FALSE(program.driver().find(ui::kSelfHostedChoiceText));
    ASSERT_TRUE(program.driver().click(ui::kSignInToConfiguredText));
    ASSERT_TRUE(program.signs_in());
    program.driver().frames(2);
    EXPECT_FALSE(program.login_window_shown());
    // Taken after the sign-in, so the comparison further down is about the address change alone.
    const std::string saved = program.preferences_bytes();

    program.open_connection_page();
    ASSERT_TRUE(program.apply_service_address(second.address()));
    ASSERT_TRUE(program.app().collaboration_reads.service_address);
    EXPECT_EQ(program.app().collaboration_reads.service_address->text, second.address());
    // Some frames, then the wait for idle: a save set off by the new address gets the chance to
    // run and finish before the bytes are compared. Without this the check could pass simply by
    // coming too early.
    program.driver().frames(5);
    ASSERT_TRUE(program.driver().run_until(preferences_idle));
    EXPECT_EQ(program.preferences_bytes(), saved);

    ASSERT_TRUE(program.open_account_menu());
    ASSERT_TRUE(program.driver().click("Server & Sign-In\u2026"));
    program.driver().frames(4);
    ASSERT_TRUE(program.login_window_shown());
    // The reopened window names the second address: it shows the connection in force and not the
    // value the variable had at the start. The self-hosted form stays out of reach here as well.
    EXPECT_TRUE(program.shows("Managed environment connection active: " + second.address()));
    EXPECT_FALSE(program.driver().find(ui::kSelfHostedChoiceText));
    EXPECT_FALSE(program.driver().find(kServerUrlField));
}

// Cancelling is the operator's own wish, so it must go back to Idle and leave neither a failure
// nor a notice. The window and its form stay as they are for another attempt.
TEST(SignInJourney, CancelledSignInLeavesNoFailureAndTheNextOneSucceeds) {
    const CollaborationService& service = fresh_service();
    SignInProgram program;
    start_saved(program, service, false);
    ASSERT_TRUE(program.login_window_shown());
    const std::string saved = program.preferences_bytes();
    program.browser().plan(BrowserPlan::Wait);
    ASSERT_TRUE(program.driver().click(kConnect));
    // Waits until the browser has been opened, so the cancel meets a sign-in that is under way and
    // waiting for its answer, not one that has yet to begin.
    ASSERT_TRUE(program.driver().run_until(
        [&program](const AppState&) { return !program.browser().opened().empty(); },
        std::chrono::seconds(60)));
    program.driver().frames(3);
    EXPECT_TRUE(program.shows(ui::kSignInPendingText));

    ASSERT_TRUE(program.driver().click(ui::kCancelSignInText));
    program.driver().frames(3);
    EXPECT_FALSE(program.shows(ui::kSignInPendingText));
    EXPECT_EQ(program.app().identity.status.kind, SignInStatus::Kind::Idle);
    EXPECT_FALSE(program.app().login.form.failure);
    EXPECT_FALSE(program.app().collaboration_view.sign_in_notice);
    // The same state is checked a second time after the workers have ended. A cancelled worker can
    // still report its result after the click, and that late result must not turn Idle into a
    // failure.
    ASSERT_TRUE(program.driver().run_until(no_worker_left, std::chrono::seconds(30)));
    program.driver().frames(3);
    EXPECT_EQ(program.app().identity.status.kind, SignInStatus::Kind::Idle);
    EXPECT_FALSE(program.app().login.form.failure);
    EXPECT_EQ(program.preferences_bytes(), saved);

    // The browser would go on waiting under its former plan, so it gets a new one before the retry
    // from the same, still open window.
    program.browser().plan(BrowserPlan::SignIn);
    ASSERT_TRUE(program.driver().click(kConnect));
    ASSERT_TRUE(program.signs_in());
    program.driver().frames(2);
    EXPECT_FALSE(program.login_window_shown());
}

// The sign-in needs its callback port before it sends the operator to the browser. With the port
// taken it has to fail at once, or the operator would complete a sign-in whose answer cannot come
// back.
TEST(SignInJourney, CallbackPortHeldByAnotherSocketFailsBeforeTheBrowser) {
    const CollaborationService& service = fresh_service();
    // Port 0 lets the system choose a free port, so tests running side by side do not collide. The
    // holder keeps that port until the end of the test.
    auto holder = open_sign_in_callback_listener(0);
    ASSERT_TRUE(holder.ok());
    SignInProgram program;
    // The steps of start_saved are written out, as this start also hands the program the port that
    // is already held.
    program.write_preferences(saved_self_hosted(service, false));
    program.start(holder->port());
    failed_connect_shows(
        program, BrowserPlan::SignIn,
        "The local sign-in callback port is unavailable. Close another sign-in and retry.");
    // The plan was to sign in, yet no address was opened: the attempt ended at the port.
    EXPECT_TRUE(program.browser().opened().empty());
}

// The counterpart to the held port: here the browser is opened once, the provider's refusal comes
// back through the callback, and the window shows the text for a declined sign-in.
TEST(SignInJourney, DeclinedConsentShowsItsText) {
    const CollaborationService& service = fresh_service();
    SignInProgram program;
    start_saved(program, service, false);
    failed_connect_shows(program, BrowserPlan::Decline,
                         "The identity provider declined sign-in. Start again when ready.");
    EXPECT_EQ(program.browser().opened().size(), 1u);
}

// Closing the window with a session open has to end the workers, drop the credential and leave the
// token in no file under the program's home folder.
TEST(SignInJourney, ClosingWhileSignedInExitsCleanlyAndStoresNoToken) {
    const CollaborationService& service = fresh_service();
    SignInProgram program;
    start_saved(program, service, true);
    ASSERT_TRUE(program.sign_in_from_account_menu());
    program.close_menu();
    // A copy taken while still signed in: the credential is gone after the close, and the search
    // at the end needs the text of its token.
    const std::string token = program.app().collaboration_reads.sign_in_credential->token();

    program.driver().close_window();
    ASSERT_TRUE(program.driver().run_until_closed(std::chrono::seconds(30)));
    EXPECT_TRUE(no_worker_left(program.app()));
    EXPECT_FALSE(program.app().collaboration_reads.sign_in_credential);
    // The program is stopped before its files are searched, so what it writes while stopping is
    // searched too.
    program.stop();
    EXPECT_TRUE(files_holding_text(program.home(), token).empty());
}

// The recording row of `title` among the loaded recordings, as the browser labels it.
std::optional<std::string> recording_row(const AppState& app, const std::string& title) {
    // The first recording with that title wins, so a test has to use titles that differ. The label
    // is made by the browser's own functions and so matches the drawn row, summary included;
    // without a match the result is nullopt.
    for (const Recording& r : app.collaboration_reads.loaded_recordings)
        if (r.title == title)
            return ui::recording_row_label(r, ui::recording_summary_line(r));
    return std::nullopt;
}

// Looks at the loaded state, not at the screen. A test that wants to click the project has to run
// a frame or two after this turns true.
bool project_listed(const AppState& app, const std::string& name) {
    const auto& projects = app.collaboration_reads.loaded_projects;
    return std::any_of(projects.begin(), projects.end(),
                       [&](const Project& p) { return p.name == name; });
}

// Sign in from the projects view through the browser road, open a recording of the account,
// sign out and sign the teammate in in the same window: the browser starts over on his
// projects and nothing of the first account stays open.
TEST(SignInJourney, FromTheProjectsViewThenTheTeammateInTheSameWindow) {
    // Two accounts share one service, each with a project of its own: "Bench" for the operator and
    // "Probe" for the teammate. Whichever of the two names turns up tells whose data the browser
    // holds.
    SignedInWindow window;
    const ServiceSeed alice = window.seed();
    const std::string lab = alice.organization("Lab");
    // Two lines of text, which is why the opened recording is awaited with two rows.
    alice.recording(alice.project(lab, "Bench"), "Overnight", "boot\nready\n");
    const ServiceSeed bob = window.seed().as(window.teammate());
    bob.project(bob.organization("Field team"), "Probe");
    SecretWatch secrets;

    window.start_with_saved_connection(kOperatorLogin);
    ui::testing::FrameDriver& driver = window.driver();
    AppState& app = window.app();
    ASSERT_TRUE(driver.click_in(ui::kLeftPanelName, "Projects"));
    driver.frames(2);
    EXPECT_TRUE(window.shows("Sign in to view shared projects")) << driver.text();
    ASSERT_TRUE(driver.click("Sign in"));
    ASSERT_TRUE(window.wait_until_signed_in());
    EXPECT_EQ(window.browser().opened().size(), 1u);
    // The list is read after the sign-in, so the test waits for the project and then draws, before
    // it looks for the row on the screen.
    ASSERT_TRUE(
        window.run_frames_until([](const AppState& a) { return project_listed(a, "Bench"); }));
    driver.frames(2);
    EXPECT_TRUE(driver.find("Open project Bench"));
    EXPECT_FALSE(driver.find("Open project Probe"));
    // The token is handed over now because the sign-out removes the credential; the files are
    // searched for it at the very end.
    secrets.watch(app.collaboration_reads.sign_in_credential->token());

    // A recording of hers, opened read-only from the project's list.
    ASSERT_TRUE(driver.click("Open project Bench"));
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return recording_row(a, "Overnight").has_value(); }));
    driver.frame();
    ASSERT_TRUE(driver.click(*recording_row(app, "Overnight")));
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return a.collaboration_reads.open_remote_view &&
               a.collaboration_reads.open_remote_view->snapshot.rows.size() == 2;
    }));
    EXPECT_TRUE(app.remote_view_tab);

    // Signed out from the Account menu, then Bob at the same browser.
    ASSERT_TRUE(open_account_menu(driver));
    ASSERT_TRUE(driver.click("Sign out"));
    driver.frames(2);
    // Signing out must clear more than the credential: the open recording, its tab and the list of
    // projects belong to the account that has left.
    EXPECT_FALSE(app.collaboration_reads.sign_in_credential);
    EXPECT_FALSE(app.collaboration_reads.open_remote_view);
    EXPECT_FALSE(app.remote_view_tab);
    EXPECT_TRUE(app.collaboration_reads.loaded_projects.empty());
    EXPECT_TRUE(window.shows("Sign in to view shared projects")) << driver.text();

    // The login is changed before the click, as the scripted browser uses the one it holds when
    // the address is opened.
    window.browser().login(kTeammateLogin);
    ASSERT_TRUE(driver.click("Sign in"));
    ASSERT_TRUE(window.wait_until_signed_in());
    EXPECT_EQ(app.collaboration_reads.principal->principal_id, window.teammate().principal_id());
    ASSERT_TRUE(
        window.run_frames_until([](const AppState& a) { return project_listed(a, "Probe"); }));
    driver.frames(2);
    EXPECT_TRUE(driver.find("Open project Probe")) << driver.text();
    // Nothing of the first account may come back with the second sign-in: neither its project, its
    // recording, its selection nor its tab.
    EXPECT_FALSE(project_listed(app, "Bench"));
    EXPECT_FALSE(window.shows("Overnight"));
    EXPECT_FALSE(app.collaboration_reads.selected_project);
    EXPECT_TRUE(app.collaboration_reads.loaded_recordings.empty());
    EXPECT_FALSE(app.remote_view_tab);
    // The browser's view is keyed by the principal, so the key has to name the teammate now; the
    // former one would tie the view to the wrong account.
    ASSERT_TRUE(app.collaboration_view.browser_view_key);
    EXPECT_EQ(app.collaboration_view.browser_view_key->principal_id,
              window.teammate().principal_id());
    secrets.watch(app.collaboration_reads.sign_in_credential->token());

    // The files are searched after the window is closed and the program stopped, for the tokens of
    // both accounts.
    driver.close_window();
    ASSERT_TRUE(driver.run_until_closed(std::chrono::seconds(30)));
    window.stop();
    secrets.expect_none_in(window.home());
}

constexpr char kBrowserFailed[] = "The browser could not open the address.";
constexpr char kCallbackPortText[] =
    "The local sign-in callback port is unavailable. Close another sign-in and retry.";
constexpr char kTimedOutText[] = "The collaboration service request timed out.";

// The message is optional, and an empty optional compares unequal to any text, so "no message"
// gives false without a check of its own.
bool account_message_is(const AppState& app, std::string_view text) {
    return app.collaboration_view.account_message == text;
}

// The projects view, signed in: the account's list is read and drawn.
void open_projects_once_listed(ui::testing::FrameDriver& driver, const std::string& project) {
    // Opens the view by queuing its action and not by a click, so it works from whatever view the
    // test has reached. The ASSERTs end just this helper, which is why its callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    driver.frame([](AppState& a) { a.frame.actions.push_back(session_action::OpenProjects{}); });
    ASSERT_TRUE(
        driver.run_until([&project](const AppState& a) { return project_listed(a, project); }));
    driver.frames(2);
    ASSERT_TRUE(driver.find("Open project " + project)) << driver.text();
}

// A browser that cannot open the sign-in address is said where the sign-in was started, the
// login window and the Account card, and is gone once the operator cancels that sign-in or a
// later one succeeds.
TEST(SignInJourney, BrowserThatCannotOpenIsSaidWhereTheSignInStartedUntilItEnds) {
    SignedInWindow window;
    window.seed().project(window.seed().organization("Lab"), "Bench");
    window.start_with_saved_connection(kOperatorLogin);
    ui::testing::FrameDriver& driver = window.driver();
    AppState& app = window.app();

    // The login window.
    driver.frame([](AppState& a) {
        // KeepSaved opens the window on the saved connection, so the form is complete and the
        // connect button can be clicked without typing.
        a.frame.collaboration_commands.push_back(
            collaboration_command::OpenLoginWindow{collaboration_command::ServerChoice::KeepSaved});
    });
    driver.frames(4);  // the card takes its size from the frames before
    window.browser().plan(BrowserPlan::Fail);
    ASSERT_TRUE(driver.click(kConnect));
    // Failing to open the browser does not end the sign-in. The message appears while the attempt
    // is still pending, so the window is expected to show both the pending text and the failure,
    // along with the cancel button used next.
    ASSERT_TRUE(
        driver.run_until([](const AppState& a) { return account_message_is(a, kBrowserFailed); }));
    driver.frames(2);
    EXPECT_TRUE(window.shows(ui::kSignInPendingText)) << driver.text();
    EXPECT_TRUE(window.shows(kBrowserFailed)) << driver.text();
    driver.screenshot("login_window_browser_failed");
    ASSERT_TRUE(driver.click(ui::kCancelSignInText));
    driver.frames(2);
    // The message belongs to the cancelled attempt and goes with it, from the state as well as
    // from the screen.
    EXPECT_FALSE(app.collaboration_view.account_message);
    EXPECT_FALSE(window.shows(kBrowserFailed)) << driver.text();

    // The next sign-in from the window succeeds: the fresh list comes without the message. The
    // cancelled one has ended first (on a busy machine its worker takes a few frames to go).
    ASSERT_TRUE(driver.run_until([](const AppState& a) { return ui::sign_in_idle(a.identity); }));
    window.browser().plan(BrowserPlan::SignIn);
    ASSERT_TRUE(driver.click(kConnect));
    ASSERT_TRUE(window.wait_until_signed_in());
    ASSERT_NO_FATAL_FAILURE(open_projects_once_listed(driver, "Bench"));
    EXPECT_FALSE(window.shows(kBrowserFailed)) << driver.text();

    // The Account card of the Account & Team view, signed out.
    ASSERT_TRUE(open_account_menu(driver));
    // Signed out again, so that the Account card offers its own sign-in and the same failure can
    // be followed there.
    ASSERT_TRUE(driver.click("Sign out"));
    driver.frames(2);
    ASSERT_TRUE(open_account_menu(driver));
    ASSERT_TRUE(driver.click("Account & Team"));
    driver.frames(4);
    window.browser().plan(BrowserPlan::Fail);
    // The click is limited to the central panel, so that it starts the sign-in from the card and
    // not from a control with the same label elsewhere.
    ASSERT_TRUE(driver.click_in(ui::kCentralPanelName, "Sign in"));
    ASSERT_TRUE(
        driver.run_until([](const AppState& a) { return account_message_is(a, kBrowserFailed); }));
    driver.frames(2);
    EXPECT_TRUE(window.shows("Complete sign-in in your browser")) << driver.text();
    EXPECT_TRUE(window.shows(kBrowserFailed)) << driver.text();
    driver.screenshot("account_card_browser_failed");
    ASSERT_TRUE(driver.click_in(ui::kCentralPanelName, ui::kCancelSignInText));
    driver.frames(2);
    EXPECT_FALSE(app.collaboration_view.account_message);
    EXPECT_FALSE(window.shows(kBrowserFailed)) << driver.text();
}

// The callback port held by another socket fails the sign-in; once it is free the retry signs
// in and the failure is not said above the account's projects.
TEST(SignInJourney, CallbackPortFailureEndsWhenTheRetrySignsIn) {
    const CollaborationService& service = fresh_service();
    // The system picks a free port and the holder occupies it; the program is then told to use the
    // same one for its callback.
    auto holder = open_sign_in_callback_listener(0);
    ASSERT_TRUE(holder.ok());
    SignInProgram program;
    program.write_preferences(saved_self_hosted(service, false));
    program.start(holder->port());
    failed_connect_shows(program, BrowserPlan::SignIn, kCallbackPortText);
    // The failure is also kept as the account message, which other views can show. That is what
    // has to be gone after the retry, not just the text in the login window.
    EXPECT_TRUE(account_message_is(program.app(), kCallbackPortText));
    { auto released = std::move(holder).value(); }

    // The holder's listener was moved into the block above and destroyed at its end, so the port
    // is free again. The same program retries on the same port, with the browser still set to sign
    // in.
    ASSERT_TRUE(program.driver().click(kConnect));
    ASSERT_TRUE(program.signs_in());
    program.driver().frames(2);
    EXPECT_FALSE(program.login_window_shown());
    program.driver().frame(
        [](AppState& a) { a.frame.actions.push_back(session_action::OpenProjects{}); });
    // The projects are read first: a message shown above the list would be on the screen by then,
    // so its absence means something.
    ASSERT_TRUE(program.driver().run_until(
        [](const AppState& a) { return !a.collaboration_reads.pending_read; }));
    program.driver().frames(2);
    EXPECT_TRUE(program.shows("Projects")) << program.driver().text();
    EXPECT_FALSE(program.shows(kCallbackPortText)) << program.driver().text();
    EXPECT_FALSE(program.app().collaboration_view.account_message);
}

// An administration request that timed out is said where the administration is shown, not
// above the projects list, until the administration answers again, or the account signs out;
// the next account does not see it.
TEST(SignInJourney, AdministrationTimeoutEndsWithTheNextAnswerAndWithSignOut) {
    SignedInWindow window;
    window.seed().project(window.seed().organization("Lab"), "Bench");
    const ServiceSeed bob = window.seed().as(window.teammate());
    bob.project(bob.organization("Field team"), "Probe");
    ASSERT_TRUE(window.sign_in_through_window(kOperatorLogin));
    ui::testing::FrameDriver& driver = window.driver();
    AppState& app = window.app();
    ASSERT_NO_FATAL_FAILURE(open_projects_once_listed(driver, "Bench"));

    // The organizations are held past the client's wait for the reply.
    const auto time_out_refresh = [&] {
        // The request is passed on but held, so the client gives up by its own timeout and not
        // because of an error reply. The count of 1 spends the fault on one request, and the next
        // refresh is answered without the faults being cleared.
        window.service().add_fault(
            {{"kind", "pass"}, {"path", "/v1/organizations*"}, {"hold", true}, {"count", 1}});
        driver.frame([](AppState& a) {
            a.frame.collaboration_commands.push_back(
                collaboration_command::RefreshAdministration{});
        });
        // The outcome is kept in a variable and asserted by the caller. That way the held request
        // is released whether or not the message came; an early exit would leave it hanging in the
        // service.
        const bool timed_out = window.run_frames_until(
            [](const AppState& a) { return account_message_is(a, kTimedOutText); },
            std::chrono::seconds(60));
        window.service().release_held_requests();
        return timed_out;
    };
    ASSERT_TRUE(time_out_refresh());
    driver.frames(2);
    // The message is in the state at this point, as the helper has just waited for it. The
    // projects view must leave it out, and the Account & Team view opened next must show it.
    EXPECT_FALSE(window.shows(kTimedOutText)) << driver.text();
    ASSERT_TRUE(open_account_menu(driver));
    ASSERT_TRUE(driver.click("Account & Team"));
    driver.frames(3);
    EXPECT_TRUE(window.shows(kTimedOutText)) << driver.text();

    // Refresh answers: the timeout no longer holds.
    driver.frame([](AppState& a) {
        a.frame.collaboration_commands.push_back(collaboration_command::RefreshAdministration{});
    });
    // Both conditions are needed: the page shows that an answer came, and not being busy that the
    // administration has finished its reads.
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return a.administration.organizations_page && !administration_busy(a.administration);
    }));
    driver.frames(2);
    EXPECT_FALSE(app.collaboration_view.account_message);
    EXPECT_FALSE(window.shows(kTimedOutText)) << driver.text();

    // Again, then signed out, and Bob signs in at the same browser.
    ASSERT_TRUE(time_out_refresh());
    ASSERT_TRUE(open_account_menu(driver));
    ASSERT_TRUE(driver.click("Sign out"));
    driver.frames(2);
    // This time no answer has cleared the message; the sign-out alone has to do it, before the
    // teammate signs in.
    EXPECT_FALSE(app.collaboration_view.account_message);
    window.browser().login(kTeammateLogin);
    ASSERT_TRUE(driver.click("Sign in"));
    ASSERT_TRUE(window.wait_until_signed_in());
    ASSERT_NO_FATAL_FAILURE(open_projects_once_listed(driver, "Probe"));
    EXPECT_FALSE(window.shows(kTimedOutText)) << driver.text();
}

// Signed in, "Connect & Sign In" on the server and identity in force asks for the session the
// operator already has: the login window closes as after a sign-in, refusing nothing. When the
// session later expires, the signed-out projects browser and the Account card say so.
TEST(SignInJourney, ConnectingTheServerInForceKeepsTheSessionAndItsExpiryIsSaid) {
    SignedInWindow window;
    window.seed().project(window.seed().organization("Lab"), "Bench");
    ASSERT_TRUE(window.sign_in_through_window(kOperatorLogin));
    ui::testing::FrameDriver& driver = window.driver();
    AppState& app = window.app();
    ASSERT_NO_FATAL_FAILURE(open_projects_once_listed(driver, "Bench"));
    // The text for a sign-in refused because an earlier worker is still there. It is looked up so
    // the test can show that connecting again while signed in does not end in it.
    const std::string refused(sign_in_failure_text(SignInFailure::PreviousWorker));

    driver.frame([](AppState& a) {
        a.frame.collaboration_commands.push_back(
            collaboration_command::OpenLoginWindow{collaboration_command::ServerChoice::KeepSaved});
    });
    driver.frames(4);
    ASSERT_TRUE(driver.click(kConnect));
    driver.frames(3);
    // The window closes as after a success, but the session stays the one from before: still
    // signed in, no notice, and the project still listed.
    EXPECT_FALSE(app.login_prompt_pending);
    EXPECT_FALSE(app.collaboration_view.sign_in_notice);
    EXPECT_TRUE(signed_in(app));
    EXPECT_FALSE(window.shows(refused)) << driver.text();
    EXPECT_TRUE(driver.find("Open project Bench")) << driver.text();

    // The next request meets an expired session.
    window.service().add_fault({{"kind", "reply"},
                                {"method", "GET"},
                                {"path", "/v1/me/live-invitations"},
                                {"status", 401},
                                {"body", {{"code", "unauthorized"}}}});
    // Nothing is clicked here. The test just runs frames until the program itself asks for the
    // live invitations and gets the 401, so the expiry is noticed without the operator doing
    // anything.
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return account_message_is(a, kSessionExpiredText); },
        std::chrono::seconds(60)));
    driver.frames(2);
    // The expired session is said in both places where the operator can sign in again, first the
    // signed-out projects view and then the Account card. Neither may blame an earlier worker
    // instead.
    EXPECT_TRUE(window.shows("Sign in to view shared projects")) << driver.text();
    EXPECT_TRUE(window.shows(kSessionExpiredText)) << driver.text();
    EXPECT_FALSE(window.shows(refused)) << driver.text();
    driver.screenshot("collab_projects_session_expired");
    ASSERT_TRUE(open_account_menu(driver));
    ASSERT_TRUE(driver.click("Account & Team"));
    driver.frames(3);
    EXPECT_TRUE(window.shows("Sign in to Morvel")) << driver.text();
    EXPECT_TRUE(window.shows(kSessionExpiredText)) << driver.text();
    EXPECT_FALSE(window.shows(refused)) << driver.text();
    driver.screenshot("collab_account_card_session_expired");
}

// A plain function, so it can be passed directly as the condition to wait for.
bool sign_in_failed(const AppState& app) {
    return app.identity.status.kind == SignInStatus::Kind::Failed;
}

// After an account change (alice signed out), the provider declines bob's sign-in: the
// projects view, the Account card and the connection page each say so once. The next sign-in,
// bob's again at the same browser, ends it in every view.
TEST(SignInJourney, DeclinedSignInIsSaidOnceInEachViewUntilTheNextSignIn) {
    SignedInWindow window;
    const ServiceSeed bob = window.seed().as(window.teammate());
    bob.project(bob.organization("Field team"), "Probe");
    ASSERT_TRUE(window.sign_in_through_window(kOperatorLogin));
    ui::testing::FrameDriver& driver = window.driver();
    AppState& app = window.app();
    // Taken from the program's own table of failure texts, so the test follows a change in the
    // wording.
    const std::string declined(sign_in_failure_text(SignInFailure::ProviderDeclined));
    // Counts over all the text on the screen: it catches a view that leaves the failure out as
    // well as one that says it twice, for example in a card and again in a message line above it.
    const auto said_once = [&] {
        EXPECT_EQ(occurrences(driver.text(), declined), 1u) << driver.text();
    };

    ASSERT_TRUE(open_account_menu(driver));
    ASSERT_TRUE(driver.click("Sign out"));
    driver.frames(2);
    ASSERT_TRUE(window.shows("Sign in to view shared projects")) << driver.text();
    // Login and plan are independent settings of the scripted browser. It holds the teammate's
    // login from here on, and the plan alone makes this attempt fail.
    window.browser().login(kTeammateLogin);
    window.browser().plan(BrowserPlan::Decline);
    ASSERT_TRUE(driver.click("Sign in"));
    ASSERT_TRUE(window.run_frames_until(sign_in_failed, std::chrono::seconds(60)));
    driver.frames(2);
    // After a failure the button reads "Sign in again", the label that the retry from the Account
    // card uses below.
    EXPECT_TRUE(window.shows("Sign in again")) << driver.text();
    said_once();
    driver.screenshot("collab_projects_sign_in_declined");

    ASSERT_TRUE(open_account_menu(driver));
    ASSERT_TRUE(driver.click("Account & Team"));
    driver.frames(3);
    EXPECT_TRUE(window.shows("Sign in to Morvel")) << driver.text();
    said_once();
    driver.screenshot("collab_account_card_sign_in_declined");

    ASSERT_TRUE(driver.click_in(ui::kCentralPanelName, "Connection settings"));
    driver.frames(4);  // the cards take their height from the frames before
    EXPECT_TRUE(window.shows("Account connection")) << driver.text();
    said_once();
    driver.screenshot("collab_connection_page_sign_in_declined");
    ASSERT_TRUE(driver.click("Back to account"));
    driver.frames(3);

    // Just the plan changes; the teammate's login is still set from before, so the retry is for
    // the same account.
    window.browser().plan(BrowserPlan::SignIn);
    ASSERT_TRUE(driver.click_in(ui::kCentralPanelName, "Sign in again"));
    ASSERT_TRUE(window.wait_until_signed_in());
    EXPECT_EQ(app.collaboration_reads.principal->principal_id, window.teammate().principal_id());
    driver.frames(2);
    // Checked first on the view the retry started from and once more after the projects are
    // listed, since the failure was said in both before.
    EXPECT_FALSE(window.shows(declined)) << driver.text();
    EXPECT_FALSE(app.collaboration_view.account_message);
    ASSERT_NO_FATAL_FAILURE(open_projects_once_listed(driver, "Probe"));
    EXPECT_FALSE(window.shows(declined)) << driver.text();
}

}  // namespace
}  // namespace morvel::testing
