// The frame's live-sharing step on a manual clock: the share's sends, retries and revocation,
// the gate, the inbox poll's timing and order, stream members and answers. Workers are
// replaced by handles that have already ended; a test puts the result a worker would have
// delivered into its slot before the next frame.
#include "app/collaboration/live/live_sharing_pump.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/collaboration/service_transport.hpp"

namespace morvel {
namespace {

using Kind = ServiceError::Kind;
using std::chrono::seconds;

const ResourceId kPumpMe = ResourceId(32, 'f');
const ResourceId kPumpProject = ResourceId(32, 'a');

// Writes n as 32 hexadecimal digits, so the text order of the ids is the numeric order. Equal
// numbers give equal ids, which lets a test name the same invitation or member again without
// keeping the object.
ResourceId numbered_id(std::size_t n) {
    char digits[33];
    std::snprintf(digits, sizeof digits, "%032zx", n);
    return digits;
}

// Only the id and the title vary. Two invitations made with the same number have the same id even
// under different titles, which the tests use to see whether entries are matched by id.
LiveInvitation invitation(std::size_t n, const char* title = "Bench") {
    LiveInvitation i;
    i.id = numbered_id(n);
    i.organization_id = ResourceId(32, 'c');
    i.project_id = kPumpProject;
    i.recording_id = ResourceId(32, 'd');
    i.recipient_id = kPumpMe;
    i.sender_id = ResourceId(32, 'e');
    i.sender_name = "Ada";
    i.title = title;
    return i;
}

// A thread that runs until released, for a slot that must stay occupied.
struct HeldThread {
    // Shared with the thread, which holds its own reference, so the flag stays valid while the
    // thread spins even if this object is already gone.
    std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
    LiveSharingWorker worker(std::uint64_t generation) {
        auto flag = release;
        auto thread = spawn_worker("morvel-test-held", [flag] {
            while (!flag->load())
                std::this_thread::yield();
        });
        // The result stays empty for as long as the thread runs, as it would with a worker still
        // waiting for its reply. The generation must be that of the connection, 7 in a fresh Rig,
        // for the worker to count as current.
        return LiveSharingWorker{make_cancel_flag(), std::move(thread).value(),
                                 std::make_shared<std::optional<LiveSharingResult>>(), generation};
    }
    // Raises the flag without joining. The tests declare the holder after the rig, so the thread
    // is released before the rig's slots are destroyed.
    ~HeldThread() { release->store(true); }
};

// The state of one frame loop with a clock moved by hand and no real threads. os points at clock,
// and its spawn function captures this, so a Rig must stay where it was built: a copy would go on
// using the clock and the counter of the original.
struct Rig {
    platform::ManualClock clock;
    int spawned = 0;
    bool refuse_threads = false;
    platform::OsSeam os;
    CollaborationReadState reads;
    LiveSharingState state;

