// Whole sign-in attempts against the OpenID provider, with the scripted browser opening the
// authorization URL: the pending sign-in on the GUI side, the worker's kinds of failure, and
// the Google option.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "app/authentication/pending_sign_in.hpp"
#include "app/authentication/sign_in_callback_listener.hpp"
#include "app/authentication/sign_in_worker.hpp"
#include "collaboration/service_fixture.hpp"
#include "platform/raw_socket_client.hpp"
#include "support/url.hpp"

namespace morvel {
namespace {

using morvel::testing::BrowserOutcome;
using morvel::testing::free_callback_port;
using morvel::testing::IdentityProvider;
using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// Asks for a free callback port on each call, so attempts built from separate calls do not have to
// share one fixed port. The port ends up in loopback_port, which some tests read or replace before
// starting an attempt.
IdentitySettings provider_settings() {
    const IdentityProvider& provider = IdentityProvider::shared();
    auto settings = build_identity_settings(provider.issuer(), provider.public_client_id(),
                                            free_callback_port());
    EXPECT_TRUE(settings.ok());
    return std::move(settings).value();
}

// Gives the raw value, not percent- or plus-decoded, so spaces in a scope still show as "+". A URL
// that does not parse or has no query gives an empty string; a query without the key gives
// "<absent>", which keeps a missing parameter apart from one with an empty value. The added "&" at
// both ends lets the first and last parameters match like those in the middle and keeps a key from
// matching the tail of a longer one.
std::string query_value(const std::string& url, const std::string& key) {
    const auto parsed = parse_url(url);
    if (!parsed || !parsed->query)
        return {};
    std::string query = "&" + *parsed->query + "&";
    const auto at = query.find("&" + key + "=");
    if (at == std::string::npos)
        return "<absent>";
    // The 2 skips the "&" and the "=" around the key. For "&code=abc&state=x&" and the key
    // "state", the match is at 9, the value starts at 9 + 5 + 2 = 16, and the next "&" at 17 ends
    // it after one character.
    const auto from = at + key.size() + 2;
    return query.substr(from, query.find('&', from) - from);
}

// One attempt run the way the frames run it: the pending sign-in is polled, and the URL it
// hands out is opened by the scripted browser.
struct FramedAttempt {
    std::string url;
    // The first event that is not an authorization URL fills this; it stays empty if the attempt
    // gives none before the loop's time limit.
    std::optional<SignInEvent> outcome;
    BrowserOutcome browser;
};

// Runs one attempt to its end on the calling thread and returns what was seen. The browser options
// go to the scripted browser unchanged, which is how a test makes the user decline or the state
// arrive altered.
FramedAttempt run_framed(IdentityState& state, bool google,
                         const std::vector<std::string>& browser_options = {}) {
    FramedAttempt attempt;
    // The scripted browser stands in for the desktop's opener, under the same address rule.
    auto browser_output = std::make_shared<BrowserOutcome>();
    platform::OsSeam os;
    // The shared output is written on the browser's thread and read here only after that thread is
    // joined, so it needs no lock. The shared pointer keeps it alive for as long as the opener or
    // the thread holds it.
    os.open_url = [browser_output, browser_options](std::string_view url)
        -> Result<AnswerWorker<platform::OpenUrlAnswer>, platform::OpenUrlError> {
        if (!platform::is_openable_url(url))
            return err(platform::OpenUrlError::NotHttps);
        // The address is copied into a string for the thread, because the view passed in may not
        // outlive this call.
        auto worker = spawn_answer_worker<platform::OpenUrlAnswer>(
            "test-browser", [url = std::string(url), browser_output,
                             browser_options](Sender<platform::OpenUrlAnswer> answer) {
                *browser_output =
                    IdentityProvider::shared().run_browser(url, "alice", browser_options);
                answer.try_send(platform::OpenUrlAnswer{});
            });
        if (!worker)
            return err(platform::OpenUrlError::ThreadUnavailable);
        return std::move(worker).value();
    };
    CollaborationViewState view;
    start_oidc_sign_in_worker(state, view, true, google, os);
    EXPECT_FALSE(view.sign_in_notice) << *view.sign_in_notice;
    std::optional<AnswerWorker<platform::OpenUrlAnswer>> opened;
    const auto give_up = SteadyClock::now() + std::chrono::seconds(150);
    // Both conditions are needed: the final message may still lie in last_message when pending is
    // already cleared, and leaving then would lose the outcome. An attempt still pending after 150
    // seconds ends the loop and is reported by the check on pending below it.
    while ((state.pending || state.last_message) && SteadyClock::now() < give_up) {
        receive_sign_in_message(state, platform::system_clock());
        poll_sign_in_worker(state, platform::system_clock());
        if (!state.last_message) {
            std::this_thread::sleep_for(milliseconds(5));
            continue;
        }
        // Moving the event out leaves the optional engaged, so it is reset as well. Without the
        // reset the loop would take the emptied event again on the next round and not see that the
        // slot is free.
        SignInEvent message = std::move(*state.last_message);
        state.last_message.reset();
        if (const auto* url = std::get_if<SignInAuthorizationUrl>(&message)) {
            attempt.url = url->url;
            auto started = os.open_url(url->url);
            EXPECT_TRUE(started.ok()) << "the opener refused the address";
            if (started)
                opened = std::move(started).value();
        } else {
            attempt.outcome = std::move(message);
        }
    }
    EXPECT_FALSE(state.pending);
    if (opened) {
        // The answer starts as an error and is replaced when the browser's worker reports. The
        // join comes before the output is read, since it is what makes the other thread's write
        // complete and visible here.
        platform::OpenUrlAnswer answer = err(platform::OpenUrlError::OpenerFailed);
        EXPECT_EQ(opened->answer.recv_for(std::chrono::seconds(120), answer), RecvStatus::Received);
        opened->thread.join();
        attempt.browser = *browser_output;
    }
    return attempt;
}

// For a missing event or one that is not a failure, the test is already marked failed and
// Configuration is only a filler. A caller that expects Configuration therefore still fails in
// that case.
SignInFailure failure_of(const std::optional<SignInEvent>& event) {
    EXPECT_TRUE(event);
    const auto* failed = event ? std::get_if<SignInFailed>(&*event) : nullptr;
    EXPECT_TRUE(failed);
    return failed ? failed->failure : SignInFailure::Configuration;
}

// No attempt leaves a thread behind.
class SignInWorker : public ::testing::Test {
  protected:
    void TearDown() override {
        // The test body's locals are destroyed before TearDown runs, so a DirectAttempt has joined
        // its worker by now and a name found here belongs to a thread that outlived its attempt.
        for (const std::string& worker : running_worker_names()) {
            EXPECT_EQ(worker.find("sign-in"), std::string::npos) << worker;
        }
    }
};

TEST_F(SignInWorker, SignsInAgainstTheProvider) {
    IdentityState state{provider_settings()};
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    // Only the attempt itself runs under capture; both streams are collected before the checks, so
    // what the program wrote can be searched for the token.
    const FramedAttempt attempt = run_framed(state, false);
    const std::string logged =
        ::testing::internal::GetCapturedStderr() + ::testing::internal::GetCapturedStdout();

    ASSERT_TRUE(attempt.outcome);
    const auto* completed = std::get_if<SignInCompleted>(&*attempt.outcome);
    ASSERT_TRUE(completed) << static_cast<int>(failure_of(attempt.outcome));
    const SignedInAccount& account = completed->account;
    EXPECT_EQ(account.issuer, IdentityProvider::shared().issuer());
    EXPECT_EQ(account.subject, "alice");
    EXPECT_TRUE(account.email.has_value());
    EXPECT_TRUE(account.display_name.has_value());
    // The state is new, so this is its first attempt.
    EXPECT_EQ(account.attempt_generation, 1u);
    EXPECT_GT(account.expiry, platform::system_clock().wall_now());
    EXPECT_FALSE(account.access_token.empty());
    // The token shows nowhere: not in what the program wrote, not in the browser's page.
    EXPECT_EQ(logged.find(account.access_token), std::string::npos);
    EXPECT_EQ(attempt.browser.output.find(account.access_token), std::string::npos);
    // The output opens with the status of the last page: 200 here, 400 for the failures in
    // FailuresEndToEnd.
    EXPECT_EQ(attempt.browser.output.substr(0, 3), "200");

    EXPECT_EQ(state.status.kind, SignInStatus::Kind::SignedIn);
    EXPECT_EQ(state.status.identity.subject, "alice");
    EXPECT_TRUE(state.signed_in_session);

    EXPECT_EQ(query_value(attempt.url, "code_challenge_method"), "S256");
    EXPECT_EQ(query_value(attempt.url, "response_type"), "code");
    // An S256 challenge is a SHA-256 digest in base64url without padding: 32 bytes are 256 bits,
    // and at 6 bits a character that takes 43 characters.
    EXPECT_EQ(query_value(attempt.url, "code_challenge").size(), 43u);
    EXPECT_EQ(query_value(attempt.url, "state").size(), 64u);
    EXPECT_EQ(query_value(attempt.url, "nonce").size(), 64u);
    EXPECT_EQ(query_value(attempt.url, "prompt"), "<absent>");
    // The provider offers both, so both are asked for.
    EXPECT_EQ(query_value(attempt.url, "scope"), "openid+email+profile");

    // A session is recorded: a new start is refused until it is signed out.
    CollaborationViewState view;
    start_oidc_sign_in_worker(state, view, true, false);
    EXPECT_EQ(view.sign_in_notice, sign_in_failure_text(SignInFailure::PreviousWorker));
}

TEST_F(SignInWorker, FailuresEndToEnd) {
    const struct {
        const char* name;
        std::vector<std::string> browser;
        SignInFailure failure;
    } rows[] = {
        {"declined consent", {"--decline"}, SignInFailure::ProviderDeclined},
        {"tampered state", {"--tamper-state"}, SignInFailure::CallbackMismatch},
    };
    // Each row gets its own state and callback port, so a failed attempt has no bearing on the
    // next one.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        IdentityState state{provider_settings()};
        const FramedAttempt attempt = run_framed(state, false, row.browser);
        EXPECT_EQ(failure_of(attempt.outcome), row.failure);
        EXPECT_EQ(state.status.kind, SignInStatus::Kind::Failed);
        EXPECT_EQ(attempt.browser.output.substr(0, 3), "400");
    }
}

// The worker on its own thread, its messages read directly.
struct DirectAttempt {
    // Shared with the worker's request, so a test can raise it while the worker runs.
    SharedCancelFlag cancel = make_cancel_flag();
    Receiver<SignInEvent> events;
    WorkerHandle<void> thread;

