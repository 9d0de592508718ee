// The collaboration pump's order and its session steps, with an injected clock, a recording
// browser opener and a sign-in worker whose events the test scripts.
#include "app/shell/collaboration/sign_in_step.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/collaboration/service_transport.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/collaboration/collaboration_publication.hpp"
#include "app/shell/collaboration/collaboration_pump.hpp"

namespace morvel {
namespace {

using namespace std::chrono_literals;
using SignInStatusKind = SignInStatus::Kind;

constexpr char kAddress[] = "https://service.example.test/";

// The test stands in for the sign-in worker: it holds the sending end of the event channel and
// decides in which frame an event arrives. The clock moves when a test sets it, and addresses to
// open are recorded instead of reaching a browser.
class SignInStep : public ::testing::Test {
  protected:
    SignInStep() { fresh(); }

    // A new application whose reads, publish requests and downloads know the service; its
    // reads start workers that end at once without an answer.
    void fresh() {
        // Table tests call this again for each case, so the recorded addresses and both clocks,
        // which outlive the application, are set back along with it.
        state = std::make_unique<AppState>();
        opened.clear();
        // With these values a session of 3600 s signed in at once ends at 1,800,003,600 s on the
        // wall clock and at 4600 s on the monotonic one.
        clock.set_wall(platform::WallTime(std::chrono::seconds(1'800'000'000)));
        clock.set_monotonic(platform::MonotonicTime(1000s));
        state->collaboration_os.clock = &clock;
        state->collaboration_os.open_url = [this](std::string_view url)
            -> Result<AnswerWorker<platform::OpenUrlAnswer>, platform::OpenUrlError> {
            // The address is recorded before the refusal, so a test can count openings that failed
            // to start.
            opened.emplace_back(url);
            return err(platform::OpenUrlError::OpenerUnavailable);
        };
        state->identity.settings = IdentitySettings{"https://issuer.example.test", "client", {}};
        EXPECT_TRUE(set_collaboration_service_address(*state, kAddress).ok());
        // The download client keeps its own address. A sign-in completes only when the
        // collaboration, publishing and download addresses are all set.
        state->download_request.service_address = validate_service_origin(kAddress).value();
        state->collaboration_reads.spawn = [](std::string name, std::function<void()>,
                                              const WorkerOptions&) {
            // The read's real work is dropped and an empty thread starts in its place, so a read
            // can be asked for without any request leaving the test.
            return spawn_worker(std::move(name), [] {});
        };
    }

    // A sign-in attempt whose worker has already ended; its events are what the test sends.
    Sender<SignInEvent> start_attempt() {
        // The caller keeps the sender, so events can still be sent although the worker's thread
        // has ended. Four places are more than a test queues between two frames.
        auto [sender, receiver] = make_channel<SignInEvent>(4);
        auto thread = spawn_worker("test-sign-in", [] {});
        EXPECT_TRUE(thread.ok());
        // Raising the counter makes this the newest attempt. An account made before this call
        // would carry the number of the attempt before and be taken as stale.
        const std::uint64_t generation = ++state->identity.attempt_counter;
        state->identity.pending = PendingSignIn{std::move(thread).value(), std::move(receiver),
                                                make_cancel_flag(), generation, false};
        state->identity.status.kind = SignInStatusKind::InProgress;
        // A structured binding is not moved implicitly on return, so without the explicit move
        // this would ask for a copy of the sender.
        return std::move(sender);
    }

    // The expiry is counted from the manual wall clock, so a lifetime of 0 s expires exactly now
    // and a negative one has already passed. The generation is read at the time of the call, hence
    // after start_attempt.
    SignedInAccount account(std::chrono::seconds lifetime = 3600s) const {
        SignedInAccount a;
        a.issuer = "https://issuer.example.test";
        a.subject = "alice";
        a.access_token = "token-of-alice";
        a.expiry = clock.wall_now() + lifetime;
        a.attempt_generation = state->identity.attempt_counter;
        return a;
    }

    // Sends the event and runs one frame's pump.
    void deliver(Sender<SignInEvent>& worker, SignInEvent event) {
        // A failed assertion here leaves this helper without pumping, but the calling test goes
        // on.
        ASSERT_EQ(worker.try_send(std::move(event)), SendStatus::Sent);
        pump_collaboration_client(*state);
    }

    // Goes the whole way through the pump: an attempt, its completion and the rest of that frame,
    // including the first read and the token check. The attempt counter is one higher afterwards.
    void sign_in() {
        auto worker = start_attempt();
        deliver(worker, SignInCompleted{account()});
        ASSERT_EQ(state->identity.status.kind, SignInStatusKind::SignedIn);
    }

    // True when even one client holds a token. Expecting false therefore clears all three, while
    // true would not prove a complete session.
    bool any_token_installed() const {
        return state->collaboration_reads.sign_in_credential || state->publish_request.session ||
               state->download_request.credentials;
    }

    // Members are destroyed in reverse order, so the application goes first, while the clock it
    // points to and the list its opener writes to still exist.
    platform::ManualClock clock;
    std::vector<std::string> opened;
    std::unique_ptr<AppState> state;
};

// Whole traces are compared, so a step that is added, lost or moved fails the test. The three runs
// have 22, 21 and 18 steps and part after "live sharing", depending on the accepted stream and on
// an expired session.
TEST_F(SignInStep, PumpRunsItsStepsInOrder) {
    CollaborationPumpTrace trace;
    pump_collaboration_client(*state, &trace);
    const CollaborationPumpTrace expected = {
        "closing reset",          "sign-in",
        "collaboration reads",    "administration",
        "remote view refresh",    "uploads",
        "remote view results",    "presence",
        "presence effects",       "downloads",
        "pending share start",    "publication",
        "live share source",      "live sharing",
        "open stream retry",      "live share publication cleanup",
        "stream ended",           "accepted stream",
        "stream unavailable",     "token consistency",
        "remote view tab upkeep", "refusals of ended work"};
    EXPECT_EQ(trace, expected);

    // An accepted stream kept without trying goes on at the token check.
    state->remote_view_tab = RemoteViewTab{1, 5};
    // The stream names no reachable source, yet having one is enough to pass over the "stream
    // unavailable" step.
    state->live_sharing.accepted_stream = AcceptedStream{};
    trace.clear();
    pump_collaboration_client(*state, &trace);
    EXPECT_EQ(trace,
              (CollaborationPumpTrace{"closing reset",         "sign-in",
                                      "collaboration reads",   "administration",
                                      "remote view refresh",   "uploads",
                                      "remote view results",   "presence",
                                      "presence effects",      "downloads",
                                      "pending share start",   "publication",
                                      "live share source",     "live sharing",
                                      "open stream retry",     "live share publication cleanup",
                                      "stream ended",          "accepted stream",
                                      "token consistency",     "remote view tab upkeep",
                                      "refusals of ended work"}));

    // A poll that met an expired session resets it, and the stream steps do not run.
    state->live_sharing.sign_in_expired = true;
    // The trace is emptied before each run so that it holds the steps of one frame.
    trace.clear();
    pump_collaboration_client(*state, &trace);
    EXPECT_EQ(trace, (CollaborationPumpTrace{
                         "closing reset", "sign-in", "collaboration reads", "administration",
                         "remote view refresh", "uploads", "remote view results", "presence",
                         "presence effects", "downloads", "pending share start", "publication",
                         "live share source", "live sharing", "session expired",
                         "token consistency", "remote view tab upkeep", "refusals of ended work"}));
    // The flag is used up by the reset; left standing, it would reset the session again in the
    // next frame.
    EXPECT_FALSE(state->live_sharing.sign_in_expired);
}

// Between frames only the transfers' steps run, in the pump's order: the session that
// expired in the live-sharing step is reset before anything more; a closing application waits
// for the frame's reset.
TEST_F(SignInStep, BetweenFramesTheTransfersStepsRunInThePumpsOrder) {
    // Five of the pump's steps run here. Sign-in, reads and the opening of streams are left to the
    // frame.
    CollaborationPumpTrace trace;
    pump_transfers_between_frames(*state, &trace);
    EXPECT_EQ(trace,
              (CollaborationPumpTrace{"pending share start", "publication", "live share source",
                                      "live sharing", "live share publication cleanup"}));

    // A session that the live-sharing step found expired is reset at once.
    state->live_sharing.sign_in_expired = true;
    // In the expired case the reset takes the place of the publication cleanup, so the trace again
    // ends right after what follows "live sharing".
    trace.clear();
    pump_transfers_between_frames(*state, &trace);
    EXPECT_EQ(trace,
              (CollaborationPumpTrace{"pending share start", "publication", "live share source",
                                      "live sharing", "session expired"}));
    EXPECT_FALSE(state->live_sharing.sign_in_expired);
    EXPECT_EQ(state->collaboration_view.account_message,
              "Your session expired. Sign in to resume collaboration.");

    // The flag stays true to the end of the test. What lets the transfers' steps run again is
    // therefore the reset done by the frame, not the end of closing.
    state->monitor_set.window_closing = true;
    trace.clear();
    pump_transfers_between_frames(*state, &trace);
    EXPECT_TRUE(trace.empty());
    pump_collaboration_client(*state);  // the frame's closing reset
    pump_transfers_between_frames(*state, &trace);
    EXPECT_FALSE(trace.empty());
}

// The order is part of the contract. Running work is stopped first, then the publish and download
// generations advance so that answers to earlier requests no longer match, then the signed-out
// state is written and the views are cleared, with the remote view closed last.
TEST_F(SignInStep, TeardownRunsItsStepsInOrder) {
    // The publication gets a stop flag so that the cancelling step has a running reader to signal.
    state->publication.emplace().reader.stop = make_cancel_flag();
    CollaborationResetTrace trace;
    tear_down_collaboration_session(*state, &trace);
    const CollaborationResetTrace expected = {"stop live sharing",
                                              "reset reads",
                                              "drop pending share start",
                                              "cancel publication",
                                              "advance publish generation",
                                              "advance download generation",
                                              "forget download notice",
                                              "mark signed out",
                                              "reset presence",
                                              "reset investigation",
                                              "reset view state",
                                              "drop pending export",
                                              "clear investigation notice",
                                              "reset administration",
                                              "close remote view"};
    EXPECT_EQ(trace, expected);
}

TEST_F(SignInStep, CompletionEndsTheUploadResumeAndLiveShareOfTheSessionBefore) {
    // The returned sender is dropped at once, because the completion is handed to complete_sign_in
    // directly and no event passes through the channel.
    start_attempt();
    // Owning the publish request is what makes the end of this upload cancel that request too,
    // which costs one generation of its own.
    state->upload.emplace().owns_publish_request = true;
    state->live_sharing.share.emplace();
    // Starting from g, the cancelled upload request gives g + 1 and the new session g + 2. A
    // sign-in without an upload advances by one, as the next test shows.
    const auto generation = state->publish_request.generation;
    complete_sign_in(*state, account());
    // The upload is kept and marked as stopping, whereas the live share is removed outright.
    EXPECT_EQ(state->upload->phase, UploadPhase::Stopping);
    EXPECT_EQ(state->upload->review_id, 1u);
    EXPECT_FALSE(state->live_sharing.share);
    // The upload part's own request is cancelled first, then the new session advances.
    EXPECT_EQ(state->publish_request.generation, generation + 2);
    EXPECT_TRUE(state->publish_request.session);
}

TEST_F(SignInStep, CompletedSignInGivesEachClientAHolderOfItsOwnAndAsksForTheAccount) {
    // The prompt and the old failure are set first so that their clearing can be seen.
    state->login_prompt_pending = true;
    state->login.form.failure = "old failure";
    // Both generations are read before the sign-in, since completing it advances them.
    const auto publish_generation = state->publish_request.generation;
    const auto download_generation = state->download_request.generation;
    sign_in();

    const auto& read = state->collaboration_reads.sign_in_credential;
    ASSERT_TRUE(read);
    ASSERT_TRUE(state->publish_request.session);
    const auto& publish = state->publish_request.session->token;
    const auto& download = state->download_request.credentials;
    ASSERT_TRUE(publish);
    ASSERT_TRUE(download);
    // These compare pointers, not token text: the three clients hold the same token in separate
    // objects, so one can give up its holder without touching the others.
    EXPECT_NE(read, publish);
    EXPECT_NE(read, download);
    EXPECT_NE(publish, download);
    EXPECT_EQ(download->token(), "token-of-alice");
    EXPECT_EQ(state->publish_request.generation, publish_generation + 1);
    EXPECT_EQ(state->download_request.generation, download_generation + 1);
    EXPECT_EQ(state->collaboration_reads.identity->subject, "alice");
    // The read step of the same frame asked for the account.
    EXPECT_FALSE(state->collaboration_reads.projects_reload);
    // The stubbed worker ends without an answer, so the read may still be pending or may already
    // have failed. Either one shows that it was started.
    EXPECT_TRUE(state->collaboration_reads.pending_read || state->collaboration_reads.last_error);
    EXPECT_FALSE(state->login_prompt_pending);
    EXPECT_FALSE(state->login.form.failure);

    // The session stays whole in the frames after.
    pump_collaboration_client(*state);
    EXPECT_EQ(state->identity.status.kind, SignInStatusKind::SignedIn);
    EXPECT_TRUE(state->download_request.credentials);
}

// Completions that must install nothing: each leaves the session torn down or untouched.
TEST_F(SignInStep, StaleLateOrClosingCompletionsInstallNothing) {
    // The lifetime is counted from now and the offset is added to the attempt's generation, so
    // each case spoils one condition and leaves the others good.
    struct Case {
        const char* name;
        std::chrono::seconds lifetime;
        std::uint64_t generation_offset;
        bool closing;
    };
    // At its expiry counts as expired: with 0 s the expiry equals the present time and the account
    // is refused just like the one a second late.
    const Case cases[] = {
        {"past its expiry", -1s, 0, false},
        {"at its expiry", 0s, 0, false},
        {"of another attempt", 3600s, 1, false},
        {"while closing", 3600s, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        // Closing has to be handled before the attempt exists. Otherwise the frame that delivers
        // the completion would also run the closing reset, which cancels the attempt, and the
        // refusal of the completion itself would go untested.
        state->monitor_set.window_closing = c.closing;
        pump_collaboration_client(*state);  // the closing reset, before the attempt starts
        auto worker = start_attempt();
        SignedInAccount a = account(c.lifetime);
        a.attempt_generation += c.generation_offset;
        deliver(worker, SignInCompleted{a});
        EXPECT_FALSE(any_token_installed());
        EXPECT_NE(state->identity.status.kind, SignInStatusKind::SignedIn);
        state->monitor_set.window_closing = false;
        pump_collaboration_client(*state);
    }
}

// The same event is delivered twice, first while closing and then after it.
TEST_F(SignInStep, AuthorizationAddressOpensTheBrowserUnlessClosing) {
    state->monitor_set.window_closing = true;
    pump_collaboration_client(*state);  // the closing reset, before the attempt starts
    auto worker = start_attempt();
    deliver(worker, SignInAuthorizationUrl{"https://issuer.example.test/auth?x=1"});
    EXPECT_TRUE(opened.empty());

    state->monitor_set.window_closing = false;
    // The assignment drops the first attempt's sender, and the new attempt replaces the pending
    // one.
    worker = start_attempt();
    deliver(worker, SignInAuthorizationUrl{"https://issuer.example.test/auth?x=2"});
    // Exactly one entry: the address that arrived while closing was dropped, not kept back and
    // opened afterwards.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "https://issuer.example.test/auth?x=2");
    // The opener that could not start is said where the sign-in's messages go.
    EXPECT_TRUE(state->collaboration_view.account_message);
}

// Openers that start and then fail: a web-mail draft's marks its invitation, whose card says
// so; any other's is the account message.
TEST_F(SignInStep, AnOpenerThatFailsLaterIsSaidWhereItsAddressWasOpened) {
    // This opener starts successfully and fails later on its own thread, so the failure comes back
    // through the worker's answer and not through the return value.
    state->collaboration_os.open_url = [this](std::string_view url)
        -> Result<AnswerWorker<platform::OpenUrlAnswer>, platform::OpenUrlError> {
        opened.emplace_back(url);
        return spawn_answer_worker<platform::OpenUrlAnswer>(
                   "test-opener",
                   [](Sender<platform::OpenUrlAnswer> answer) {
                       answer.try_send(err(platform::OpenUrlError::OpenerFailed));
                   })
            .value();
    };
    ASSERT_TRUE(open_invitation_draft(*state, "https://mail.example.test/mail/?view=cm", "inv-1"));
    open_sign_in_address(*state, "https://issuer.example.test/auth");
    ASSERT_EQ(opened.size(), 2u);
    // Both openers have started and nothing has read their answers yet, so neither place may show
    // a failure, even if a thread has already finished.
    EXPECT_FALSE(state->collaboration_view.invitation_draft_failed_id);
    EXPECT_FALSE(state->collaboration_view.account_message);
    // Waiting for both threads puts both answers in their channels, so the single step below must
    // find them. Without the wait the result would depend on scheduling.
    for (const BrowserOpener& opener : state->browser_openers)
        while (!opener.worker.thread.is_finished())
            std::this_thread::yield();

    run_sign_in_step(*state);
    EXPECT_TRUE(state->browser_openers.empty());
    // One step handles both failures and keeps them apart: the draft's goes to its invitation id,
    // the other to the account message.
    EXPECT_EQ(state->collaboration_view.invitation_draft_failed_id, "inv-1");
    EXPECT_EQ(state->collaboration_view.account_message,
              platform::open_url_error_text(platform::OpenUrlError::OpenerFailed));
}

// A browser that cannot open the sign-in address is the refusal line of the window the
// sign-in was started from, drawn there from the next frame; the account area leaves it to
// that window.
TEST_F(SignInStep, TheBrowserFailureIsSaidInTheWindowTheSignInStartedFrom) {
    // This records where the sign-in was started, and it decides below who shows the failure.
    state->collaboration_view.sign_in_window = CollaborationWindow::Login;
    auto worker = start_attempt();
    deliver(worker, SignInAuthorizationUrl{"https://issuer.example.test/auth"});
    const std::string text =
        platform::open_url_error_text(platform::OpenUrlError::OpenerUnavailable);
    EXPECT_EQ(state->collaboration_view.account_message, text);
    // The text is stored as the account message in either case; this function leaves it out when a
    // window is going to show it.
    EXPECT_FALSE(account_message_outside_windows(state->collaboration_view));
    // A refusal line is taken after its frame has begun, so this call has to come before the take.
    begin_refusal_frame(state->collaboration_view);
    EXPECT_EQ(take_refusal_line(state->collaboration_view, CollaborationWindow::Login), text);
}

// The account linking address is no sign-in's: a browser that cannot open it is said in the
// account area, not in the window an earlier sign-in was started from, and until the page is
// opened again: the frames between keep it, a later opening that the browser shows ends it.
TEST_F(SignInStep, TheLinkingAddressFailureIsSaidInTheAccountAreaUntilThePageOpens) {
    CollaborationViewState& view = state->collaboration_view;
    view.sign_in_window = CollaborationWindow::Login;
    // The address is opened directly, without a pending attempt, which is what separates it from
    // the sign-in address of the test before. The window set above must then have no effect.
    open_sign_in_address(*state, "https://issuer.example.test/link");
    const std::string text =
        platform::open_url_error_text(platform::OpenUrlError::OpenerUnavailable);
    EXPECT_EQ(view.account_message, text);
    EXPECT_EQ(account_message_outside_windows(view), text);
    begin_refusal_frame(view);
    EXPECT_FALSE(take_refusal_line(view, CollaborationWindow::Login));
    // Ordinary frames must not clear the message, since nothing has opened the page in the
    // meantime.
    for (int frame = 0; frame < 3; ++frame)
        pump_collaboration_client(*state);
    EXPECT_EQ(account_message_outside_windows(view), text);

    // From here the opener starts and reports success.
    state->collaboration_os.open_url = [this](std::string_view url)
        -> Result<AnswerWorker<platform::OpenUrlAnswer>, platform::OpenUrlError> {
        opened.emplace_back(url);
        return spawn_answer_worker<platform::OpenUrlAnswer>(
                   "test-opener",
                   [](Sender<platform::OpenUrlAnswer> answer) {
                       answer.try_send(platform::OpenUrlAnswer{});
                   })
            .value();
    };
    open_sign_in_address(*state, "https://issuer.example.test/link");
    ASSERT_EQ(opened.size(), 2u);
    // The frame in which the answer arrives depends on the thread, so frames run until the opener
    // has been collected. Its success is what clears the message, not the call that opened the
    // page.
    while (!state->browser_openers.empty())
        pump_collaboration_client(*state);
    EXPECT_FALSE(view.account_message);
    EXPECT_FALSE(account_message_outside_windows(view));
}

// A browser that fails to open the address of an attempt the operator has cancelled, or that
// a later attempt replaced, says nothing: what it would report no longer holds.
TEST_F(SignInStep, AnOpenerOfAnAttemptThatEndedSaysNothing) {
    // The gate holds each opener's thread until the test lets it fail, so the attempt can end
    // first. It is shared because the threads read it too.
    auto release = std::make_shared<std::atomic<bool>>(false);
    state->collaboration_os.open_url = [this, release](std::string_view url)
        -> Result<AnswerWorker<platform::OpenUrlAnswer>, platform::OpenUrlError> {
        opened.emplace_back(url);
        return spawn_answer_worker<platform::OpenUrlAnswer>(
                   "test-opener",
                   [release](Sender<platform::OpenUrlAnswer> answer) {
                       while (!release->load())
                           std::this_thread::yield();
                       answer.try_send(err(platform::OpenUrlError::OpenerFailed));
                   })
            .value();
    };
    // Opens the gate, waits until the openers have answered and runs one sign-in step to collect
    // them. The gate stays open afterwards, so it must be closed again before the next address is
    // delivered.
    const auto answer_now = [&] {
        release->store(true);
        for (const BrowserOpener& opener : state->browser_openers)
            while (!opener.worker.thread.is_finished())
                std::this_thread::yield();
        run_sign_in_step(*state);
    };

    // Cancelled while the browser was still starting.
    auto worker = start_attempt();
    deliver(worker, SignInAuthorizationUrl{"https://issuer.example.test/auth?x=1"});
    ASSERT_EQ(state->browser_openers.size(), 1u);
    // The cancel comes while the opener is still held, so its failure is certain to arrive after
    // the attempt has ended.
    ASSERT_TRUE(cancel_pending_sign_in(state->identity).ok());
    answer_now();
    EXPECT_TRUE(state->browser_openers.empty());
    EXPECT_FALSE(state->collaboration_view.account_message);

    // Replaced by a newer attempt, whose worker still waits for the browser: only the newer
    // attempt's opener speaks.
    release->store(false);
    worker = start_attempt();
    deliver(worker, SignInAuthorizationUrl{"https://issuer.example.test/auth?x=2"});
    // The newer attempt is built by hand because start_attempt gives a thread that ends at once,
    // and this one must still be running when the older opener fails.
    auto waiting = std::make_shared<std::atomic<bool>>(true);
    auto [newer, events] = make_channel<SignInEvent>(4);
    auto thread = spawn_worker("test-sign-in", [waiting] {
        while (waiting->load())
            std::this_thread::yield();
    });
    ASSERT_TRUE(thread.ok());
    // This is the point at which the attempt of the second address becomes an old one, while its
    // opener is still held at the gate.
    const std::uint64_t generation = ++state->identity.attempt_counter;
    state->identity.pending = PendingSignIn{std::move(thread).value(), std::move(events),
                                            make_cancel_flag(), generation, false};
    // The older opener fails while a sign-in is pending. A check that merely asked whether some
    // attempt is pending would wrongly let it speak.
    answer_now();
    EXPECT_FALSE(state->collaboration_view.account_message);
    release->store(false);
    // Sent through the newer attempt's channel, so this opener belongs to the attempt that is
    // still current and its failure is shown.
    deliver(newer, SignInAuthorizationUrl{"https://issuer.example.test/auth?x=3"});
    answer_now();
    EXPECT_EQ(state->collaboration_view.account_message,
              platform::open_url_error_text(platform::OpenUrlError::OpenerFailed));
    // Ends the worker's loop; otherwise its thread would spin on past the test.
    waiting->store(false);
}

// A sign-in that succeeds ends what the account area said before it.
TEST_F(SignInStep, ASignInThatSucceedsEndsTheMessageBeforeIt) {
    state->collaboration_view.account_message = "The browser could not open the address.";
    sign_in();
    EXPECT_FALSE(state->collaboration_view.account_message);
}

// The reset cancels the sign-in once per closing period, whatever runs after it.
TEST_F(SignInStep, ClosingResetRunsOncePerClosingPeriod) {
    const auto before = state->identity.attempt_counter;
    state->monitor_set.window_closing = true;
    for (int i = 0; i < 5; ++i)
        pump_collaboration_client(*state);
    EXPECT_EQ(state->identity.attempt_counter, before + 1);

    state->monitor_set.window_closing = false;
    // A frame with the window open ends the first closing period, so the next closing frame starts
    // a new one.
    pump_collaboration_client(*state);
    state->monitor_set.window_closing = true;
    pump_collaboration_client(*state);
    pump_collaboration_client(*state);
    EXPECT_EQ(state->identity.attempt_counter, before + 2);
}

// The session has a deadline on each clock, so setting one of them back or holding it still cannot
// prolong the session. One clock moves by exactly the 3600 s lifetime while the other stands
// still, and reaching the deadline is enough.
TEST_F(SignInStep, PassedDeadlineOnEitherClockEndsTheSessionWithinOneFrame) {
    for (const bool wall : {true, false}) {
        SCOPED_TRACE(wall ? "wall clock" : "monotonic clock");
        fresh();
        sign_in();
        if (wall)
            clock.set_wall(clock.wall_now() + 3600s);
        else
            clock.set_monotonic(clock.monotonic_now() + 3600s);
        pump_collaboration_client(*state);
        EXPECT_EQ(state->identity.status.kind, SignInStatusKind::Idle);
        EXPECT_FALSE(any_token_installed());
        // A session that ends at its own deadline says nothing, unlike one that
        // reset_expired_session ends.
        EXPECT_FALSE(state->collaboration_view.account_message);
    }
}

TEST_F(SignInStep, EndedOfAnOlderAttemptChangesNothing) {
    sign_in();
    // The message is placed directly where the sign-in step looks for it, with the number of the
    // attempt before the one that signed in.
    state->identity.last_message = SignInSignedOut{state->identity.attempt_counter - 1};
    pump_collaboration_client(*state);
    EXPECT_EQ(state->identity.status.kind, SignInStatusKind::SignedIn);
    EXPECT_TRUE(state->collaboration_reads.sign_in_credential);
}

// New identity settings go on counting attempts: the end of a session under the old settings,
// arriving after the change, does not end the first session under the new ones.
TEST_F(SignInStep, TheEndOfASessionBeforeNewSettingsIsStaleAfterThem) {
    sign_in();
    // Kept from the first session, whose attempt number n it carries. If new settings restarted
    // the count, the next session could also be n and this event would end it; because the count
    // goes on, the next one is higher.
    const SignInEvent late = SignInSignedOut{state->identity.attempt_counter};
    // Set to a recognisable value to show that new settings leave the port alone.
    state->identity.loopback_port = 40000;
    apply_service_configuration(*state,
                                IdentitySettings{"https://other.example.test", "client", {}},
                                "https://other.example.test", "client",
                                [](const char*) { return std::optional<std::string>(); });
    EXPECT_EQ(state->identity.loopback_port, 40000);
    // Changing the settings ends the running session, so the sign-in below is a new one.
    EXPECT_EQ(state->identity.status.kind, SignInStatusKind::Idle);
    sign_in();
    state->identity.last_message = late;
    pump_collaboration_client(*state);
    EXPECT_EQ(state->identity.status.kind, SignInStatusKind::SignedIn);
    EXPECT_TRUE(state->collaboration_reads.sign_in_credential);
}

// The teardown also resets the view state, so the failure's text has to be there after it.
TEST_F(SignInStep, FailedAttemptTearsDownAndShowsItsText) {
    auto worker = start_attempt();
    deliver(worker, SignInFailed{SignInFailure::UnusableSession});
    EXPECT_EQ(state->collaboration_view.account_message,
              std::string(sign_in_failure_text(SignInFailure::UnusableSession)));
    EXPECT_FALSE(any_token_installed());
}

// A completion that cannot install every token: its text stays, the session ends in the
// same frame, and no client keeps a token.
TEST_F(SignInStep, CompletionFailuresLeaveTheirTextAndEndTheSession) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, since the lambdas below capture nothing and change
        // the application they are given.
        void (*arrange)(AppState&);
        std::string text;
    };
    const Case cases[] = {
        {"no collaboration service",
         [](AppState& a) { a.collaboration_reads.service_address.reset(); },
         "Configure the collaboration service before signing in."},
        {"no publishing service", [](AppState& a) { a.publish_request.service_address.reset(); },
         "Configure the publishing service before signing in."},
        {"no download service", [](AppState& a) { a.download_request.service_address.reset(); },
         "Configure the download service before signing in."},
        {"publish generations exhausted",
         [](AppState& a) {
             // One more step from the largest value would wrap to 0 and could repeat numbers
             // already used, so the sign-in is refused instead.
             a.publish_request.generation = std::numeric_limits<std::uint64_t>::max();
         },
         "Publishing request generations exhausted. Restart before reconnecting."},
        {"download generations exhausted",
         [](AppState& a) {
             a.download_request.generation = std::numeric_limits<std::uint64_t>::max();
         },
         "Download request generations exhausted. Restart before reconnecting."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        // The damage is done after the application is set up and before the attempt starts, so
        // each case lacks one condition alone.
        c.arrange(*state);
        auto worker = start_attempt();
        deliver(worker, SignInCompleted{account()});
        EXPECT_EQ(state->collaboration_view.account_message, c.text);
        EXPECT_NE(state->identity.status.kind, SignInStatusKind::SignedIn);
        EXPECT_FALSE(any_token_installed());
    }
}

TEST_F(SignInStep, RefusedTokenInstallsNothing) {
    auto worker = start_attempt();
    SignedInAccount a = account();
    // A space cannot be part of a bearer token, so no holder is made from it and the result reads
    // as a required sign-in.
    a.access_token = "has a space";
    deliver(worker, SignInCompleted{a});
    EXPECT_EQ(state->collaboration_view.account_message,
              format_service_error(ServiceError::of(ServiceError::Kind::SignInRequired)));
    EXPECT_FALSE(any_token_installed());
}

TEST_F(SignInStep, ConsistencyCheckResetsASessionThatLostAHolder) {
    for (const bool read_error : {false, true}) {
        SCOPED_TRACE(read_error ? "with a read error" : "without a read error");
        fresh();
        sign_in();
        // Removes one of the three holders behind the application's back, while the status still
        // says signed in.
        state->publish_request.session.reset();
        // The sign-in's own frame may have left a read error, because its read gets no answer.
        // Clearing it makes the two cases differ only in the error set below.
        state->collaboration_reads.last_error.reset();
        if (read_error)
            state->collaboration_reads.last_error = ServiceError::of(ServiceError::Kind::TimedOut);
        check_token_consistency(*state);
        EXPECT_NE(state->identity.status.kind, SignInStatusKind::SignedIn);
        EXPECT_FALSE(state->collaboration_reads.sign_in_credential);
        // A read error explains the lost session, so its text becomes the account message; without
        // one the reset is silent.
        if (read_error) {
            EXPECT_EQ(state->collaboration_view.account_message,
                      "The collaboration service request timed out.");
        } else {
            EXPECT_FALSE(state->collaboration_view.account_message);
        }
    }
}

// Both calls find no tokens, which would be a mismatch in a signed-in, configured application. The
// first is excused by the signed-out status, the second by the missing settings, and the kept
// message shows that no reset ran.
TEST_F(SignInStep, ConsistencyCheckLeavesSignedOutOrUnconfiguredStatesAlone) {
    state->collaboration_view.account_message = "kept";
    check_token_consistency(*state);
    state->identity.settings.reset();
    state->identity.status.kind = SignInStatusKind::SignedIn;
    check_token_consistency(*state);
    EXPECT_EQ(state->identity.status.kind, SignInStatusKind::SignedIn);
    EXPECT_EQ(state->collaboration_view.account_message, "kept");
}

TEST_F(SignInStep, ExpiredSessionResetLeavesItsText) {
    sign_in();
    // Called directly, in place of the pump's "session expired" step, so the state can be seen
    // before the following frame completes the teardown.
    reset_expired_session(*state);
    EXPECT_NE(state->identity.status.kind, SignInStatusKind::SignedIn);
    EXPECT_EQ(state->collaboration_view.account_message, kSessionExpiredText);
    pump_collaboration_client(*state);  // the Ended the reset queued tears down, silently
    EXPECT_FALSE(any_token_installed());
    EXPECT_EQ(state->collaboration_view.account_message, kSessionExpiredText);
}

}  // namespace
}  // namespace morvel
