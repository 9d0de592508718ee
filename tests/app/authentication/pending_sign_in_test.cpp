// The pending sign-in on the GUI thread against scripted workers: starts and their refusals,
// the worker's messages turned into status, stale messages of cancelled attempts, and the
// expiry on both clocks.
#include "app/authentication/pending_sign_in.hpp"
#include "poll_until.hpp"

#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

namespace morvel {
namespace {

using std::chrono::seconds;
using SignInStatusKind = SignInStatus::Kind;

// The two clocks start at unrelated values, so an expiry worked out from the wrong clock shows up
// as a plainly different number.
const platform::WallTime kWall{seconds(1'900'000'000)};
const platform::MonotonicTime kMonotonic{seconds(5000)};

// With google false the linking address stays unset, which is the state the "Google without the
// broker" row needs to be refused.
IdentitySettings settings(bool google = false) {
    IdentitySettings s{"https://id.example.test", "client", std::nullopt};
    if (google)
        s.account_linking_address = "https://id.example.test/account/x";
    return s;
}

// The generation has to equal the one of the attempt it answers. A fresh IdentityState counts from
// 0 and record_worker raises that first, so the first attempt of a test is generation 1.
SignedInAccount account(std::uint64_t generation, platform::WallTime expiry) {
    SignedInAccount a;
    a.issuer = "https://id.example.test";
    a.subject = "alice";
    a.access_token = "token";
    a.display_name = "Alice";
    a.expiry = expiry;
    a.attempt_generation = generation;
    return a;
}

// A worker whose messages the test writes: it waits for the gate, sends what it was given and
// ends (or throws).
struct ScriptedWorker {
    std::promise<void> gate;
};

// Puts the state where a running attempt would have it, without going through
// start_oidc_sign_in_worker: a live thread, its channel, a new generation and the status
// InProgress. The worker sends nothing until the caller opens the gate, so a test can act while
// the attempt is still running.
std::shared_ptr<ScriptedWorker> record_worker(IdentityState& state, std::vector<SignInEvent> events,
                                              bool throws = false) {
    auto script = std::make_shared<ScriptedWorker>();
    // The result of try_send is not looked at below, so the capacity must cover the longest
    // script; the scripts here send at most two messages into four slots.
    auto [sender, receiver] = make_channel<SignInEvent>(4);
    auto opened = script->gate.get_future().share();
    auto thread = spawn_worker("test-sign-in",
                               [opened, events, throws, sender = std::move(sender)]() mutable {
                                   opened.wait();
                                   for (auto& e : events)
                                       sender.try_send(e);
                                   // The throw comes after the messages are in the channel, so the
                                   // poll has both a result and an abnormal end to weigh.
                                   if (throws)
                                       throw std::runtime_error("stopped");
                               });
    EXPECT_TRUE(thread.ok());
    // The pending attempt carries the value the counter has now. A cancel raises the counter
    // further, and from then on the worker's messages belong to an older generation.
    const std::uint64_t generation = ++state.attempt_counter;
    // This helper has to stay above the fixture below, which is also called PendingSignIn: after
    // that declaration the bare name would mean the fixture and this line would not compile.
    state.pending = PendingSignIn{std::move(thread).value(), std::move(receiver),
                                  make_cancel_flag(), generation, false};
    state.status.kind = SignInStatusKind::InProgress;
    return script;
}

// Polls like the frames do until the worker is joined.
void poll_until_joined(IdentityState& state, const platform::Clock& clock) {
    testing::poll_until([&] {
        poll_sign_in_worker(state, clock);
        return !state.pending;
    });
    // A failed ASSERT returns from this helper and not from the test that called it, so the
    // caller's own checks still run afterwards.
    ASSERT_FALSE(state.pending);
}

SignInStatus failed(SignInFailure failure) {
    SignInStatus status;
    status.kind = SignInStatusKind::Failed;
    status.failure = failure;
    return status;
}

// No attempt leaves a thread behind.
class PendingSignIn : public ::testing::Test {
  protected:
    // Runs after the test body, when its local IdentityState is already gone. Both thread names
    // used here, "test-sign-in" and "morvel-oidc-sign-in", contain the text searched for, so a new
    // worker name must contain it too.
    void TearDown() override {
        for (const std::string& worker : running_worker_names()) {
            EXPECT_EQ(worker.find("sign-in"), std::string::npos) << worker;
        }
    }
};

TEST_F(PendingSignIn, WorkerMessagesBecomeStatus) {
    const platform::WallTime ahead = kWall + seconds(600);
    // Each row gets a fresh state, so its attempt is generation 1: account(1, ...) matches it and
    // account(2, ...) does not. An expiry equal to the current wall time already counts as
    // expired.
    const struct {
        const char* name;
        std::vector<SignInEvent> events;
        bool throws;
        SignInStatusKind status;
        // No value means the row expects an accepted session; this picks which half of the checks
        // below runs.
        std::optional<SignInFailure> failure;
    } rows[] = {
        {"completed",
         {SignInAuthorizationUrl{"u"}, SignInCompleted{account(1, ahead)}},
         false,
         SignInStatusKind::SignedIn,
         std::nullopt},
        {"completed but already expired",
         {SignInCompleted{account(1, kWall)}},
         false,
         SignInStatusKind::Failed,
         SignInFailure::UnusableSession},
        {"completed for another attempt",
         {SignInCompleted{account(2, ahead)}},
         false,
         SignInStatusKind::Failed,
         SignInFailure::UnusableSession},
        {"failed",
         {SignInFailed{SignInFailure::ProviderDeclined}},
         false,
         SignInStatusKind::Failed,
         SignInFailure::ProviderDeclined},
        {"silent end", {}, false, SignInStatusKind::Failed, SignInFailure::WorkerFailed},
        {"only the URL",
         {SignInAuthorizationUrl{"u"}},
         false,
         SignInStatusKind::Failed,
         SignInFailure::WorkerFailed},
        {"stopped abnormally after its result",
         {SignInFailed{SignInFailure::CodeExchange}},
         true,
         SignInStatusKind::Failed,
         SignInFailure::WorkerFailed},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        platform::ManualClock clock(kWall, kMonotonic);
        IdentityState state{settings()};
        // The script is dropped at the end of this statement. The worker's shared future keeps the
        // gate's state alive, so the thread can still pass it.
        record_worker(state, row.events, row.throws)->gate.set_value();
        std::vector<SignInEvent> seen;
        // Takes the waiting message after each poll, as the pump does. The take also follows the
        // poll that joins the worker, so a failure reported at the join is still collected before
        // the loop ends.
        while (state.pending) {
            poll_sign_in_worker(state, clock);
            if (state.last_message) {
                seen.push_back(std::move(*state.last_message));
                state.last_message.reset();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(state.status.kind, row.status);
        // Even the worker that sent nothing must leave a message, because the poll reports the
        // failure in its place. The check also guards the calls of back() below.
        ASSERT_FALSE(seen.empty());
        if (row.failure) {
            EXPECT_EQ(state.status, failed(*row.failure));
            // The last message and the status must name the same failure. In the row that throws,
            // WorkerFailed has to win over the CodeExchange the worker had sent before.
            const auto* last = std::get_if<SignInFailed>(&seen.back());
            ASSERT_TRUE(last);
            EXPECT_EQ(last->failure, *row.failure);
            EXPECT_FALSE(state.signed_in_session);
            continue;
        }
        const auto* completed = std::get_if<SignInCompleted>(&seen.back());
        ASSERT_TRUE(completed);
        EXPECT_EQ(state.status.identity.subject, "alice");
        EXPECT_EQ(state.status.identity.display_name, "Alice");
        EXPECT_TRUE(state.signed_in_session);
        EXPECT_EQ(state.session_expiry_wall, ahead);
        // 600 seconds are left on the wall clock, so the monotonic expiry is 5000 + 600 = 5600
        // seconds.
        EXPECT_EQ(state.session_expiry_monotonic, kMonotonic + seconds(600));
    }
}

// The counter tells the story: the first attempt is 1, the cancel makes it 2, the refused start
// leaves it at 2 and the accepted start makes it 3. The last part records attempt 4 and cancels it
// as well.
TEST_F(PendingSignIn, CancelMakesTheOldWorkerStaleAndRestartWaitsForItsJoin) {
    platform::ManualClock clock(kWall, kMonotonic);
    IdentityState state{settings()};
    CollaborationViewState view;
    int spawned = 0;
    platform::OsSeam os;
    os.clock = &clock;
    // The body handed in is ignored and an empty one runs under the same name, so no real sign-in
    // takes place, yet there is a real thread for the poll to join.
    os.spawn = [&](std::string name, std::function<void()>) {
        ++spawned;
        EXPECT_EQ(name, "morvel-oidc-sign-in");
        return spawn_worker(std::move(name), [] {});
    };
    auto old = record_worker(state, {SignInCompleted{account(1, kWall + seconds(600))}});
    // The gate is still closed here, so a cancel that waited for the worker to end would hang the
    // test.
    ASSERT_TRUE(cancel_pending_sign_in(state).ok());
    EXPECT_EQ(state.status.kind, SignInStatusKind::Idle);
    ASSERT_TRUE(state.last_message);
    // The message carries the generation after the cancel, 2, and not the 1 of the attempt that
    // was cancelled.
    EXPECT_EQ(std::get<SignInSignedOut>(*state.last_message).attempt_generation, 2u);
    state.last_message.reset();  // the pump took it

    // The old worker still runs: a restart is refused and changes nothing.
    start_oidc_sign_in_worker(state, view, true, false, os);
    EXPECT_EQ(view.sign_in_notice, sign_in_failure_text(SignInFailure::PreviousWorker));
    EXPECT_EQ(spawned, 0);
    EXPECT_EQ(state.attempt_counter, 2u);
    ASSERT_TRUE(state.pending);
    // The refused start must leave the old attempt with its cancel flag raised; replacing or
    // clearing it would let the old worker pass for a current one.
    EXPECT_TRUE(is_cancelled(*state.pending->cancel));

    // Its late Completed is dropped; the join happens on a later poll.
    old->gate.set_value();
    poll_until_joined(state, clock);
    EXPECT_EQ(state.status.kind, SignInStatusKind::Idle);
    // Neither the stale result nor the end of the stale worker may put a message here. The
    // cancel's own message was taken above, so anything found now would come from the poll.
    EXPECT_FALSE(state.last_message);
    EXPECT_FALSE(state.signed_in_session);

    // The start ends what the account area said of the attempt or session before it, and
    // remembers the window it was started from.
    view.account_message = "The collaboration service request timed out.";
    // The origin has to be noted before the start, which takes the window from the view.
    note_refusal_origin(view, CollaborationWindow::AccountTeam);
    start_oidc_sign_in_worker(state, view, true, false, os);
    EXPECT_FALSE(view.sign_in_notice);
    EXPECT_FALSE(view.account_message);
    EXPECT_EQ(view.sign_in_window, CollaborationWindow::AccountTeam);
    EXPECT_EQ(spawned, 1);
    EXPECT_EQ(state.attempt_counter, 3u);
    EXPECT_EQ(state.status.kind, SignInStatusKind::InProgress);
    // That worker ends without a word: the current attempt fails with kind 4.
    poll_until_joined(state, clock);
    EXPECT_EQ(state.status, failed(SignInFailure::WorkerFailed));

    // A cancelled worker that ends silently fails nothing.
    state.last_message.reset();
    // The cancel below comes before the gate opens, so the worker's end is already that of a stale
    // attempt when the poll sees it.
    auto silent = record_worker(state, {});
    ASSERT_TRUE(cancel_pending_sign_in(state).ok());
    silent->gate.set_value();
    poll_until_joined(state, clock);
    EXPECT_EQ(state.status.kind, SignInStatusKind::Idle);
    // The message left is the one from the cancel; the silent end has not replaced it with a
    // SignInFailed.
    EXPECT_TRUE(std::holds_alternative<SignInSignedOut>(*state.last_message));
}

// A row with 0 spawns is refused before a thread is asked for. A row with 1 has passed those
// checks and fails at the thread itself, which also shows that the Google start is let through
// once the linking address is set.
TEST_F(PendingSignIn, StartRefusals) {
    platform::ManualClock clock(kWall, kMonotonic);
    int spawned = 0;
    platform::OsSeam os;
    os.clock = &clock;
    os.spawn = [&](std::string, std::function<void()>) -> Result<WorkerHandle<void>, std::string> {
        ++spawned;
        return err(std::string("no threads"));
    };
    const std::string not_set_up(kSignInNotSetUpText);
    const auto text = [](SignInFailure f) { return std::string(sign_in_failure_text(f)); };
    const struct {
        const char* name;
        std::function<void(IdentityState&)> prepare;
        bool service = true;
        bool google = false;
        std::string notice;
        int spawns;
    } rows[] = {
        {"no service address", [](IdentityState&) {}, false, false, not_set_up, 0},
        {"no identity settings", [](IdentityState& s) { s.settings.reset(); }, true, false,
         not_set_up, 0},
        {"Google without the broker", [](IdentityState&) {}, true, true,
         text(SignInFailure::GoogleUnavailable), 0},
        {"signed in", [](IdentityState& s) { s.signed_in_session = true; }, true, false,
         text(SignInFailure::PreviousWorker), 0},
        {"message waiting",
         [](IdentityState& s) { s.last_message = SignInFailed{SignInFailure::TimedOut}; }, true,
         false, text(SignInFailure::PreviousWorker), 0},
        {"generations exhausted",
         [](IdentityState& s) { s.attempt_counter = std::numeric_limits<std::uint64_t>::max(); },
         true, false, text(SignInFailure::IdentifiersExhausted), 0},
        {"no thread", [](IdentityState&) {}, true, false, text(SignInFailure::WorkerFailed), 1},
        {"Google with the broker, no thread", [](IdentityState& s) { s.settings = settings(true); },
         true, true, text(SignInFailure::WorkerFailed), 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        IdentityState state{settings()};
        row.prepare(state);
        CollaborationViewState view;
        // The refusal must replace this older notice but leave the account message alone, because
        // nothing has ended the attempt or session it speaks of.
        view.sign_in_notice = "earlier";
        view.account_message = "still true";
        spawned = 0;
        start_oidc_sign_in_worker(state, view, row.service, row.google, os);
        EXPECT_EQ(view.sign_in_notice, row.notice);
        EXPECT_EQ(view.account_message, "still true");
        EXPECT_EQ(spawned, row.spawns);
        EXPECT_FALSE(state.pending);
        EXPECT_NE(state.status.kind, SignInStatusKind::InProgress);
    }
}

// The first cancel moves the counter from max - 1 to max, the last value it can hold, and still
// signs out. The second has no next generation and must fail rather than wrap to 0, where old
// numbers would be handed out again.
TEST_F(PendingSignIn, CancelAtTheEndOfTheCounter) {
    IdentityState state{settings()};
    state.attempt_counter = std::numeric_limits<std::uint64_t>::max() - 1;
    state.signed_in_session = true;
    state.session_expiry_monotonic = kMonotonic;
    ASSERT_TRUE(cancel_pending_sign_in(state).ok());
    EXPECT_FALSE(state.signed_in_session);
    EXPECT_FALSE(state.session_expiry_monotonic);
    const auto exhausted = cancel_pending_sign_in(state);
    ASSERT_FALSE(exhausted.ok());
    EXPECT_EQ(exhausted.error(), SignInFailure::IdentifiersExhausted);
    // The same failure has to reach the caller, the status and the message slot, so that no reader
    // is left with the earlier signed-out state.
    EXPECT_EQ(state.status, failed(SignInFailure::IdentifiersExhausted));
    EXPECT_EQ(std::get<SignInFailed>(*state.last_message).failure,
              SignInFailure::IdentifiersExhausted);
}

// The monotonic session expiry counts the time left on the wall clock at acceptance, so a
// clock step later does not stretch the session.
TEST_F(PendingSignIn, SessionExpiryOnBothClocks) {
    platform::ManualClock clock(kWall, kMonotonic);
    IdentityState state{settings()};
    // No worker takes part in this test: the result is accepted directly, so the counter is set by
    // hand to match the generation 4 of the account.
    state.attempt_counter = 4;
    const auto outcome =
        accept_sign_in_result(state, SignInCompleted{account(4, kWall + seconds(90))}, clock);
    EXPECT_TRUE(std::holds_alternative<SignInCompleted>(outcome));
    EXPECT_EQ(state.session_expiry_wall, kWall + seconds(90));
    EXPECT_EQ(state.session_expiry_monotonic, kMonotonic + seconds(90));
    // A URL passes through without touching the status.
    const auto url = accept_sign_in_result(state, SignInAuthorizationUrl{"x"}, clock);
    EXPECT_TRUE(std::holds_alternative<SignInAuthorizationUrl>(url));
    EXPECT_EQ(state.status.kind, SignInStatusKind::SignedIn);
}

}  // namespace
}  // namespace morvel