    // Starts the worker without the pending sign-in, so a test sees each event in the order sent
    // and no polling takes one first.
    explicit DirectAttempt(const IdentitySettings& settings, bool google = false) {
        auto [sender, receiver] = make_channel<SignInEvent>(kSignInChannelCapacity);
        events = std::move(receiver);
        SignInRequest request{std::move(sender),
                              settings.issuer,
                              settings.client_id,
                              std::nullopt,
                              settings.wait,
                              settings.loopback_port,
                              cancel,
                              1,
                              google};
        // The lambda is mutable because the request is moved out of its capture. The sender
        // travels inside the request, so the channel closes when the worker is done with it, and a
        // receiver can tell the end from silence.
        auto spawned = spawn_worker(kSignInWorkerName, [request = std::move(request)]() mutable {
            run_oidc_sign_in(std::move(request));
        });
        EXPECT_TRUE(spawned.ok());
        thread = std::move(spawned).value();
    }
    // Joins without raising the cancel flag. A test that leaves early while the worker still waits
    // for a callback is held here until that wait runs out.
    ~DirectAttempt() { thread.join(); }

    // Blocks for up to 60 seconds for one event. If none comes, the test is marked failed and a
    // default-constructed event is returned, so callers still check which kind they got.
    SignInEvent next() {
        SignInEvent event;
        EXPECT_EQ(events.recv_for(std::chrono::seconds(60), event), RecvStatus::Received);
        return event;
    }
};

// The wait lasts three minutes; next() gives up after one, so a cancel that the wait did not
// see would show as no message rather than as the cancel.
TEST_F(SignInWorker, ACancelWhileTheBrowserWaitsEndsTheWait) {
    // Keeps the premise of this test true: if the wait were cut to less than the 60 seconds of
    // next(), a timeout could arrive in place of the cancel.
    static_assert(kSignInWait > std::chrono::minutes(2));
    DirectAttempt attempt(provider_settings());
    ASSERT_TRUE(std::holds_alternative<SignInAuthorizationUrl>(attempt.next()));
    // Most often the wait has begun by then; a cancel before it begins ends it too.
    std::this_thread::sleep_for(milliseconds(50));
    request_cancel(*attempt.cancel);
    EXPECT_EQ(failure_of(attempt.next()), SignInFailure::Cancelled);
}

TEST_F(SignInWorker, TheDeadlineEndsTheWait) {
    IdentitySettings settings = provider_settings();
    // Short enough to run out well inside the 60 seconds of next(). It is set before the attempt
    // is built, because the request takes its wait from the settings there.
    settings.wait = std::chrono::seconds(2);
    DirectAttempt attempt(settings);
    ASSERT_TRUE(std::holds_alternative<SignInAuthorizationUrl>(attempt.next()));
    EXPECT_EQ(failure_of(attempt.next()), SignInFailure::TimedOut);
}

TEST_F(SignInWorker, AHeldCallbackPortFailsBeforeAnyRequest) {
    // Port 0 lets the system pick a free port. The holder lives to the end of the test, so the
    // port stays taken for the whole attempt.
    auto holder = open_sign_in_callback_listener(0);
    ASSERT_TRUE(holder.ok());
    IdentitySettings settings = provider_settings();
    settings.loopback_port = holder->port();
    // An issuer nobody serves: reaching for it would fail with another kind.
    settings.issuer = "http://127.0.0.1:1";
    DirectAttempt attempt(settings);
    EXPECT_EQ(failure_of(attempt.next()), SignInFailure::CallbackPort);
    SignInEvent none;
    // Nothing more: the channel closes as the worker ends.
    EXPECT_EQ(attempt.events.recv_for(std::chrono::seconds(60), none), RecvStatus::Disconnected);
}

TEST_F(SignInWorker, DiscoveryFailuresAreOneKind) {
    IdentitySettings settings = provider_settings();
    for (const std::string& issuer :
         {std::string("http://127.0.0.1:1"), IdentityProvider::shared().issuer() + "/other"}) {
        SCOPED_TRACE(issuer);
        // The callback port is the same in both rounds. That works because the attempt is
        // destroyed, and its worker joined, at the end of each round, before the next one needs
        // the port.
        settings.issuer = issuer;
        DirectAttempt attempt(settings);
        EXPECT_EQ(failure_of(attempt.next()), SignInFailure::ProviderConfiguration);
    }
    // Differs from the first address above only in its host, a name in place of the loopback
    // address, and fails as a configuration error and not as a provider one.
    settings.issuer = "http://localhost:1";
    DirectAttempt refused(settings);
    EXPECT_EQ(failure_of(refused.next()), SignInFailure::Configuration);
}

// A canned provider on the test service whose discovery or token reply is held back: a cancel
// raised while it is held ends discovery as a provider failure and the exchange as an exchange
// failure, once the held reply is in.
TEST_F(SignInWorker, ACancelDuringDiscoveryOrExchange) {
    using morvel::testing::CollaborationService;
    const struct {
        const char* name;
        const char* slow_path;
        SignInFailure failure;
    } rows[] = {
        {"discovery", "/.well-known/openid-configuration", SignInFailure::ProviderConfiguration},
        {"exchange", "/token", SignInFailure::CodeExchange},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CollaborationService service;
        std::string issuer = service.address();
        issuer.pop_back();  // without its "/"
        // The document names the same issuer as the settings, as OpenID discovery requires;
        // another one would fail discovery without the cancel.
        const nlohmann::json discovery = {{"issuer", issuer},
                                          {"authorization_endpoint", issuer + "/auth"},
                                          {"token_endpoint", issuer + "/token"},
                                          {"jwks_uri", issuer + "/keys"}};
        const nlohmann::json keys = {
            {"keys", {{{"kty", "RSA"}, {"kid", "k"}, {"n", "AQAB"}, {"e", "AQAB"}}}}};
        const nlohmann::json token = {{"access_token", "a"}, {"token_type", "Bearer"}};
        for (const auto& [path, body] : {std::pair{"/.well-known/openid-configuration", discovery},
                                         std::pair{"/keys", keys}, std::pair{"/token", token}}) {
            // All three replies are in place before the worker starts, and only the row's slow
            // path gets "hold", so the worker runs freely up to that one request.
            nlohmann::json fault = {
                {"kind", "reply"}, {"status", 200}, {"path", path}, {"body", body.dump()}};
            if (std::string(path) == row.slow_path)
                fault["hold"] = true;
            service.add_fault(fault);
        }
        IdentitySettings settings = provider_settings();
        settings.issuer = issuer;
        DirectAttempt attempt(settings);
        // Only the exchange row gets as far as an authorization URL. A raw socket then plays the
        // browser's redirect: the state must be the one from the URL, or the callback would fail
        // as a mismatch, while the code may be anything, since the token reply is canned.
        if (std::string(row.slow_path) == "/token") {
            const SignInEvent url = attempt.next();
            ASSERT_TRUE(std::holds_alternative<SignInAuthorizationUrl>(url));
            const std::string state =
                query_value(std::get<SignInAuthorizationUrl>(url).url, "state");
            testing::RawSocketClient browser;
            ASSERT_TRUE(browser.connect(settings.loopback_port));
            browser.send("GET /callback?code=abc&state=" + state + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                         std::to_string(settings.loopback_port) + "\r\n\r\n");
        }
        // The order matters. A cancel before the request is held could end the worker at an
        // earlier step with another failure, and a release before the cancel would let the worker
        // go on without seeing it.
        EXPECT_TRUE(service.wait_for_held_requests()) << "the held request never came";
        request_cancel(*attempt.cancel);
        service.release_held_requests();
        EXPECT_EQ(failure_of(attempt.next()), row.failure);
    }
}

class GoogleOption : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* before = getenv(kGoogleBrokerIssuerVariable);
        // Copied into a string, because the pointer from getenv may become invalid once the test
        // calls setenv.
        if (before)
            saved_ = before;
    }
    void TearDown() override {
        if (saved_) {
            // A variable that was set, even to an empty string, is put back with its value; one
            // that was not set is removed again.
            setenv(kGoogleBrokerIssuerVariable, saved_->c_str(), 1);
        } else {
            unsetenv(kGoogleBrokerIssuerVariable);
        }
    }
    std::optional<std::string> saved_;
};

