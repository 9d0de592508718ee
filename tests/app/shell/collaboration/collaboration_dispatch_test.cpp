/*
 * Checks what dispatch_collaboration_command does to an AppState: which message each refusal
 * shows, what a refusal leaves untouched and what a success changes. A test sets up a world, puts
 * the state into the wanted shape by hand, sends a list of commands and reads the state back.
 * Commands in one list run in order on the same state, so later ones see what earlier ones did.
 * Most worlds keep preferences in memory and aim reads at a loopback port; PreferencesFolderWorld
 * runs the preferences workers on a temporary folder and needs settle() before its file is read.
 */
#include "app/shell/collaboration/collaboration_dispatch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/collaboration/read_samples.hpp"
#include "app/collaboration/recording_metadata.hpp"
#include "app/collaboration/service_transport.hpp"
#include "app/preferences/preferences_worker.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/collaboration/collaboration_messages.hpp"
#include "app/shell/collaboration/collaboration_reset.hpp"
#include "app/shell/startup_fixtures.hpp"
#include "platform/temp_folder.hpp"

namespace morvel {
namespace {

namespace cmd = collaboration_command;

// Shared by the tests as a constant. A test that needs a project without the publish right clears
// can_publish on the copy in loaded_projects, so other tests are not affected.
const Project kLab{"0123456789abcdef0123456789abcdef", "fedcba9876543210fedcba9876543210", "Lab",
                   true};
constexpr char kIssuer[] = "https://issuer.example.test/realms/lab";

// Builds the expected text with the application's own formatter. The tests then pin which kind of
// error is shown and stay valid when its wording changes.
std::string text_of(ServiceError::Kind kind) {
    return format_service_error(ServiceError::of(kind));
}

// An application whose preferences are loaded, with one monitor open.
struct DispatchWorld {
    DispatchWorld() {
        // No configuration folder: the preferences are loaded and saves apply in memory.
        app.preferences_store = make_preferences_store(PreferencesLauncher{});
        apply_monitor_defaults(app.monitor_set, MonitorDefaults{});
    }
    // A destructor body runs before the members are destroyed, so a read still recorded at the end
    // of a test is joined while app exists. This also covers a test that leaves early through a
    // failed ASSERT.
    ~DispatchWorld() {
        if (app.collaboration_reads.pending_read)
            app.collaboration_reads.pending_read->thread.join();
    }
    // The old message is cleared first, so whatever account_message holds afterwards comes from
    // this list. Without that, a refusal from an earlier call in the same test could pass for the
    // result of the current one.
    void run(CollaborationCommands commands) {
        app.collaboration_view.account_message.reset();
        dispatch_collaboration_command(app, std::move(commands));
    }
    // Reads the connection from the preferences held in memory, not from a file. A save in this
    // world has no folder to write to and shows here at once.
    const ServerConnectionPreferences& saved() const {
        return app.preferences_store.stored->preferences.server_connection;
    }
    // A read client that can start reads; they go to a closed loopback port.
    void connect_reads() {
        // Both the address and the token are needed before a read can start. Tests of a missing
        // one call this first and then reset that one, so a single condition is absent.
        app.collaboration_reads.service_address =
            validate_service_origin("http://127.0.0.1:9/").value();
        app.collaboration_reads.sign_in_credential = make_shared_access_token("token").value();
    }
    AppState app;
};

// The world is a base class and not a member, so test bodies use app and run() directly. Tests
// with a table of cases also build a local DispatchWorld per row, because one row's changes must
// not reach the next.
class CollaborationDispatch : public ::testing::Test, public DispatchWorld {};

TEST_F(CollaborationDispatch, RefusedCommandsShowTheirErrorAndChangeNothing) {
    struct Case {
        const char* name;
        CollaborationCommand command;
        std::string message;
    };
    // The rows share the fixture's one app. That works because a refusal changes nothing, and the
    // loop checks after each row that no read started and no address was set.
    const Case cases[] = {
        {"load more projects without projects", cmd::LoadMoreProjects{},
         text_of(ServiceError::Kind::Unavailable)},
        {"load more recordings of an unselected project", cmd::LoadMoreRecordings{kLab, "after"},
         text_of(ServiceError::Kind::Unavailable)},
        {"refresh without an address", cmd::RefreshProjects{},
         "Configure a collaboration service address."},
        {"address that is not https", cmd::ApplyServiceAddress{"http://example.test"},
         "Use an HTTPS service origin, or an HTTP loopback origin for the local service."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run({c.command});
        EXPECT_EQ(app.collaboration_view.account_message, c.message);
        EXPECT_FALSE(app.collaboration_reads.pending_read.has_value());
        EXPECT_FALSE(app.collaboration_reads.service_address.has_value());
    }
}

TEST_F(CollaborationDispatch, LoadMoreProjectsNeedsAPageThatSaidMore) {
    app.collaboration_reads.loaded_projects = {kLab};
    // The list is not empty here, so the refusal comes from the missing further page alone. The
    // table above covers the other way to Unavailable, with no projects loaded.
    app.collaboration_reads.projects_has_more = false;
    run({cmd::LoadMoreProjects{}});
    EXPECT_EQ(app.collaboration_view.account_message, text_of(ServiceError::Kind::Unavailable));
}

// The refresh after a sign-out in the same list: the cancelled read's worker not collected
// yet, no address, or the token gone.
TEST_F(CollaborationDispatch, SignOutThenRefreshAnswersInOrderOfCases) {
    struct Case {
        const char* name;
        bool address;
        bool read_running;
        std::string message;
    };
    // The rows fix which answer wins when several apply. The sign-out has removed the token in all
    // three, yet row one answers StillFinishing and row two asks for an address. SignInRequired
    // appears only when the worker and the address give no reason to refuse.
    const Case cases[] = {
        {"read not collected", true, true, text_of(ServiceError::Kind::StillFinishing)},
        {"no address", false, false, "Configure a collaboration service address."},
        {"token gone", true, false, text_of(ServiceError::Kind::SignInRequired)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DispatchWorld world;
        AppState& a = world.app;
        world.connect_reads();
        if (c.read_running) {
            // The read has to start before the sign-out, while the token is still there. Nothing
            // collects its worker between the two commands, so the refresh meets it still
            // recorded.
            ASSERT_TRUE(submit_collaboration_read(a.collaboration_reads, ProjectsPageRequest{}));
        }
        // Removed after connect_reads(), so the token was present until the sign-out and the
        // missing address is the one thing that sets this row apart from the last.
        if (!c.address)
            a.collaboration_reads.service_address.reset();
        dispatch_collaboration_command(a, {cmd::SignOut{}, cmd::RefreshProjects{}});
        EXPECT_EQ(a.collaboration_view.account_message, c.message);
        // Checked in all rows: the sign-out takes effect even though the refresh after it is
        // refused.
        EXPECT_EQ(a.collaboration_reads.sign_in_credential, nullptr);
    }
    // The reset command tears down as a sign-out does.
    DispatchWorld world;
    world.connect_reads();
    world.run({cmd::ResetCollaboration{}});
    EXPECT_EQ(world.app.collaboration_reads.sign_in_credential, nullptr);
}

TEST_F(CollaborationDispatch, NothingRunsWhileAnInstallAndCloseIsPending) {
    // This flag is all that blocks the commands. The project loaded below gives a sign-out or
    // reset something to clear, so a command that slipped through would show in the size check.
    app.software_update.install_on_exit = true;
    app.collaboration_reads.loaded_projects = {kLab};
    // One command of each sort goes in one list. Each expectation below watches a place that some
    // of them would change, such as the login prompt, the projects browser, the preferences window
    // or the number of monitors.
    run({cmd::ApplyServiceAddress{"https://service.example.test"},
         cmd::ApplyIdentitySettings{kIssuer, "morvel"},
         cmd::OpenLoginWindow{cmd::ServerChoice::SelfHosted},
         cmd::UseTrialServer{},
         cmd::SignIn{},
         cmd::SignInWithGoogle{},
         cmd::SignOut{},
         cmd::RefreshProjects{},
         cmd::LoadMoreProjects{},
         cmd::LoadMoreRecordings{kLab, "after"},
         cmd::BrowseProjects{},
         cmd::OpenConnectionSettings{},
         cmd::OpenProfileAccount{},
         cmd::ReviewCaptureForSharing{kLab},
         cmd::OpenProjectRecordings{kLab},
         cmd::OpenRemoteView{sample_recording(kLab.id)},
         cmd::ReadNextRemotePage{1},
         cmd::CloseRemoteView{1},
         cmd::ResetCollaboration{},
         cmd::OpenTeamSettings{}});
    // The commands are dropped without a word: a refusal would have left its text here.
    EXPECT_FALSE(app.collaboration_view.account_message.has_value());
    EXPECT_FALSE(app.collaboration_reads.service_address.has_value());
    EXPECT_EQ(app.collaboration_reads.loaded_projects.size(), 1u);
    EXPECT_FALSE(app.identity.settings.has_value());
    EXPECT_FALSE(app.login_prompt_pending);
    EXPECT_FALSE(app.projects_view);
    EXPECT_FALSE(app.preferences_view.open);
    EXPECT_EQ(app.monitor_set.monitors.size(), 1u);
    EXPECT_EQ(saved(), ServerConnectionPreferences{});
}

TEST_F(CollaborationDispatch, ApplyIdentitySettingsRefusalsAndSuccess) {
    // Built with client id "c" while the command sends "morvel". Both are refused for the ftp
    // issuer, so the text is the same for either client id.
    const std::string invalid_issuer_text(
        sign_in_failure_text(build_identity_settings("ftp://issuer", "c").error()));
    struct Case {
        const char* name;
        bool signing_in;
        std::string issuer;
        std::string message;
    };
    const Case cases[] = {
        {"a sign-in runs", true, kIssuer,
         "Cancel the current sign-in and wait for it to finish before changing identity "
         "settings."},
        {"settings that do not build", false, "ftp://issuer", invalid_issuer_text},
    };
    // A refused change leaves the administration of the account in force, its selections and
    // its draft; a change that happens resets them.
    const auto open_administration = [this] {
        app.collaboration_view.members_access_window_open = true;
        app.collaboration_view.access_edit_draft = AccessEditDraft{};
        app.administration.page_scope = AdministrationScope::organization(kLab.organization_id);
    };
    const auto administration_reset = [this] {
        return !app.collaboration_view.members_access_window_open &&
               !app.collaboration_view.access_edit_draft && !app.administration.page_scope;
    };
    // Not the opposite of administration_reset: if one of the three were cleared and the others
    // stayed, both would be false. Each outcome therefore has to hold for all three places.
    const auto administration_kept = [this] {
        return app.collaboration_view.members_access_window_open &&
               app.collaboration_view.access_edit_draft && app.administration.page_scope;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.identity.last_message.reset();
        // A sign-in counts as running while an event from it still waits in last_message. Setting
        // an empty event is enough for the refusal, and no worker thread is needed.
        if (c.signing_in)
            app.identity.last_message = SignInEvent{};
        open_administration();
        run({cmd::ApplyIdentitySettings{c.issuer, "morvel"}});
        EXPECT_EQ(app.collaboration_view.account_message, c.message);
        EXPECT_FALSE(app.identity.settings.has_value());
        // connection_edited and the saved connection stay at their defaults, so a refused change
        // neither marks the connection as edited nor reaches the preferences.
        EXPECT_FALSE(app.connection_edited);
        EXPECT_EQ(saved(), ServerConnectionPreferences{});
        EXPECT_TRUE(administration_kept());
    }

    app.identity.last_message.reset();
    open_administration();
    // The same command as in the first row, now with no sign-in event waiting. That shows the
    // refusal there came from the running sign-in and not from the settings.
    run({cmd::ApplyIdentitySettings{kIssuer, "morvel"}});
    EXPECT_TRUE(administration_reset());
    ASSERT_TRUE(app.identity.settings.has_value());
    EXPECT_EQ(app.identity.settings->issuer, kIssuer);
    // Applying settings does not start a sign-in; that takes a SignIn command of its own.
    EXPECT_EQ(app.identity.status.kind, SignInStatus::Kind::Idle);
    EXPECT_TRUE(app.connection_edited);
    EXPECT_EQ(saved().mode, DeploymentMode::SelfHosted);
    EXPECT_EQ(saved().self_hosted_oidc_issuer, kIssuer);
    EXPECT_EQ(saved().self_hosted_oidc_client_id, "morvel");
}

// A connection in force with identity settings, changed and signed in again by one list, as
// the login window queues it. The sign-in workers fail at discovery (nothing listens on the
// issuer's port); the test waits for them to end.
TEST(ConnectionChangeDispatch, ASignInAfterTheChangeInTheSameListStarts) {
    constexpr char kOldIssuer[] = "http://127.0.0.1:9/realms/old";
    constexpr char kNewIssuer[] = "http://127.0.0.1:9/realms/new";
    const std::string kWaitText(sign_in_failure_text(SignInFailure::PreviousWorker));
    struct Case {
        const char* name;
        bool cancelled_worker_recorded;
        CollaborationCommands commands;
        bool identity_changed;
        bool sign_in_started;
        // Refusals appear in two places: a refused identity change in account_message, a refused
        // sign-in in sign_in_notice. The last row expects both from a single list, so a refused
        // command does not stop the ones after it.
        std::optional<std::string> account_message;
        std::optional<std::string> sign_in_notice;
    };
    // The new address differs from the old one only in its port, 10 instead of 9, which is enough
    // to count as a change. In the second row the settings stay in force through the sign-out, so
    // the sign-in after it has an issuer to go to.
    const Case cases[] = {
        {"address, identity and sign-in",
         false,
         {cmd::ApplyServiceAddress{"http://127.0.0.1:10/"},
          cmd::ApplyIdentitySettings{kNewIssuer, "morvel"}, cmd::SignIn{}},
         true,
         true,
         std::nullopt,
         std::nullopt},
        {"sign-out and sign-in",
         false,
         {cmd::SignOut{}, cmd::SignIn{}},
         false,
         true,
         std::nullopt,
         std::nullopt},
        // A worker that the reset told to stop is still recorded: both wait for it.
        {"a cancelled worker not yet collected",
         true,
         {cmd::ApplyServiceAddress{"http://127.0.0.1:10/"},
          cmd::ApplyIdentitySettings{kNewIssuer, "morvel"}, cmd::SignIn{}},
         false,
         false,
         std::string(kIdentityChangeWhileSigningIn),
         kWaitText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DispatchWorld world;
        AppState& a = world.app;
        ASSERT_TRUE(set_collaboration_service_address(a, "http://127.0.0.1:9/"));
        // Set directly and not through a command, so the world starts with a connection in force
        // and no trace of a change in its messages or flags.
        a.identity.settings = build_identity_settings(kOldIssuer, "morvel").value();
        a.identity.loopback_port = 0;  // any free port
        // Declared outside the if block so that the sending end lives through the dispatch and the
        // polling below. The receiver then belongs to a channel that is empty, not closed.
        std::optional<Sender<SignInEvent>> worker_end;
        if (c.cancelled_worker_recorded) {
            auto [sender, receiver] = make_channel<SignInEvent>(1);
            worker_end = std::move(sender);
            // The thread has an empty body and may end at once. What blocks the commands is the
            // record in pending, which stays until poll_sign_in_worker collects it, so the outcome
            // does not depend on thread timing.
            a.identity.pending =
                PendingSignIn{spawn_worker("test-sign-in", [] {}).value(), std::move(receiver),
                              make_cancel_flag(), ++a.identity.attempt_counter, false};
        }
        world.run(c.commands);

        EXPECT_EQ(a.identity.settings->issuer, c.identity_changed ? kNewIssuer : kOldIssuer);
        // Compares two booleans, so the row that must not start a sign-in is checked as strictly
        // as the two that must.
        EXPECT_EQ(a.identity.status.kind == SignInStatus::Kind::InProgress, c.sign_in_started);
        EXPECT_EQ(a.collaboration_view.account_message, c.account_message);
        EXPECT_EQ(a.collaboration_view.sign_in_notice, c.sign_in_notice);
        // Polling stands in for the frames of the running application. The 30 second limit turns a
        // worker that never ends into a failed assertion below instead of a test that hangs.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (a.identity.pending && std::chrono::steady_clock::now() < give_up) {
            poll_sign_in_worker(a.identity, platform::system_clock());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_FALSE(a.identity.pending);
    }
}

TEST_F(CollaborationDispatch, OpenLoginWindowFillsTheFormFromTheSavedConnection) {
    Preferences preferences = app.preferences_store.stored->preferences;
    // The saved mode is self-hosted for all rows. Trial must therefore override it in the form,
    // while KeepSaved has to take true from here.
    preferences.server_connection.mode = DeploymentMode::SelfHosted;
    preferences.server_connection.self_hosted_service_url = "https://morvel.example.org";
    preferences.server_connection.self_hosted_oidc_issuer = kIssuer;
    preferences.server_connection.self_hosted_oidc_client_id = "morvel";
    // The save is complete when this returns, since this world has no folder to write to. The
    // login window can read the connection straight away.
    ASSERT_TRUE(save_preferences(app.preferences_store, preferences).ok());

    struct Case {
        cmd::ServerChoice choice;
        bool self_hosted;
    };
    for (const Case& c :
         {Case{cmd::ServerChoice::Trial, false}, Case{cmd::ServerChoice::SelfHosted, true},
          Case{cmd::ServerChoice::KeepSaved, true}}) {
        SCOPED_TRACE(static_cast<int>(c.choice));
        // The form starts with other text in the fields, a failure and self_hosted false. Values
        // left over from an earlier opening would show in the checks, as the fields must come from
        // the saved connection each time.
        app.login.form = LoginForm{"typed", "typed", "typed", "an older failure", false};
        app.login_prompt_pending = false;
        // Set before each row so that the last check proves the opening cleared it: a freshly
        // filled form is no longer behind the saved connection.
        app.connection_form_stale = true;
        run({cmd::OpenLoginWindow{c.choice}});
        EXPECT_EQ(app.login.form.service_url, "https://morvel.example.org");
        EXPECT_EQ(app.login.form.issuer, kIssuer);
        EXPECT_EQ(app.login.form.client_id, "morvel");
        EXPECT_EQ(app.login.form.self_hosted, c.self_hosted);
        EXPECT_FALSE(app.login.form.failure.has_value());
        EXPECT_TRUE(app.login_prompt_pending);
        EXPECT_FALSE(app.connection_form_stale);
    }
}

TEST_F(CollaborationDispatch, ViewCommandsOpenTheProjectsBrowserAndTheProfileWindow) {
    // The steps of this test build on each other: each run() starts from the windows the previous
    // one left, and the order matters.
    run({cmd::OpenConnectionSettings{}});
    EXPECT_TRUE(app.preferences_view.open);
    EXPECT_FALSE(app.preferences_view.hidden);
    EXPECT_TRUE(app.preferences_view.connection_mode);

    app.collaboration_view.details_recording_id = "r1";
    run({cmd::BrowseProjects{}});
    EXPECT_TRUE(app.projects_view);
    // Browsing hides the preferences window and does not close it, so a later command can bring it
    // back by clearing hidden.
    EXPECT_TRUE(app.preferences_view.hidden);
    // The list although a project may be selected, with the recording details closed.
    EXPECT_TRUE(app.collaboration_view.show_projects_list);
    EXPECT_FALSE(app.collaboration_view.details_recording_id);

    run({cmd::OpenProfileAccount{}});
    EXPECT_FALSE(app.preferences_view.hidden);
    EXPECT_FALSE(app.preferences_view.connection_mode);

    // The team section is on the Account & Team page, not the connection page.
    run({cmd::OpenConnectionSettings{}, cmd::BrowseProjects{}, cmd::OpenTeamSettings{}});
    EXPECT_TRUE(app.preferences_view.open);
    EXPECT_FALSE(app.preferences_view.hidden);
    EXPECT_FALSE(app.preferences_view.connection_mode);
}

// The active monitor with a saved local capture, a publish token and the project listed.
struct CaptureWorld : DispatchWorld {
    CaptureWorld() {
        // The monitor opened by DispatchWorld's constructor, which runs first as the base class.
        // With a single monitor in the set it is also the active one.
        MonitorSession& monitor = app.monitor_set.monitors.front();
        monitor.journal_status = make_journal_status();
        // The fields are reached under the status's own lock, the same way the failure row below
        // changes them.
        monitor.journal_status->with_lock([](JournalStatusFields& fields) {
            fields.identity = JournalIdentity{{0xab}, {0x01}, 4};
            fields.journal_path = "/tmp/capture.journal";
        });
        app.collaboration_reads.loaded_projects = {kLab};
        // An engaged session is the publish token at rest, free for a review. The refusal table
        // resets it to show that its absence reads as a sharing operation in progress.
        app.publish_request.session = PublishSession{};
    }
};

class CaptureReviewDispatch : public ::testing::Test, public CaptureWorld {};

TEST_F(CaptureReviewDispatch, RefusalsChangeNothing) {
    struct Case {
        const char* name;
        // Each change breaks one condition of a world that would otherwise allow the review, so
        // the message can be traced to that condition.
        std::function<void(AppState&)> change;
        std::string message;
    };
    const Case cases[] = {
        {"project not listed", [](AppState& a) { a.collaboration_reads.loaded_projects.clear(); },
         text_of(ServiceError::Kind::AccessDenied)},
        {"project without publish right",
         [](AppState& a) { a.collaboration_reads.loaded_projects.front().can_publish = false; },
         text_of(ServiceError::Kind::AccessDenied)},
        {"no publish token", [](AppState& a) { a.publish_request.session.reset(); },
         "Finish the current sharing operation before reviewing another capture."},
        {"a publication runs",
         [](AppState& a) { a.publication.emplace().monitor = std::uint64_t{99}; },
         "Finish the current sharing operation before reviewing another capture."},
        {"a share start waits for its journal",
         [](AppState& a) {
             a.pending_share_start = PendingShareStart{{}, make_journal_status(), 1, true};
         },
         "Finish the current sharing operation before reviewing another capture."},
        {"capture with a storage failure",
         [](AppState& a) {
             // Identity and path stay as they were; the failure text alone makes the capture
             // unhealthy.
             a.monitor_set.monitors.front().journal_status->with_lock(
                 [](JournalStatusFields& f) { f.failure_text = "disk full"; });
         },
         "A healthy saved local capture is required before sharing."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world per row, because the changes would add up: a cleared project list would hide
        // the later refusals behind AccessDenied.
        CaptureWorld world;
        AppState& a = world.app;
        c.change(a);
        dispatch_collaboration_command(a, {cmd::ReviewCaptureForSharing{kLab}});
        EXPECT_EQ(a.collaboration_view.account_message, c.message);
        EXPECT_FALSE(a.capture_review.has_value());
    }
}

TEST_F(CaptureReviewDispatch, ProposesTheTitleCutToItsLengthInCharacters) {
    std::string title;
    // The title is 130 characters and 260 bytes long. The proposal keeps 120 characters, which are
    // the first 240 bytes; a limit counted in bytes would keep 60 characters, and an odd byte
    // limit would split one.
    for (int i = 0; i < 130; ++i)
        title += "\u00e9";  // two bytes each
    app.monitor_set.monitors.front().title = title;
    // A review is already open, so the checks below also show that a new one replaces it instead
    // of being refused.
    app.capture_review = CaptureReview{"an older review", {}, "older"};
    run({cmd::ReviewCaptureForSharing{kLab}});
    EXPECT_FALSE(app.collaboration_view.account_message.has_value());
    ASSERT_TRUE(app.capture_review.has_value());
    EXPECT_EQ(app.capture_review->proposed_title, title.substr(0, 240));
    EXPECT_EQ(app.capture_review->project_id, kLab.id);
    EXPECT_EQ(app.capture_review->source.monitor_id, app.monitor_set.active_monitor_id);
    EXPECT_TRUE(app.capture_review->source.healthy);
    // The review keeps the reviewed monitor's journal status.
    EXPECT_EQ(app.capture_review->journal,
              find_monitor(app.monitor_set, app.monitor_set.active_monitor_id)->journal_status);
    // Needed beside the comparison above, which would also hold if both pointers were null.
    EXPECT_NE(app.capture_review->journal, nullptr);
}

const ResourceId kViewedId = "33333333333333333333333333333333";

TEST_F(CollaborationDispatch, OpenRemoteViewOpensANewBoundMonitor) {
    connect_reads();
    const std::uint64_t first_monitor = app.monitor_set.monitors.front().id;
    app.projects_view = true;
    // The next view takes this number plus one, so 7 is expected below. Starting from 6 makes an
    // id that was really counted up differ from a default or a first id.
    app.collaboration_reads.remote_view_generation = 6;
    run({cmd::OpenRemoteView{sample_recording(kViewedId)}});

    EXPECT_FALSE(app.collaboration_view.account_message.has_value());
    ASSERT_EQ(app.monitor_set.monitors.size(), 2u);
    const MonitorSession& view = app.monitor_set.monitors.back();
    EXPECT_NE(view.id, first_monitor);
    EXPECT_EQ(view.title, "Shared \u00b7 Bench run");
    EXPECT_EQ(view.source_kind, MonitorSourceKind::SharedRecording);
    EXPECT_EQ(view.remote_view_id, 7u);
    ASSERT_TRUE(app.remote_view_tab.has_value());
    // The same id 7 has to stand in the monitor, the tab, the read state and the pending read. It
    // ties them together, and CloseRemoteView names the view by it.
    EXPECT_EQ(app.remote_view_tab->monitor_id, view.id);
    EXPECT_EQ(app.remote_view_tab->view_id, 7u);
    EXPECT_EQ(app.collaboration_reads.remote_view_generation, 7u);
    EXPECT_EQ(app.collaboration_reads.addressed_remote_view, 7u);
    ASSERT_TRUE(app.collaboration_reads.pending_read.has_value());
    EXPECT_EQ(app.collaboration_reads.pending_read->remote_view, 7u);
    EXPECT_FALSE(app.projects_view);

    // Another open while this view's tab stands makes no monitor.
    run({cmd::OpenRemoteView{sample_recording(kViewedId)}});
    EXPECT_EQ(app.collaboration_view.account_message,
              "Close the current remote view before opening another.");
    EXPECT_EQ(app.monitor_set.monitors.size(), 2u);
}

// Closing the view from its own window returns to the projects browser it was opened from;
// closed while another monitor is in front, that monitor stays in front.
TEST_F(CollaborationDispatch, ClosingTheViewInFrontShowsTheProjectsBrowser) {
    for (const bool in_front : {true, false}) {
        SCOPED_TRACE(in_front);
        DispatchWorld world;
        world.connect_reads();
        AppState& a = world.app;
        const std::uint64_t first_monitor = a.monitor_set.monitors.front().id;
        a.projects_view = true;
        a.collaboration_reads.remote_view_generation = 6;
        world.run({cmd::OpenRemoteView{sample_recording(kViewedId)}});
        ASSERT_TRUE(a.remote_view_tab.has_value());
        // Opening put the new view in front, which is the starting point for both rounds.
        ASSERT_EQ(a.monitor_set.active_monitor_id, a.remote_view_tab->monitor_id);
        // Puts the first monitor in front by hand, as if the operator had switched to it while the
        // view stayed open.
        if (!in_front)
            a.monitor_set.active_monitor_id = first_monitor;
        // Generation 6 plus one gives the id 7 to close.
        world.run({cmd::CloseRemoteView{7}});
        EXPECT_FALSE(a.remote_view_tab.has_value());
        // The opening had turned the browser off, so true here means the close turned it on again.
        // With the other monitor in front it stays off.
        EXPECT_EQ(a.projects_view, in_front);
    }
}

// Every failure after the monitor was added asks the monitor set to close it again.
TEST_F(CollaborationDispatch, AFailingOpenClosesTheMonitorItMade) {
    Recording unviewable = sample_recording(kViewedId);
    unviewable.can_view = false;
    Recording malformed = sample_recording(kViewedId);
    malformed.state = "sealed";  // without its digest
    struct Case {
        const char* name;
        Recording recording;
        std::function<void(AppState&)> change;
        std::string message;
    };
    // The rows fail at different stages, but all after the monitor was added. The two refused
    // recordings come with a read state that could start a read, so it is the recording itself
    // that is turned down.
    const Case cases[] = {
        {"metadata refused", malformed, [](AppState&) {},
         format_service_error(kUnsupportedRecordingMetadata)},
        {"no view right", unviewable, [](AppState&) {}, text_of(ServiceError::Kind::AccessDenied)},
        {"read state still holds a view", sample_recording(kViewedId),
         [](AppState& a) { a.collaboration_reads.open_remote_view.emplace(); },
         "Close the existing remote view before opening another."},
        {"view ids exhausted", sample_recording(kViewedId),
         [](AppState& a) {
             // One more would wrap this unsigned counter to zero, so the open is refused instead
             // of handing out an id again.
             a.collaboration_reads.remote_view_generation =
                 std::numeric_limits<std::uint64_t>::max();
         },
         "Remote view identifiers exhausted."},
        {"the read cannot start", sample_recording(kViewedId),
         [](AppState& a) { a.collaboration_reads.sign_in_credential.reset(); },
         text_of(ServiceError::Kind::SignInRequired)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DispatchWorld world;
        AppState& a = world.app;
        world.connect_reads();
        c.change(a);
        dispatch_collaboration_command(a, {cmd::OpenRemoteView{c.recording}});
        EXPECT_EQ(a.collaboration_view.account_message, c.message);
        // The monitor is still in the set, since closing is only requested here. It leaves later,
        // when it has finished and remove_finished_monitors runs.
        ASSERT_EQ(a.monitor_set.monitors.size(), 2u);
        const std::uint64_t made = a.monitor_set.monitors.back().id;
        EXPECT_NE(find_close_request(a.monitor_set, made), nullptr);
        EXPECT_FALSE(a.remote_view_tab.has_value());
        EXPECT_FALSE(a.collaboration_reads.pending_read.has_value());
    }
}

TEST_F(CollaborationDispatch, OpenRemoteViewShowsTheMonitorSetsRefusal) {
    connect_reads();
    // Two monitors fill the set: the one from the fixture and this one. The open below is refused
    // before it makes a monitor, so there is no close request to look for, unlike in the test
    // above.
    ASSERT_TRUE(add_monitor_session(app.monitor_set).ok());  // the set is full
    run({cmd::OpenRemoteView{sample_recording(kViewedId)}});
    EXPECT_EQ(app.collaboration_view.account_message,
              fmt_session_refusal(SessionRefusal::of(SessionRefusalKind::LimitReached)));
    EXPECT_EQ(app.monitor_set.monitors.size(), 2u);
    EXPECT_TRUE(app.monitor_set.close_requests.empty());
    EXPECT_FALSE(app.collaboration_reads.pending_read.has_value());

    // The refusal stands while the set is full and goes once a closed monitor made room.
    end_refusals_of_ended_work(app);
    EXPECT_TRUE(app.collaboration_view.account_message.has_value());
    // Id 2 is the session added above. Its finished state is then set by hand, because no monitor
    // worker runs here to report it, and the removal makes the room that ends the refusal.
    ASSERT_TRUE(request_monitor_close(app.monitor_set, 2, {}).ok());
    app.monitor_set.monitors.back().close_state = MonitorFinished{};
    remove_finished_monitors(app.monitor_set);
    ASSERT_EQ(app.monitor_set.monitors.size(), 1u);
    end_refusals_of_ended_work(app);
    EXPECT_FALSE(app.collaboration_view.account_message.has_value());
}

// An application whose preferences.json lives in a temporary configuration folder, loaded and
// saved by the real preferences workers; counts the saves that start.
struct PreferencesFolderWorld {
    PreferencesFolderWorld() {
        // Both variables point into the temporary folder, so the preferences path comes out there
        // and the operator's own configuration is not touched.
        const std::map<std::string, std::string> environment = {
            {"HOME", home.path().string()}, {"XDG_CONFIG_HOME", (home / "config").string()}};
        PreferencesLauncher launcher = testing::launcher_in(testing::fake_environment(environment));
        // The captures are evaluated before the assignment, so inner holds the original function
        // and the wrapper does not call itself. The counter is shared by pointer, which lets the
        // launcher be copied into the application and still count here.
        launcher.start_save = [saves = saves,
                               inner = launcher.start_save](PreferencesSaveRequest request) {
            ++*saves;
            return inner(std::move(request));
        };
        auto [sender, receiver] = make_channel<UpdateHandoff>(1);
        app = create_app_state(std::move(sender), testing::quiet_startup(environment, launcher));
        // Finishes the load begun at start-up, so that tests find preferences_store.stored filled
        // and no worker in their way.
        settle();
        std::filesystem::create_directories(app->preferences_store.path->parent_path());
    }
    // Runs frames until no preferences worker runs and no connection save waits.
    void settle() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Both conditions are needed. A save that waited for the running worker starts only after
        // that worker is collected, so watching the worker alone could stop between the two saves
        // and miss the second.
        while ((app->preferences_store.worker || app->login.queued_connection_save) &&
               std::chrono::steady_clock::now() < deadline) {
            testing::run_frame(*app);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(app->preferences_store.worker.has_value());
        ASSERT_FALSE(app->login.queued_connection_save.has_value());
        // The streamed text is evaluated only when the check fails, that is when error_text holds
        // a value, so the dereference does not meet an empty optional.
        EXPECT_FALSE(app->preferences_store.error_text.has_value())
            << *app->preferences_store.error_text;
    }
    // What the file holds, read as a start-up load reads it.
    Preferences read_back() const {
        auto answer = load_preferences_file({*app->preferences_store.path});
        EXPECT_TRUE(answer.ok());
        // A failed load is recorded by the check above, and default preferences let the calling
        // test go on to its own comparisons.
        return answer ? answer.value()->preferences : Preferences{};
    }

    // Members are destroyed in reverse order, so app goes first and its folder last. Moving app
    // above home would take the folder away under a living application.
    testing::TempFolder home;
    std::shared_ptr<int> saves = std::make_shared<int>(0);
    std::unique_ptr<AppState> app;
};

constexpr char kServiceUrl[] = "https://service.example.test";

// Browsing and opening keep what the operator chose and typed in the Account & Team window
// and the administration loaded for it; a change of identity (here a sign-out, or another
// service address) forgets them.
TEST_F(CollaborationDispatch, OnlyAnIdentityChangeResetsTheAdministrationSelections) {
    const ResourceId organization(kLab.organization_id);
    // Each value differs from its default, for example Invitations where a reset gives Members, so
    // kept and forgotten can be told apart in every field.
    const auto choose = [&] {
        app.collaboration_view.selected_organization_id = organization;
        app.collaboration_view.team_tab = TeamTab::Invitations;
        app.collaboration_view.invite_email = "carol@example.test";
        app.collaboration_view.new_project_name = "Bench";
        app.administration.page_scope = AdministrationScope::organization(organization);
        app.administration.last_error = ServiceError::of(ServiceError::Kind::Conflict);
    };
    const auto kept = [&] {
        const CollaborationViewState& view = app.collaboration_view;
        return view.selected_organization_id == organization &&
               view.team_tab == TeamTab::Invitations && view.invite_email == "carol@example.test" &&
               view.new_project_name == "Bench" && app.administration.page_scope &&
               app.administration.last_error;
    };
    // Requires all fields at their defaults. A partial reset makes both kept() and forgotten()
    // false and so fails either loop.
    const auto forgotten = [&] {
        const CollaborationViewState& view = app.collaboration_view;
        return !view.selected_organization_id && view.team_tab == TeamTab::Members &&
               view.invite_email.empty() && view.new_project_name.empty() &&
               !app.administration.page_scope && !app.administration.last_error;
    };
    // This world has no service address or token. The selections have to survive these commands
    // even when the reads behind them cannot start.
    const std::vector<CollaborationCommand> browsing = {
        cmd::BrowseProjects{}, cmd::OpenProjectRecordings{kLab},
        cmd::OpenRemoteView{sample_recording(kViewedId)}};
    for (const CollaborationCommand& command : browsing) {
        SCOPED_TRACE(command.index());
        choose();
        run({command});
        EXPECT_TRUE(kept());
    }
    // No address was in force before, so going from none to one counts as a change of identity
    // too.
    const std::vector<CollaborationCommand> identity_changes = {
        cmd::SignOut{}, cmd::ApplyServiceAddress{"https://other.example.test"}};
    for (const CollaborationCommand& command : identity_changes) {
        SCOPED_TRACE(command.index());
        // Chosen anew each round, because the previous command has just cleared everything.
        choose();
        run({command});
        EXPECT_TRUE(forgotten());
    }
}

TEST(CollaborationDispatchPreferences, AppliedAddressIsStoredTrimmedAsSelfHosted) {
    PreferencesFolderWorld world;
    dispatch_collaboration_command(
        *world.app, {cmd::ApplyServiceAddress{" \t https://service.example.test  "}});
    world.settle();
    const ServerConnectionPreferences stored = world.read_back().server_connection;
    EXPECT_EQ(stored.mode, DeploymentMode::SelfHosted);
    EXPECT_EQ(stored.self_hosted_service_url, kServiceUrl);
    // The whole change, mode and address together, takes one write.
    EXPECT_EQ(*world.saves, 1);
}

TEST(CollaborationDispatchPreferences, AddressAppliedDuringASaveIsWrittenAfterIt) {
    PreferencesFolderWorld world;
    Preferences changed = world.app->preferences_store.stored->preferences;
    // A field the address command does not touch. Finding it in the file at the end shows that the
    // second write was built on the first and did not overwrite it with older preferences.
    changed.server_connection.skip_launch_sign_in = true;
    ASSERT_TRUE(save_preferences(world.app->preferences_store, changed).ok());
    // Makes sure the first save is still running when the address arrives; otherwise the test
    // would not reach the waiting path.
    ASSERT_TRUE(world.app->preferences_store.worker.has_value());

    dispatch_collaboration_command(*world.app, {cmd::ApplyServiceAddress{kServiceUrl}});
    world.settle();
    const ServerConnectionPreferences stored = world.read_back().server_connection;
    EXPECT_TRUE(stored.skip_launch_sign_in);
    EXPECT_EQ(stored.mode, DeploymentMode::SelfHosted);
    EXPECT_EQ(stored.self_hosted_service_url, kServiceUrl);
    // One save for the changed flag and one for the address that waited for it.
    EXPECT_EQ(*world.saves, 2);
}

// The login window saves the server it connects to and queues the commands that apply it;
// the commands find the connection saved and do not write it again.
TEST(CollaborationDispatchPreferences, LoginServerAndItsCommandsAreWrittenOnce) {
    PreferencesFolderWorld world;
    AppState& app = *world.app;
    // Started means this call has begun the one write the test allows. The commands follow while
    // it may still be running, and they must neither start a second write nor queue one.
    ASSERT_EQ(
        save_server_connection(app.preferences_store, app.login, {kServiceUrl, kIssuer, "morvel"})
            .value(),
        ConnectionSaveOutcome::Started);
    dispatch_collaboration_command(app, {cmd::ApplyServiceAddress{kServiceUrl},
                                         cmd::ApplyIdentitySettings{kIssuer, "morvel"}});
    // Finding the connection saved already is not a refusal, so no message appears.
    EXPECT_FALSE(app.collaboration_view.account_message.has_value());
    world.settle();
    const ServerConnectionPreferences stored = world.read_back().server_connection;
    EXPECT_EQ(stored.self_hosted_service_url, kServiceUrl);
    EXPECT_EQ(stored.self_hosted_oidc_issuer, kIssuer);
    EXPECT_EQ(stored.self_hosted_oidc_client_id, "morvel");
    EXPECT_EQ(*world.saves, 1);
}

}  // namespace
}  // namespace morvel