    Rig() {
        os.clock = &clock;
        // The worker's body is ignored, so no request leaves the process. The handle returned
        // looks finished at once: a test must deliver a result before the next frame, or the pump
        // sees a worker that ended without an answer.
        os.spawn = [this](std::string name,
                          std::function<void()>) -> Result<WorkerHandle<void>, std::string> {
            EXPECT_EQ(name, kLiveSharingThreadName);
            if (refuse_threads)
                return err(std::string("no thread"));
            ++spawned;
            return WorkerHandle<void>{};  // ended at once; the test fills its result
        };
        reads.service_address = validate_service_origin("http://127.0.0.1:9/").value();
        reads.sign_in_credential = make_shared_access_token("token").value();
        reads.principal = Principal{kPumpMe, "https://id", "me"};
        // The workers that tests build by hand carry the literal 7 to match this. Raising it in a
        // test stands for a new connection.
        reads.request_generation = 7;
    }
    // One frame at the current time of the clock. ready tells whether the source of the share can
    // be sent yet; it holds back the share's send but not the inbox poll.
    void pump(bool closing = false, bool ready = true) {
        pump_live_sharing(state, reads, closing, ready, os);
    }
    // A share waiting for its first send, with the inbox poll kept out of the way.
    void share() {
        LiveShare s;
        s.target.project_id = kPumpProject;
        s.target.organization_id = ResourceId(32, 'c');
        s.recording_id = ResourceId(32, 'd');
        s.invitation_id = ResourceId(32, '9');
        s.recipient_ids = {numbered_id(1), numbered_id(2)};
        state.share = s;
        quiet_poll();
    }
    // Puts the poll far beyond the waits used in the tests, so that spawned counts just the
    // workers under test. Clearing next_poll_at does the opposite and makes a poll due at once.
    void quiet_poll() { state.next_poll_at = clock.monotonic_now() + seconds(10000); }
    void advance(seconds s) { clock.advance(s); }
    // The next worker starts when `wait` has passed from now, not a second earlier.
    void expect_start_after(seconds wait, bool ready = true) {
        // For a wait of 30 s this runs frames at 29 s and at 30 s and expects the single new
        // worker in the second. It counts workers of every kind, so nothing else may fall due in
        // the meantime, and the clock must still stand where the deadline was set.
        const int before = spawned;
        advance(wait - seconds(1));
        pump(false, ready);
        EXPECT_EQ(spawned, before) << "started early";
        advance(seconds(1));
        pump(false, ready);
        EXPECT_EQ(spawned, before + 1);
    }
};

template <class Outcome>
void deliver(std::optional<LiveSharingWorker>& slot, Outcome outcome) {
    // The assertion leaves only this helper, not the test that called it; a test whose next steps
    // need the slot filled has to assert that itself.
    ASSERT_TRUE(slot);
    *slot->result = LiveSharingResult(std::move(outcome));
}

// One invitation, though the share has two recipients. The pump keeps the list as it was
// delivered, so this short reply is enough to see that it arrived.
LiveInvitationSendOutcome sent_ok() {
    return std::vector<LiveInvitation>{invitation(9)};
}

TEST(LiveSharingPump, TheFirstSendWaitsForTheSourceAndRepeatsEvery30Seconds) {
    Rig rig;
    rig.share();
    rig.state.status_text = std::string(kLiveSharePreparingText);
    // Several frames pass without a ready source to show that waiting does not use up the first
    // send: the share stays unsent, its status text stays, and the connection counts as connected
    // meanwhile.
    for (int frame = 0; frame < 3; ++frame)
        rig.pump(false, false);
    EXPECT_EQ(rig.spawned, 0);
    EXPECT_FALSE(rig.state.share->sent);
    EXPECT_EQ(rig.state.status_text, kLiveSharePreparingText);
    EXPECT_TRUE(rig.state.connected);

    rig.pump();
    ASSERT_TRUE(rig.state.send_worker);
    // The share counts as sent once its worker has started, before any reply. The service may have
    // acted on the request already, so from here on a stop has to revoke. The token holder is
    // recorded at the same moment, because the revocation must use it even after a new sign-in.
    EXPECT_TRUE(rig.state.share->sent);
    EXPECT_EQ(rig.state.share->sent_token, rig.reads.sign_in_credential);
    deliver(rig.state.send_worker, sent_ok());
    // Planted so that the success has something to clear; a field that was empty all along would
    // prove nothing.
    rig.state.send_retry_text = "earlier failure";
    rig.pump();
    EXPECT_EQ(rig.spawned, 1);
    EXPECT_EQ(rig.state.status_text, kLiveMonitorSharedText);
    EXPECT_EQ(rig.state.share->sent_invitations.size(), 1u);
    EXPECT_FALSE(rig.state.send_retry_text);

    // The next send is 30 s later, not before; its success leaves the status alone.
    rig.state.status_text = "shown by someone else";
    rig.expect_start_after(seconds(30));
    deliver(rig.state.send_worker, sent_ok());
    rig.pump();
    EXPECT_EQ(rig.state.status_text, "shown by someone else");
}

TEST(LiveSharingPump, SendFailuresRetryWhenPassingAndStopOtherwise) {
    struct Case {
        ServiceError error;
        bool retried;
    };
    // Of the HTTP statuses, 429 and 500 to 504 are retried; 499 and 505 mark the two edges of that
    // range. A timeout or an unreachable service is retried too, while a conflict, a reached limit
    // or a malformed reply would not improve by sending again.
    const Case cases[] = {
        {ServiceError::http_status(503), true},
        {ServiceError::http_status(500), true},
        {ServiceError::http_status(501), true},
        {ServiceError::http_status(504), true},
        {ServiceError::http_status(429), true},
        {ServiceError::of(Kind::TimedOut), true},
        {ServiceError::of(Kind::Unreachable), true},
        {ServiceError::http_status(505), false},
        {ServiceError::http_status(400), false},
        {ServiceError::http_status(499), false},
        {ServiceError::of(Kind::LiveShareLimit), false},
        {ServiceError::of(Kind::Conflict), false},
        {ServiceError::of(Kind::WorkerStopped), false},
        {ServiceError::invalid("The service returned an invalid live sharing response."), false},
    };
    for (const Case& c : cases) {
        const std::string text = format_service_error(c.error);
        SCOPED_TRACE(text);
        // The predicate is checked next to the pump's behaviour, so the two cannot drift apart:
        // what it calls passing is what the pump retries below.
        EXPECT_EQ(is_transient_live_sharing_error(c.error), c.retried);
        Rig rig;
        rig.share();
        rig.pump();
        deliver(rig.state.send_worker, LiveInvitationSendOutcome(err(c.error)));
        rig.pump();
        ASSERT_TRUE(rig.state.share);
        // The retry text is set for both kinds of failure. Only a final one also marks the share
        // as stopping and raises the error text, so a passing failure does not look like the end
        // of the share.
        EXPECT_EQ(rig.state.send_retry_text, text);
        EXPECT_EQ(rig.state.share->stopping, !c.retried);
        EXPECT_EQ(rig.state.error_text, c.retried ? std::nullopt : std::optional(text));
        if (!c.retried) {
            // Stopping: the revocation of the sent share starts in the same frame.
            EXPECT_TRUE(rig.state.stop_worker);
            continue;
        }
        // A failed send comes back after 3 s, not after the 30 s of a successful one.
        rig.expect_start_after(seconds(3));
    }
}

TEST(LiveSharingPump, StoppingEndsAnUnsentShareAtOnceAndRevokesASentOne) {
    // Never sent: no request, and the stopped text unless an error is shown.
    for (const bool with_error : {false, true}) {
        Rig rig;
        rig.share();
        if (with_error)
            rig.state.error_text = "Earlier.";
        // Sets the stopping text at once; the next frame decides what becomes of the share. As
        // nothing was sent, there is nothing to revoke and the share goes without a worker.
        request_live_sharing_stop(rig.state);
        rig.pump();
        EXPECT_FALSE(rig.state.share);
        EXPECT_EQ(rig.spawned, 0);
        EXPECT_EQ(rig.state.status_text, with_error
                                             ? std::optional<std::string>(kLiveShareStoppingText)
                                             : std::optional<std::string>(kLiveSharingStoppedText));
    }

    struct Case {
        LiveShareRevocationOutcome outcome;
        bool ends;
    };
    // Success ends the share, and so do an unavailable or forbidden recording, where a further try
    // would change nothing. After a conflict or a timeout the invitations may still stand, so the
    // share is kept and the revocation repeated.
    const Case cases[] = {{{}, true},
                          {err(ServiceError::of(Kind::Unavailable)), true},
                          {err(ServiceError::of(Kind::AccessDenied)), true},
                          {err(ServiceError::of(Kind::Conflict)), false},
                          {err(ServiceError::of(Kind::TimedOut)), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ends);
        Rig rig;
        rig.share();
        rig.pump();
        deliver(rig.state.send_worker, sent_ok());
        rig.pump();
        request_live_sharing_stop(rig.state);
        rig.pump();
        ASSERT_TRUE(rig.state.stop_worker);
        EXPECT_EQ(rig.spawned, 2);
        deliver(rig.state.stop_worker, c.outcome);
        rig.pump();
        EXPECT_EQ(!rig.state.share, c.ends);
        if (c.ends) {
            EXPECT_EQ(rig.state.status_text, kLiveSharingStoppedText);
            continue;
        }
        EXPECT_EQ(rig.state.error_text, format_service_error(c.outcome.error()));
        // The share stays in its stopping state between tries: the one worker that starts 5 s
        // later fills the stop slot, not the send slot.
        rig.expect_start_after(seconds(5));
        EXPECT_TRUE(rig.state.stop_worker);
    }
}

TEST(LiveSharingPump, ResultsAfterAStopOrWhileClosingAreDroppedButARevocationEnds) {
    // A send result that arrives after the stop request.
    Rig rig;
    rig.share();
    rig.pump();
    deliver(rig.state.send_worker, sent_ok());
    // The order matters: the result is already in its slot when the stop is requested, and the
    // next frame sees both. The stop wins, so the reply neither fills the list nor brings back the
    // shared text.
    request_live_sharing_stop(rig.state);
    rig.pump();
    EXPECT_TRUE(rig.state.share->sent_invitations.empty());
    EXPECT_EQ(rig.state.status_text, kLiveShareStoppingText);
    ASSERT_TRUE(rig.state.stop_worker);

    // Closing: poll, members and answer results go, nothing starts, the revocation ends it.
    rig.state.poll_worker = LiveSharingWorker{
        make_cancel_flag(), {}, std::make_shared<std::optional<LiveSharingResult>>(), 7};
    // Handled normally, this failure would set the inbox text; the text staying empty is how the
    // drop is seen below.
    deliver(rig.state.poll_worker, LiveInboxPollResult(err(ServiceError::of(Kind::TimedOut))));
    rig.state.members_worker = LiveSharingWorker{
        make_cancel_flag(), {}, std::make_shared<std::optional<LiveSharingResult>>(), 7};
    // The members slot also carries answers to invitations. This one would remove invitation 3
    // from the list, so the entry still being there afterwards shows that the answer was dropped.
    deliver(rig.state.members_worker,
            LiveInvitationAnswerOutcome(LiveInvitationAnswerResult{invitation(3), std::nullopt}));
    rig.state.received_invitations = {invitation(3)};
    deliver(rig.state.stop_worker, LiveShareRevocationOutcome{});
    // Makes a poll due in the very frame that closes, so the unchanged count of workers shows that
    // closing holds it back.
    rig.state.next_poll_at.reset();
    rig.pump(true);
    EXPECT_FALSE(rig.state.share);
    EXPECT_EQ(rig.state.status_text, kLiveSharingStoppedText);
    EXPECT_FALSE(rig.state.inbox_text);
    EXPECT_EQ(rig.state.received_invitations.size(), 1u);
    EXPECT_FALSE(rig.state.poll_worker || rig.state.members_worker);
    EXPECT_EQ(rig.spawned, 2);  // the send and the revocation; no poll
}

TEST(LiveSharingPump, AChangedConnectionResetsAndRevokesWithTheSharesOwnHolder) {
    Rig rig;
    rig.share();
    rig.pump();
    deliver(rig.state.send_worker, sent_ok());
    rig.pump();
    // Copies the shared holder before the sign-in is replaced, to compare it with the one the
    // pending revocation keeps.
    const SharedAccessToken sent_with = rig.reads.sign_in_credential;

    // A new generation makes the pump drop everything bound to the old connection. The share was
    // sent, so it cannot just vanish: its recording id and token holder move to the pending
    // revocations, which survive the reset.
    rig.reads.request_generation = 8;
    rig.reads.sign_in_credential = make_shared_access_token("another").value();
    rig.pump();
    EXPECT_FALSE(rig.state.share);
    EXPECT_EQ(rig.state.connection_generation, 8u);  // bound again to the new connection
    ASSERT_EQ(rig.state.pending_revocations.size(), 1u);
    const PendingLiveShareRevocation& pending = rig.state.pending_revocations[0];
    EXPECT_EQ(pending.token, sent_with);
    EXPECT_EQ(pending.recording_id, ResourceId(32, 'd'));
    EXPECT_EQ(rig.state.error_text, kLiveShareRevocationPendingText);
    // The send, the revocation and the new connection's poll. The revocation's worker ended
    // without an answer in the same frame: the next try is 5 s later.
    EXPECT_EQ(rig.spawned, 3);
    // The poll of the new connection is not due again within these 5 s, so the one start counted
    // is the second try of the revocation.
    rig.expect_start_after(seconds(5));
    deliver(rig.state.pending_revocations[0].worker, LiveShareRevocationOutcome{});
    rig.pump();
    EXPECT_TRUE(rig.state.pending_revocations.empty());
    // The pending text belongs to the waiting revocations and goes with the last of them.
    EXPECT_FALSE(rig.state.error_text);
}

TEST(LiveSharingPump, APendingRevocationEndsOnceItCanNeverSucceed) {
    struct Case {
        LiveShareRevocationOutcome outcome;
        bool ended;
        std::optional<std::string_view> text;
    };
    // Compared with a stop on the same connection, one more error is final: a refused sign-in. The
    // new connection's token is not tried in its place, so the revocation is given up and the user
    // is told. The other final outcomes leave no text, and a conflict or timeout keeps both the
    // entry and the pending text.
    const Case cases[] = {
        {LiveShareRevocationOutcome{}, true, std::nullopt},
        {err(ServiceError::of(Kind::AccessDenied, 403)), true, std::nullopt},
        {err(ServiceError::of(Kind::Unavailable, 404)), true, std::nullopt},
        // The holder of the old connection is refused: no retry with it can succeed.
        {err(ServiceError::of(Kind::SignInRequired, 401)), true, kLiveShareRevocationAbandonedText},
        {err(ServiceError::of(Kind::Conflict, 409)), false, kLiveShareRevocationPendingText},
        {err(ServiceError::of(Kind::TimedOut)), false, kLiveShareRevocationPendingText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcome ? std::string("revoked") : format_service_error(c.outcome.error()));
        Rig rig;
        rig.share();
        rig.pump();
        deliver(rig.state.send_worker, sent_ok());
        rig.pump();
        rig.reads.request_generation = 8;
        rig.reads.sign_in_credential = make_shared_access_token("another").value();
        rig.pump();
        ASSERT_EQ(rig.state.pending_revocations.size(), 1u);
        // The first worker ended without an answer in the frame of the change. This waits for the
        // second try, whose slot then takes the outcome of the case.
        rig.expect_start_after(seconds(5));
        deliver(rig.state.pending_revocations[0].worker, c.outcome);
        rig.pump();
        EXPECT_EQ(rig.state.pending_revocations.empty(), c.ended);
        EXPECT_EQ(rig.state.error_text, c.text);
    }
}

TEST(LiveSharingPump, PollsEvery3SecondsWhileSharingOr15OtherwiseAndBacksOffAfterErrors) {
    struct Case {
        const char* what;
        std::function<void(Rig&)> setup;
        std::optional<ServiceError> error;  // none: a good empty inbox
        seconds wait;
        std::optional<std::string> inbox_text;
        bool expired;
    };
    const std::string timed_out = format_service_error(ServiceError::of(Kind::TimedOut));
    const std::string sign_in = format_service_error(ServiceError::of(Kind::SignInRequired));
    // A good poll is followed by the next after 3 s while the user shares or watches, and after 15
    // s otherwise. Errors wait 12 s, but a service without live invitations is asked again only
    // after 300 s and gets its own text instead of the general one.
    const Case cases[] = {
        {"idle", [](Rig&) {}, std::nullopt, seconds(15), std::nullopt, false},
        {"sharing",
         [](Rig& r) {
             r.share();
             r.state.next_poll_at.reset();
         },
         std::nullopt, seconds(3), std::nullopt, false},
        {"watching", [](Rig& r) { r.state.accepted_invitation = invitation(1); }, std::nullopt,
         seconds(3), std::nullopt, false},
        {"timed out", [](Rig&) {}, ServiceError::of(Kind::TimedOut), seconds(12), timed_out, false},
        {"no live invitations", [](Rig&) {}, ServiceError::of(Kind::Unavailable), seconds(300),
         std::string(kLiveInvitationsUnsupportedText), false},
        {"signed out", [](Rig&) {}, ServiceError::of(Kind::SignInRequired), seconds(12), sign_in,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        // The sharing case goes through share(), which pushes the poll away, and so has to clear
        // the deadline again to get its first poll.
        c.setup(rig);
        // The source is reported as not ready in all frames of this loop. A waiting share then
        // starts no send, and the one worker counted is the poll.
        rig.pump(false, false);
        ASSERT_TRUE(rig.state.poll_worker);
        EXPECT_EQ(rig.spawned, 1);
        // The inbox part failing is the same as the whole poll failing.
        LiveInboxPollResult result =
            c.error ? LiveInboxPollResult(LiveInboxOutcome{err(*c.error), std::nullopt})
                    : LiveInboxPollResult(LiveInboxOutcome{std::vector<LiveInvitation>{}, {}});
        deliver(rig.state.poll_worker, std::move(result));
        rig.pump(false, false);
        EXPECT_EQ(rig.state.inbox_text, c.inbox_text);
        EXPECT_EQ(rig.state.sign_in_expired, c.expired);
        rig.expect_start_after(c.wait, false);
    }

    // One poll at a time, and none without an address (the deadline is kept all the same).
    Rig rig;
    HeldThread held;
    // A fresh rig has a poll due at once, so the occupied slot is the sole reason that none starts
    // in the next frame.
    rig.state.poll_worker = held.worker(7);
    rig.pump();
    EXPECT_EQ(rig.spawned, 0);
    rig.reads.service_address.reset();
    // The slot is emptied while its thread still runs. The thread keeps its own share of the flag
    // and ends when the holder goes out of scope.
    rig.state.poll_worker.reset();
    rig.pump();
    EXPECT_EQ(rig.spawned, 0);
    EXPECT_EQ(rig.state.error_text, sign_in);
    // The deadline moves on by the idle interval even though no request could be made, so the
    // missing address is not looked at again in every frame.
    EXPECT_EQ(rig.state.next_poll_at, rig.clock.monotonic_now() + seconds(15));
}

TEST(LiveSharingPump, InboxKeepsTheAcceptedThenTheAnsweredInvitationInFront) {
    Rig rig;
    rig.pump();
    // Set after the poll has started, so its reply meets invitations the user has acted on in the
    // meantime. Those must not disappear from the list because the page lacks them or lists them
    // differently.
    rig.state.accepted_invitation = invitation(5);
    rig.state.answering_invitation = invitation(7, "Old title");
    rig.state.open_stream_invitation = invitation(8);
    // The page lists the answered one under another title; the accepted one not at all.
    deliver(rig.state.poll_worker,
            LiveInboxPollResult(LiveInboxOutcome{
                std::vector<LiveInvitation>{invitation(2), invitation(7, "New"), invitation(9)},
                numbered_id(8)}));
    rig.state.inbox_text = "stale";
    rig.pump();
    std::vector<ResourceId> ids;
    for (const auto& i : rig.state.received_invitations)
        ids.push_back(i.id);
    // The accepted invitation 5 is put in front although the page lacks it, then 7, which is being
    // answered; 7 is taken out of its place in the page, leaving 2 and 9 in their order. Entry 7
    // keeps the title the user saw when answering.
    EXPECT_EQ(ids, (std::vector<ResourceId>{numbered_id(5), numbered_id(7), numbered_id(2),
                                            numbered_id(9)}));
    EXPECT_EQ(rig.state.received_invitations[1].title, "Old title");
    EXPECT_FALSE(rig.state.inbox_text);
    // The poll reported the id 8, that of the open stream. The report is matched by id, so one
    // about another invitation does not end the stream.
    EXPECT_TRUE(rig.state.stream_ended);

    // The next poll that reports nothing clears the flag; one that reports the kept
    // accepted invitation forgets it.
    rig.state.next_poll_at.reset();
    rig.pump();
    deliver(rig.state.poll_worker,
            LiveInboxPollResult(LiveInboxOutcome{std::vector<LiveInvitation>{}, numbered_id(5)}));
    rig.pump();
    EXPECT_FALSE(rig.state.stream_ended);
    EXPECT_FALSE(rig.state.accepted_invitation);
    // A failing inbox leaves the list alone.
    rig.state.received_invitations = {invitation(7)};
    rig.state.next_poll_at.reset();
    rig.pump();
    deliver(rig.state.poll_worker,
            LiveInboxPollResult(LiveInboxOutcome{err(ServiceError::of(Kind::TimedOut)), {}}));
    rig.pump();
    ASSERT_EQ(rig.state.received_invitations.size(), 1u);
    EXPECT_EQ(rig.state.received_invitations[0].id, numbered_id(7));
}

TEST(LiveSharingPump, MembersPagesAppendUpToTheCapAndStalePagesChangeNothing) {
    Rig rig;
    // The first frame binds the state to the connection before pages are loaded by hand. The poll
    // is put off afterwards, so the many frames below handle members only.
    rig.pump();
    rig.quiet_poll();
    rig.state.members_project_id = kPumpProject;
    const auto page = [](std::size_t first, std::optional<ResourceId> after,
                         std::optional<ResourceId> next, ResourceId project = kPumpProject) {
        // The initializer takes the next cursor before the requested one, the reverse of the
        // lambda's parameters. Both have the same type, so mixing them up would compile and make
        // good pages look stale.
        StreamMembersResult result{project, {}, std::move(next), std::move(after)};
        for (std::size_t n = first; n < first + 100; ++n)
            result.members.push_back({numbered_id(n), "Member"});
        return StreamMembersOutcome(std::move(result));
    };
    const auto load = [&](StreamMembersOutcome outcome) {
        rig.state.members_worker = LiveSharingWorker{
            make_cancel_flag(), {}, std::make_shared<std::optional<LiveSharingResult>>(), 7};
        deliver(rig.state.members_worker, std::move(outcome));
        rig.pump();
    };
    load(page(1, std::nullopt, numbered_id(100)));
    // Together with the first page this gives 100 pages of 100 members. Each page names the cursor
    // it was requested with, for example 101 to 200 after 100 with 200 as the next, and is taken
    // because that equals the cursor stored by the page before it.
    for (std::size_t p = 1; p < 100; ++p)
        load(page(p * 100 + 1, numbered_id(p * 100), numbered_id(p * 100 + 100)));
    EXPECT_EQ(rig.state.members.size(), 10000u);
    EXPECT_FALSE(rig.state.members_truncated);

    // A reply to an older request, and a page of another project, change nothing.
    load(page(20001, numbered_id(5000), numbered_id(20100)));
    load(page(20001, std::nullopt, numbered_id(20100), ResourceId(32, 'b')));
    EXPECT_EQ(rig.state.members.size(), 10000u);
    EXPECT_EQ(rig.state.members_next_after, numbered_id(10000));

    // One page over the cap of 10000. The newest members are kept and the first hundred dropped,
    // so the list runs from 101 to 10100 and is marked as truncated. The page has no next cursor,
    // which ends the paging.
    load(page(10001, numbered_id(10000), std::nullopt));
    EXPECT_EQ(rig.state.members.size(), 10000u);
    EXPECT_TRUE(rig.state.members_truncated);
    EXPECT_EQ(rig.state.members.front().principal_id, numbered_id(101));
    EXPECT_EQ(rig.state.members.back().principal_id, numbered_id(10100));
    EXPECT_FALSE(rig.state.members_next_after);
}

TEST(LiveSharingPump, AnswersLeaveTheListsAndPollAtOnce) {
    struct Case {
        const char* what;
        LiveInvitationAnswerOutcome outcome;
        bool removed;
        std::optional<std::string> status;
        std::optional<std::string> error;
        bool accepted_stream;
    };
    Recording recording;
    // Only the id is set. The pump tells an acceptance from a decline by the presence of a
    // recording and leaves its contents unchecked.
    recording.id = ResourceId(32, 'd');
    const Case cases[] = {
        {"declined", LiveInvitationAnswerResult{invitation(4), std::nullopt}, true,
         std::string(kInvitationDeclinedText), std::nullopt, false},
        {"accepted", LiveInvitationAnswerResult{invitation(4), recording}, true, std::nullopt,
         std::nullopt, true},
        {"conflict", err(ServiceError::of(Kind::Conflict)), true, std::nullopt,
         format_service_error(ServiceError::of(Kind::Conflict)), false},
        {"timed out", err(ServiceError::of(Kind::TimedOut)), false, std::nullopt,
         format_service_error(ServiceError::of(Kind::TimedOut)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.pump();
        HeldThread held;
        // A poll still running keeps the slot occupied. That makes the cancellation visible and
        // also keeps the pump from starting the next poll in the same frame, which would replace
        // the cleared deadline before the test can read it.
        rig.state.poll_worker = held.worker(7);
        rig.quiet_poll();
        const auto quiet_until = rig.state.next_poll_at;
        // Invitation 4 is listed twice under different titles, and both entries must go: three
        // become one. A removal that stopped at the first match would leave two.
        rig.state.received_invitations = {invitation(2), invitation(4), invitation(4, "Again")};
        rig.state.accepted_invitation = invitation(4);
        rig.state.answering_invitation = invitation(4);
        rig.state.members_worker = LiveSharingWorker{
            make_cancel_flag(), {}, std::make_shared<std::optional<LiveSharingResult>>(), 7};
        deliver(rig.state.members_worker, c.outcome);
        rig.pump();
        EXPECT_EQ(rig.state.received_invitations.size(), c.removed ? 1u : 3u);
        EXPECT_EQ(rig.state.accepted_invitation.has_value(), !c.removed);
        // After a timeout it is unknown whether the answer arrived, so the invitation stays marked
        // and listed and can be answered again. A conflict settles the matter: the invitation is
        // removed like an answered one, but with an error text.
        EXPECT_EQ(rig.state.answering_invitation.has_value(), !c.outcome.ok() && !c.removed);
        EXPECT_EQ(rig.state.status_text, c.status);
        EXPECT_EQ(rig.state.error_text, c.error);
        EXPECT_EQ(rig.state.accepted_stream.has_value(), c.accepted_stream);
        // An answer cancels the poll under way; answers and refusals poll again at once.
        EXPECT_EQ(is_cancelled(*rig.state.poll_worker->cancel), c.outcome.ok());
        // No deadline means that a poll is due as soon as the slot is free. The timeout leaves the
        // deadline as it was, so a failing service is not polled sooner because of it.
        EXPECT_EQ(rig.state.next_poll_at, c.removed ? std::nullopt : quiet_until);
    }
}

}  // namespace
}  // namespace morvel