TEST_F(GoogleOption, OfferedOnlyForTheBrokerIssuer) {
    const std::string issuer = IdentityProvider::shared().issuer();
    setenv(kGoogleBrokerIssuerVariable, (issuer + "/elsewhere").c_str(), 1);
    IdentityState refused{provider_settings()};
    // Set in both halves of the test, so that the broker variable is what differs between the
    // refused start and the accepted one.
    refused.settings->account_linking_address = account_linking_address(issuer);
    CollaborationViewState view;
    start_oidc_sign_in_worker(refused, view, true, true);
    EXPECT_EQ(view.sign_in_notice, sign_in_failure_text(SignInFailure::GoogleUnavailable));
    EXPECT_FALSE(refused.pending);

    setenv(kGoogleBrokerIssuerVariable, issuer.c_str(), 1);
    IdentityState state{provider_settings()};
    state.settings->account_linking_address = account_linking_address(issuer);
    ASSERT_TRUE(state.settings->account_linking_address);
    // Well below the 150 seconds of run_framed, so an attempt left without a callback ends with
    // its own timeout inside the loop.
    state.settings->wait = std::chrono::seconds(30);
    const FramedAttempt attempt = run_framed(state, true);
    // The test provider is no broker: it answers the unknown prompt value with an error
    // redirect, which the listener takes as a declined sign-in.
    EXPECT_EQ(failure_of(attempt.outcome), SignInFailure::ProviderDeclined);
    EXPECT_EQ(query_value(attempt.url, "prompt"), "select_account");
    EXPECT_EQ(query_value(attempt.url, "kc_idp_hint"), "google");
    EXPECT_EQ(query_value(attempt.url, "code_challenge_method"), "S256");
}

}  // namespace
}  // namespace morvel
