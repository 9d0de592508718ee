// How the host applies the login window's actions: the checks and texts of saving the
// organization server, the commands that start a sign-in, the trial refusal, close and the
// start-up preference, and the server save that waits for a running preferences operation.
#include "ui/window/login_outcomes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "app/authentication/identity_settings.hpp"
#include "app/shell/collaboration/collaboration_reset.hpp"
#include "support/worker.hpp"

namespace morvel::ui {
namespace {

namespace cmd = collaboration_command;

// Drives apply_login_actions over an AppState held in memory and checks where its effects land:
// the failure text on the login form, the commands put on the frame, the pending flag of the
// prompt and the stored server connection. The view is built once in SetUp, and a test rebuilds or
// edits it where the next apply should see other state. Tests of a busy store first park a gated
// worker in it. They then release and poll the worker before they flush the waiting save, because
// polling alone does not write it.
struct LoginOutcomes : ::testing::Test {
    AppState app;
    LoginView view;

    void SetUp() override {
        // No configuration folder: saves are accepted at once, in memory.
        app.preferences_store = make_preferences_store(PreferencesLauncher{});
        // Starts as true so that a test can tell a window that was kept from one that Close shut:
        // Close clears the flag.
        app.login_prompt_pending = true;
        // Built last, so that the view reflects the store and the flag set above.
        view = build_login_view(app);
    }
    void apply(const LoginActions& actions) { apply_login_actions(app, view, actions); }
    // Reads what the store holds at the moment. A change that still waits in
    // login.queued_connection_save does not show here.
    const ServerConnectionPreferences& saved() const {
        return app.preferences_store.stored->preferences.server_connection;
    }
    // A preferences worker that answers only when `release` is set.
    std::promise<void> release;
    // Can run once per test, since a promise gives out its future a single time. `release` is
    // declared after `app` and so is destroyed before it: if a test ends early, the abandoned
    // promise still wakes the waiting thread.
    void hold_preferences_busy() {
        auto gate = std::make_shared<std::shared_future<void>>(release.get_future().share());
        // The worker answers with the preferences that were stored when it was started, so
        // finishing it changes no saved value by itself.
        auto worker = spawn_answer_worker<PreferencesAnswer>(
            "morvel-preferences", [gate, stored = app.preferences_store.stored](
                                      Sender<PreferencesAnswer> answer) {
                gate->wait();
                answer.try_send(PreferencesAnswer(stored));
            });
        ASSERT_TRUE(worker);
        app.preferences_store.worker = std::move(*worker);
        app.preferences_store.worker_kind = PreferencesWorkerKind::Load;
    }
    // Releases the gate, waits for the thread to end and only then polls. The answer is sent
    // before the thread ends, so a single poll is enough to take it.
    void finish_preferences_worker() {
        release.set_value();
        while (!app.preferences_store.worker->thread.is_finished())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        poll_preferences_worker(app.preferences_store);
    }
};

// The last field, google, stays false, so the sign-in that follows is the plain one. A test that
// wants the other kind sets the field itself.
login_action::ConnectSelfHosted connect(std::string url, std::string issuer, std::string client) {
    return {std::move(url), std::move(issuer), std::move(client), false};
}

// A refusal may leave one trace, the failure text. The cases share one app, so anything that a
// refused action let through would also show up in the cases after it.
TEST_F(LoginOutcomes, ConnectRefusalsKeepTheWindowAndChangeNothing) {
    struct Case {
        const char* what;
        login_action::ConnectSelfHosted action;
        bool managed;
        bool pending;
        const char* expected;
    };
    const char* url = "https://morvel.example.org";
    const char* issuer = "https://id.example.org/realms/lab";
    // Several rows hold two mistakes at once to fix the order of the checks: an empty URL with a
    // tab in the issuer reports the tab, not the missing URL. The bytes c2 85 are U+0085 in UTF-8,
    // a control character that a test for bytes below 0x20 would miss. A null `expected` asks for
    // a refusal of whatever wording.
    const Case cases[] = {
        {"managed by the environment", connect(url, issuer, "morvel-native"), true, false,
         kManagedConnectionText},
        {"a sign-in still runs", connect(url, issuer, "morvel-native"), false, true,
         kSignInStillRunningText},
        {"a control character in the URL comes before one in the issuer",
         connect("https://morvel.example.org\x01", "https://id\t.example.org", "c"), false, false,
         "Server URL cannot contain control characters."},
        {"a tab in the issuer before any emptiness check", connect("", "https://id\t.org", ""),
         false, false, "Identity issuer cannot contain control characters."},
        {"C1 control in the client id", connect(url, issuer, "morvel\xc2\x85native"), false,
         false, "Public client ID cannot contain control characters."},
        {"a URL of spaces only", connect("   ", issuer, "morvel-native"), false, false,
         kServerUrlMissingText},
        {"a blank issuer", connect(url, "  ", "morvel-native"), false, false,
         kIdentityMissingText},
        {"a blank client id", connect(url, issuer, " "), false, false, kIdentityMissingText},
        {"a plain-http server address", connect("http://morvel.example.org", issuer, "c"), false,
         false, nullptr},
        {"an issuer with a query", connect(url, "https://id.example.org/?a=b", "c"), false,
         false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app.environment_overrides_active = c.managed;
        view = build_login_view(app);
        if (c.pending) {
            // Written into the view after the rebuild, which would otherwise replace it. The
            // rebuild for the next row drops it again.
            view.sign_in_status = SignInStatus{};
            view.sign_in_status->kind = SignInStatus::Kind::InProgress;
        }
        apply({c.action});
        // Has to be an ASSERT, because the optional is dereferenced just below.
        ASSERT_TRUE(app.login.form.failure.has_value());
        if (c.expected) {
            EXPECT_EQ(*app.login.form.failure, c.expected);
        }
        EXPECT_TRUE(app.frame.collaboration_commands.empty());
        EXPECT_TRUE(app.login_prompt_pending);
        EXPECT_EQ(saved(), ServerConnectionPreferences{});
        // Without this, the next row could pass on the text left by this one.
        app.login.form.failure.reset();
    }
}

// The spaces around the three values include a no-break space, U+00A0, before the issuer, so
// trimming has to know more than ASCII blanks. The trimmed values go both to the store and into
// the commands.
TEST_F(LoginOutcomes, ConnectStoresTheTrimmedServerAndAsksForTheConnectionAndASignIn) {
    app.login.form.failure = "an older refusal";
    login_action::ConnectSelfHosted action = connect(
        "  https://morvel.example.org ", "\u00a0https://id.example.org/realms/lab", "native  ");
    action.google = true;
    apply({action});
    EXPECT_EQ(app.login.form.failure, std::nullopt);
    EXPECT_EQ(saved().mode, DeploymentMode::SelfHosted);
    // The address is stored as typed apart from the trimming: no slash is added at its end.
    EXPECT_EQ(saved().self_hosted_service_url, "https://morvel.example.org");
    EXPECT_EQ(saved().self_hosted_oidc_issuer, "https://id.example.org/realms/lab");
    EXPECT_EQ(saved().self_hosted_oidc_client_id, "native");
    // The order is part of the check. The sign-in comes last so that it runs against the address
    // and the identity settings applied before it.
    const CollaborationCommands expected = {
        cmd::ApplyServiceAddress{"https://morvel.example.org"},
        cmd::ApplyIdentitySettings{"https://id.example.org/realms/lab", "native"},
        cmd::SignInWithGoogle{}};
    EXPECT_EQ(app.frame.collaboration_commands, expected);
    EXPECT_TRUE(app.login_prompt_pending);  // the pump closes it once signed in
}

// Only what differs from the connection in force is applied: applying resets the session, and
// the sign-in after it would be refused in the same frame.
TEST_F(LoginOutcomes, ConnectAppliesOnlyWhatDiffersFromTheConnectionInForce) {
    // Puts a connection in force for the cases to be compared with. The commands are only queued
    // here and nothing carries them out, so each case meets this same connection.
    ASSERT_TRUE(set_collaboration_service_address(app, "https://morvel.example.org"));
    app.identity.settings = build_identity_settings("https://id.example.org", "native").value();
    // The first address has a leading space and a slash at its end, yet counts as the one in
    // force, so it brings a sign-in alone. The other two rows change one part each and get the
    // command for that part only.
    const struct {
        const char* url;
        const char* issuer;
        const char* client_id;
        CollaborationCommands expected;
    } cases[] = {
        {" https://morvel.example.org/", "https://id.example.org", "native", {cmd::SignIn{}}},
        {"https://other.example.org", "https://id.example.org", "native",
         {cmd::ApplyServiceAddress{"https://other.example.org"}, cmd::SignIn{}}},
        {"https://morvel.example.org", "https://id.example.org", "other",
         {cmd::ApplyIdentitySettings{"https://id.example.org", "other"}, cmd::SignIn{}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + std::string(" ") + c.client_id);
        // No frame runs here to take the commands away, so those of the case before would still be
        // in the list.
        app.frame.collaboration_commands.clear();
        apply({connect(c.url, c.issuer, c.client_id)});
        EXPECT_EQ(app.login.form.failure, std::nullopt);
        EXPECT_EQ(app.frame.collaboration_commands, c.expected);
    }
}

// Splits the two effects of connecting: the commands go out at once, while the write to the
// preferences waits in the login state until the worker is done.
TEST_F(LoginOutcomes, ConnectWhilePreferencesAreBusyIsSavedAfterThem) {
    hold_preferences_busy();
    view = build_login_view(app);
    apply({connect("https://morvel.example.org", "https://id.example.org", "native")});
    EXPECT_EQ(app.login.form.failure, std::nullopt);
    // Three commands: the address, the identity settings and the sign-in.
    EXPECT_EQ(app.frame.collaboration_commands.size(), 3u);  // applied for this launch at once
    EXPECT_EQ(saved().self_hosted_service_url, "");
    ASSERT_TRUE(app.login.queued_connection_save.has_value());

    // The order matters: the worker must be finished and polled before the flush finds a store
    // that can take the save.
    finish_preferences_worker();
    flush_queued_connection_save(app.preferences_store, app.login);
    EXPECT_FALSE(app.login.queued_connection_save.has_value());
    EXPECT_EQ(saved().mode, DeploymentMode::SelfHosted);
    EXPECT_EQ(saved().self_hosted_service_url, "https://morvel.example.org");
    EXPECT_EQ(saved().self_hosted_oidc_client_id, "native");
}

// The text here is a notice and no refusal: the three commands are still queued, and only the
// store stays as it was.
TEST_F(LoginOutcomes, ConnectWithPreferencesNotLoadedSaysItIsForThisLaunchOnly) {
    app.preferences_store.settled = false;  // the load failed
    view = build_login_view(app);
    apply({connect("https://morvel.example.org", "https://id.example.org", "native")});
    EXPECT_EQ(app.login.form.failure, kServerNotSavedText);
    EXPECT_EQ(app.frame.collaboration_commands.size(), 3u);
    EXPECT_EQ(saved(), ServerConnectionPreferences{});

    // A save that waited for a load that then failed is dropped with the same text.
    app.login.form.failure.reset();
    // Only the address is set. The two empty braces are empty optionals, which stand for fields
    // that do not change.
    app.login.queued_connection_save = ServerConnectionChange{"https://a.example", {}, {}};
    flush_queued_connection_save(app.preferences_store, app.login);
    EXPECT_EQ(app.login.form.failure, kServerNotSavedText);
    EXPECT_FALSE(app.login.queued_connection_save.has_value());
}

// The second change names only an address. Its empty optionals must not wipe the issuer and client
// id of the first, so the queue ends with the address of b and the identity of a.
TEST_F(LoginOutcomes, QueuedChangesMergeFieldByField) {
    hold_preferences_busy();
    ASSERT_EQ(save_server_connection(app.preferences_store, app.login,
                                     {"https://a.example", "https://id.a", "a"})
                  .value(),
              ConnectionSaveOutcome::Queued);
    ASSERT_EQ(save_server_connection(app.preferences_store, app.login,
                                     {"https://b.example", std::nullopt, std::nullopt})
                  .value(),
              ConnectionSaveOutcome::Queued);
    EXPECT_EQ(app.login.queued_connection_save,
              (ServerConnectionChange{"https://b.example", "https://id.a", "a"}));
    finish_preferences_worker();
}

TEST_F(LoginOutcomes, SignInTrialSignInConfiguredCancelAndClose) {
    app.login.form.failure = "an older refusal";
    // The flag is false here, which leads to the refusal about the endpoint. With true, below, the
    // managed connection is the reason instead.
    apply({login_action::SignInTrial{false}});
    EXPECT_EQ(app.login.form.failure, "This build does not bundle a Morvel Trial Server endpoint.");
    EXPECT_TRUE(app.frame.collaboration_commands.empty());

    app.environment_overrides_active = true;
    // The view was not rebuilt after the flag changed, so this refusal rests on the value in
    // `app`, not on the view.
    apply({login_action::SignInTrial{true}});
    EXPECT_EQ(app.login.form.failure, kManagedConnectionText);

    // One call carries three actions, and their commands come out in the same order. Signing in
    // with the configured server still works while the environment manages the connection, and it
    // clears the older refusal. Cancelling is expressed as a sign-out.
    apply({login_action::SignInConfigured{false}, login_action::SignInConfigured{true},
           login_action::CancelSignIn{}});
    EXPECT_EQ(app.login.form.failure, std::nullopt);
    const CollaborationCommands expected = {cmd::SignIn{}, cmd::SignInWithGoogle{},
                                            cmd::SignOut{}};
    EXPECT_EQ(app.frame.collaboration_commands, expected);

    app.login.form.failure = "an older refusal";
    apply({login_action::Close{}});
    EXPECT_FALSE(app.login_prompt_pending);
    EXPECT_EQ(app.login.form.failure, std::nullopt);
}

// Covers a value that is already saved, a real change, and a change asked for while the store is
// busy.
TEST_F(LoginOutcomes, SkipAtStartupSavesOnlyAChangeAndOnlyWhenReady) {
    apply({login_action::SetSkipLaunchSignIn{false}});  // already the saved value
    EXPECT_EQ(app.login.form.failure, std::nullopt);
    apply({login_action::SetSkipLaunchSignIn{true}});
    EXPECT_TRUE(saved().skip_launch_sign_in);

    hold_preferences_busy();
    // Unlike the server connection, this preference is not queued while the store is busy: the
    // change is refused and the saved value stays true.
    apply({login_action::SetSkipLaunchSignIn{false}});
    EXPECT_EQ(app.login.form.failure, kPreferencesBusyForLoginText);
    EXPECT_TRUE(saved().skip_launch_sign_in);
    // The refusal lasts while the preferences are busy and goes with the frame that finds them
    // ready, with no other action.
    view = build_login_view(app);
    apply({});
    EXPECT_EQ(app.login.form.failure, kPreferencesBusyForLoginText);
    finish_preferences_worker();
    view = build_login_view(app);
    apply({});
    EXPECT_EQ(app.login.form.failure, std::nullopt);
}

// An apply without actions still looks at the refusal on show and drops it once its cause is gone.
// The view is edited directly, since it is where the running sign-in is read from.
TEST_F(LoginOutcomes, ARefusalBecauseASignInRanGoesOnceItHasEnded) {
    view.sign_in_status = SignInStatus{};
    view.sign_in_status->kind = SignInStatus::Kind::InProgress;
    apply({connect("https://morvel.example.org", "https://id.example.org/realms/lab", "c")});
    EXPECT_EQ(app.login.form.failure, kSignInStillRunningText);
    apply({});
    EXPECT_EQ(app.login.form.failure, kSignInStillRunningText) << "the sign-in still runs";
    view.sign_in_status.reset();
    apply({});
    EXPECT_EQ(app.login.form.failure, std::nullopt);

    // A refusal of what was typed is no passing state: it stays.
    apply({connect("   ", "https://id.example.org/realms/lab", "c")});
    // The same empty apply that cleared the refusal above must leave this one, as its cause lies
    // in the text that was entered.
    apply({});
    EXPECT_EQ(app.login.form.failure, kServerUrlMissingText);
}

// The batch holds four kinds of action, each of which has an effect in the tests above, so an
// untouched state shows that the whole batch was dropped.
TEST_F(LoginOutcomes, EverythingIsDroppedWhileTheWorkspaceCloses) {
    app.monitor_set.window_closing = true;
    // The prompt is still pending at this point, so the closing workspace alone makes the window
    // unwanted.
    EXPECT_FALSE(login_window_wanted(app));
    apply({login_action::Close{}, login_action::SignInConfigured{false},
           login_action::SetSkipLaunchSignIn{true},
           connect("https://morvel.example.org", "https://id.example.org", "native")});
    // Still true although the batch began with Close.
    EXPECT_TRUE(app.login_prompt_pending);
    EXPECT_TRUE(app.frame.collaboration_commands.empty());
    EXPECT_EQ(saved(), ServerConnectionPreferences{});
}

}  // namespace
}  // namespace morvel::ui
