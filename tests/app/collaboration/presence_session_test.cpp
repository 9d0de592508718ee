/*
 * Drives a presence session step by step on a manual clock and checks what it starts, what it
 * keeps and what it reports. A test joins, sends commands or moves the clock, looks at the
 * recorded operation and then answers it through the harness, which collects the reply and applies
 * the failure policy. The session runs one operation at a time, so an operation has to be answered
 * before the next one can start. Effects pile up in the session, and tests count them to see that
 * something happened exactly once.
 */
#include <gtest/gtest.h>

#include <functional>

#include "app/collaboration/presence_session_fixture.hpp"

namespace morvel {
namespace {

using namespace presence_fixture;
using Op = PresenceOperation;

constexpr std::size_t kNone = 99;
// Variant indices of PresenceOperation, compared with last_index(). They have to follow the order
// of its alternatives.
constexpr std::size_t kJoin = 0, kRefresh = 1, kAcquire = 2, kReleaseLease = 5, kLocate = 6;

// What one frame of the session started: nothing, a poll or a renewal.
enum class Started { Nothing, Poll, Renewal };

// Expires first and then advances, so a presentation that has run out is gone before the session
// decides what to start. An operation counts as started when the recorder's list has grown.
Started frame(Harness& h) {
    const std::size_t before = h.started.size();
    expire_presentations(h.session);
    advance_presence_session(h.session);
    if (h.started.size() == before)
        return Started::Nothing;
    const auto* refresh = std::get_if<Op::Refresh>(&h.started.back().value);
    // Only a refresh is expected from a frame. Any other operation fails here, and the null check
    // on the next line keeps the test from crashing.
    EXPECT_NE(refresh, nullptr);
    return refresh && refresh->renew ? Started::Renewal : Started::Poll;
}

struct CadenceCase {
    const char* name;
    std::uint64_t lease_expires_in;
    bool wall_before_1970;
    // (milliseconds to advance before the frame, what it starts); every started refresh is
    // answered at once with a lease that again expires `lease_expires_in` from now.
    std::vector<std::pair<int, Started>> frames;
};

// In the first case the polls fall on seconds 1 to 9 after the join. At 9999 ms nothing starts,
// and at 10000 ms the refresh is a renewal. With eight seconds of lease left, the renewal is due
// at the first refresh, after 1000 ms.
TEST(PresenceSession, RenewsOnItsIntervalEarlierNearExpiryAndPollsAboutOnceASecond) {
    const std::vector<CadenceCase> cases = {
        {"first read a second after the join, renewal only after ten seconds",
         30,
         false,
         {{0, Started::Nothing},
          {999, Started::Nothing},
          {1, Started::Poll},
          {999, Started::Nothing},
          {1, Started::Poll},
          {1000, Started::Poll},
          {1000, Started::Poll},
          {1000, Started::Poll},
          {1000, Started::Poll},
          {1000, Started::Poll},
          {1000, Started::Poll},
          {1000, Started::Poll},
          {999, Started::Nothing},
          {1, Started::Renewal},
          {999, Started::Nothing},
          {1, Started::Poll}}},
        {"a lease that expires in eight seconds is renewed one second after the last renewal",
         8,
         false,
         {{999, Started::Nothing},
          {1, Started::Renewal},
          {999, Started::Nothing},
          {1, Started::Renewal}}},
        {"with the wall clock before 1970 renewal keeps its ten seconds and nothing expires",
         8,
         true,
         {{1000, Started::Poll},
          {8000, Started::Poll},
          {1000, Started::Renewal},
          {30000, Started::Renewal}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.join(c.lease_expires_in);
        // The wall clock is set back only after the join, so the lease was taken under a valid
        // time. An hour is far more than the 40 seconds of the case, so the clock stays before
        // 1970 throughout.
        if (c.wall_before_1970)
            h.clock.set_wall(platform::WallTime(-std::chrono::hours(1)));
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            SCOPED_TRACE(i);
            h.clock.advance(std::chrono::milliseconds(c.frames[i].first));
            ASSERT_EQ(frame(h), c.frames[i].second);
            // Each refresh is answered before the next frame. A running one would otherwise hold
            // up the following refresh and upset the intervals under test.
            if (c.frames[i].second != Started::Nothing) {
                PresenceSnapshot answer = h.snapshot(c.lease_expires_in);
                // Replaces the computed expiry with 1, a time long past on a normal clock. The
                // lease must still be there at the end, because nothing is judged expired while
                // the clock has no Unix time.
                if (c.wall_before_1970)
                    answer.lease.expires_unix_seconds = 1;
                ASSERT_FALSE(h.reply({PresenceReply::Refreshed{answer}}));
            }
        }
        EXPECT_TRUE(h.session.lease.has_value());
    }
}

TEST(PresenceSession, LeaveDuringARunningReadReleasesTheLeaseAfterTheReadIsCollected) {
    Harness h;
    h.join();
    h.clock.advance(1s);
    ASSERT_EQ(frame(h), Started::Poll);
    // A leave cannot start its own request while the poll runs. It cancels the poll and sets
    // leave_pending, and the count stays at 2: the join and the poll.
    ASSERT_TRUE(h.command({PresenceCommand::LeaveCollaboration{}}));
    EXPECT_TRUE(is_cancelled(*h.last_cancel));
    EXPECT_TRUE(h.session.leave_pending);
    EXPECT_EQ(h.started.size(), 2u);

    // The cancelled read's reply is not applied: its presenter never arrives.
    ASSERT_FALSE(
        h.reply({PresenceReply::Refreshed{h.snapshot(30, presenter(1, h.unix_now() + 20))}}));
    EXPECT_FALSE(h.session.presenter.has_value());
    EXPECT_FALSE(h.session.worker.has_value());

    // The release starts on the next advance after the read was collected. Starting it clears
    // leave_pending, but the lease itself goes only when the release is answered.
    advance_presence_session(h.session);
    ASSERT_EQ(h.last_index(), kReleaseLease);
    EXPECT_FALSE(h.session.leave_pending);
    ASSERT_FALSE(h.reply({PresenceReply::LeaseReleased{}}));
    EXPECT_FALSE(h.session.lease.has_value());

    // Without a lease a leave clears the session at once, with no request.
    h.session.leave_pending = false;
    ASSERT_TRUE(h.command({PresenceCommand::LeaveCollaboration{}}));
    // Still three operations: the join, the poll and the release. The second leave has no lease to
    // give back, so it sends nothing.
    EXPECT_EQ(h.started.size(), 3u);
}

TEST(PresenceSession, ExpiredFollowedPresentationRestoresThePersonalLocationWithItsNotice) {
    Harness h;
    // The presentation lasts 5 seconds and the lease 30, so only the presentation can run out in
    // this test.
    h.join(30, presenter(4, h.unix_now() + 5));
    const PersonalLocation own{12, "mine", LogLevelSet{0x06}, true};
    ASSERT_TRUE(h.command({PresenceCommand::FollowPresenter{own}}));
    // Following applies the presenter's filter at once, without waiting for a refresh.
    ASSERT_EQ(effects_of<PresenceEffect::ApplyPresenterFilter>(h.session).size(), 1u);
    EXPECT_EQ(effects_of<PresenceEffect::ApplyPresenterFilter>(h.session)[0].search_text, "boot");

    h.clock.advance(4s);
    expire_presentations(h.session);
    EXPECT_TRUE(h.session.follow.has_value());
    h.clock.advance(1s);  // the expiry second itself counts as expired
    expire_presentations(h.session);
    EXPECT_FALSE(h.session.follow || h.session.presenter);
    const auto restored = effects_of<PresenceEffect::RestorePersonalLocation>(h.session);
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored[0].location, own);
    // The place is given back twice: as an effect, and in the session, which uses it later to look
    // the record up again.
    EXPECT_EQ(h.session.restored_personal_location, own);
    EXPECT_EQ(h.session.notice, "Presentation expired \u00b7 Present or follow again explicitly");
    ASSERT_TRUE(h.session.last_error.has_value());
    EXPECT_EQ(format_presence_error(*h.session.last_error),
              "The presentation expired. Present or follow again explicitly.");
    EXPECT_TRUE(h.session.lease.has_value());
}

TEST(PresenceSession, EveryFailedAcquisitionIsMarkedItsIdKeptOnlyAfterATransientFailure) {
    using SK = ServiceError::Kind;
    struct Case {
        PresenceError error;
        bool kept;
    };
    // Time-outs, an unreachable service, a stopped worker and a 503 keep the acquisition id for
    // the retry. A 429 does not, and neither does a refusal such as another active presentation.
    const std::vector<Case> cases = {
        {PresenceError::service(ServiceError::of(SK::TimedOut)), true},
        {PresenceError::service(ServiceError::of(SK::Unreachable)), true},
        {PresenceError::service(ServiceError::of(SK::WorkerStopped)), true},
        {PresenceError::service(ServiceError::http_status(503)), true},
        {PresenceError::service(ServiceError::http_status(429)), false},
        {PresenceError::of(PresenceError::Kind::AnotherPresentationActive), false},
        {PresenceError::of(PresenceError::Kind::PresentPermissionMissing), false},
    };
    const ResourceId acquisition = std::string(32, '9');
    for (const auto& c : cases) {
        SCOPED_TRACE(format_presence_error(c.error));
        Harness h;
        h.join();
        ASSERT_TRUE(h.command({PresenceCommand::StartPresenting{}}));
        ASSERT_EQ(h.last_index(), kAcquire);
        // The first attempt carries no id. It arrives with the reply, which holds the id used even
        // when the acquisition itself failed.
        EXPECT_FALSE(std::get<Op::AcquirePresenter>(h.started.back().value).acquisition_id);
        ASSERT_EQ(h.reply({PresenceReply::PresenterAcquired{acquisition, err(c.error)}}), c.error);
        EXPECT_TRUE(h.session.presentation_failed);  // whether the acquisition is kept or not
        ASSERT_TRUE(h.command({PresenceCommand::StartPresenting{}}));
        // This reference points into the recorder's vector, so it is good only until another
        // operation is started. The reply below starts none.
        const auto& retry = std::get<Op::AcquirePresenter>(h.started.back().value);
        EXPECT_EQ(retry.acquisition_id.has_value(), c.kept);
        if (c.kept) {
            EXPECT_EQ(*retry.acquisition_id, acquisition);
        }
        ASSERT_FALSE(h.reply(
            {PresenceReply::PresenterAcquired{acquisition, presenter(1, h.unix_now() + 30)}}));
        // Success clears the mark whether the retry used the kept id or went out without one.
        EXPECT_FALSE(h.session.presentation_failed);
    }
}

// What the section shows in red outlives the periodic refreshes: a refusal stays until the
// operator's next presence command, or until a refresh shows that what it says has ended; the
// error of a failed refresh stays through the failing ones and goes with one that succeeds.
TEST(PresenceSession, AnErrorOutlivesTheRefreshesUntilWhatItSaysEnds) {
    using SK = ServiceError::Kind;
    // Another person's presentation: both the principal and the fence differ from the session's
    // own. It lasts 60 seconds, while each case moves the clock by five seconds at most, so it
    // cannot expire and clear the error by itself.
    Presenter his = presenter(1, kStartUnix + 60, kOtherFence);
    his.principal_id = std::string(32, 'f');
    const PresenceError unreachable = PresenceError::service(ServiceError::of(SK::Unreachable));
    // Takes the error by value into the inner function. That function is stored in the table and
    // runs long after the argument, often a temporary, is gone.
    const auto acquire_fails = [](const PresenceError& error) {
        return [error](Harness& h) {
            ASSERT_TRUE(h.command({PresenceCommand::StartPresenting{}}));
            h.reply({PresenceReply::PresenterAcquired{kInstance, err(error)}});
        };
    };
    const auto refreshed = [](std::optional<Presenter> current) {
        return [current](Harness& h) {
            return PresenceAnswer{PresenceReply{PresenceReply::Refreshed{h.snapshot(30, current)}}};
        };
    };
    struct Case {
        const char* what;
        PresenceError error;
        std::function<void(Harness&)> fail;
        std::function<PresenceAnswer(Harness&)> refresh;  // how each refresh is answered
        std::function<void(Harness&)> ends;
    };
    const Case cases[] = {
        {"another presentation is active",
         PresenceError::of(PresenceError::Kind::AnotherPresentationActive),
         acquire_fails(PresenceError::of(PresenceError::Kind::AnotherPresentationActive)),
         refreshed(his),
         [&](Harness& h) {
             // The refusal says that someone else is presenting. The first refresh that names no
             // presenter shows this is over and takes the error away.
             h.clock.advance(1s);
             ASSERT_EQ(frame(h), Started::Poll);
             h.reply({PresenceReply::Refreshed{h.snapshot(30)}});  // his presentation ended
         }},
        {"the service answers 500", PresenceError::service(ServiceError::http_status(500)),
         acquire_fails(PresenceError::service(ServiceError::http_status(500))),
         refreshed(std::nullopt),
         [](Harness& h) { ASSERT_TRUE(h.command({PresenceCommand::StartPresenting{}})); }},
        // The start's refusal reads the same as the poll's failure before it, but it is the
        // operator's, not the poll's: the polls that succeed afterwards leave it.
        {"a poll fails, then the start fails the same way",
         PresenceError::service(ServiceError::http_status(503)),
         [&](Harness& h) {
             h.clock.advance(1s);
             ASSERT_EQ(frame(h), Started::Poll);
             h.answer(PresenceAnswer{PresenceError::service(ServiceError::http_status(503))});
             acquire_fails(PresenceError::service(ServiceError::http_status(503)))(h);
         },
         refreshed(std::nullopt),
         [](Harness& h) { ASSERT_TRUE(h.command({PresenceCommand::StartPresenting{}})); }},
        {"the service is unreachable", unreachable,
         [&](Harness& h) {
             h.clock.advance(1s);
             // This refusal comes from a poll, not a command, so a poll that succeeds is enough to
             // clear it.
             ASSERT_EQ(frame(h), Started::Poll);
             h.answer(PresenceAnswer{unreachable});
         },
         [&](Harness&) { return PresenceAnswer{unreachable}; },
         [](Harness& h) {
             h.clock.advance(1s);
             ASSERT_EQ(frame(h), Started::Poll);
             h.reply({PresenceReply::Refreshed{h.snapshot(30)}});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        // Every case joins while he is presenting. In the rows that are then refreshed without a
        // presenter, his leaving must not clear the error, because a 500 or a 503 says nothing
        // about another presentation.
        h.join(30, his);
        c.fail(h);
        ASSERT_EQ(h.session.last_error, c.error);
        for (int refresh = 1; refresh <= 3; ++refresh) {
            h.clock.advance(1s);
            // The refreshes are polls and not renewals, since at most five seconds pass after the
            // join and a 30-second lease is renewed only after ten.
            ASSERT_EQ(frame(h), Started::Poll);
            // Checked before the answer as well, so that merely starting a refresh cannot make the
            // error vanish for a moment.
            EXPECT_EQ(h.session.last_error, c.error) << "refresh " << refresh << " started";
            h.answer(c.refresh(h));
            EXPECT_EQ(h.session.last_error, c.error) << "refresh " << refresh << " answered";
        }
        c.ends(h);
        EXPECT_FALSE(h.session.last_error);
    }
}

// An attempt that ends before the service answered it is a failed attempt as well: its worker
// could not start, or it answered with its bare error (no client, no acquisition id), or it
// ended without an answer. Each offers the retry until an attempt succeeds.
TEST(PresenceSession, AnAttemptThatEndsBeforeTheServiceAnswersIsMarkedFailed) {
    using SK = ServiceError::Kind;
    struct Case {
        const char* what;
        std::function<void(Harness&)> fail;
    };
    const Case cases[] = {
        {"the worker does not start",
         [](Harness& h) {
             h.session.starter = [](SharedPresenceViewLink,
                                    PresenceOperation) -> Result<PresenceWorker, PresenceError> {
                 return err(PresenceError::service(ServiceError::of(SK::WorkerStopped)));
             };
             // Here the command itself returns the error, as no worker exists to answer later. The
             // session must not be left with one, or the retry could not start.
             EXPECT_FALSE(h.command({PresenceCommand::StartPresenting{}}));
             EXPECT_FALSE(h.session.worker);
             // Puts the recorder back, since the retry after this case needs a starter that works.
             h.install(h.session);
         }},
        {"no network client",
         [](Harness& h) {
             ASSERT_TRUE(h.command({PresenceCommand::StartPresenting{}}));
             // A bare error and not a PresenterAcquired reply, so the session has to tell from the
             // operation it was running that an attempt to present failed.
             EXPECT_TRUE(h.answer(
                 PresenceAnswer{PresenceError::service(ServiceError::of(SK::Unreachable))}));
         }},
        {"no acquisition id",
         [](Harness& h) {
             ASSERT_TRUE(h.command({PresenceCommand::StartPresenting{}}));
             EXPECT_TRUE(h.answer(PresenceAnswer{
                 PresenceError::message(resource_id_error_text(ResourceIdError::NoSecureRandom))}));
         }},
        {"the worker ends without an answer",
         [](Harness& h) {
             ASSERT_TRUE(h.command({PresenceCommand::StartPresenting{}}));
             h.answer_slot.reset();  // the thread ended, its sending end with it
             // Collects directly, because answer() would first send through the slot that was just
             // emptied. The failure policy does not run here, so the collection alone has to mark
             // the attempt as failed.
             const auto error = collect_presence_worker(h.session, true);
             ASSERT_TRUE(error);
             EXPECT_EQ(error->tag(), static_cast<std::uint16_t>(SK::WorkerStopped));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.join();
        c.fail(h);
        // None of these failures costs the lease, so the retry below can go out without joining
        // again.
        EXPECT_TRUE(h.session.lease.has_value());
        EXPECT_TRUE(h.session.presentation_failed);
        EXPECT_FALSE(h.session.presentation);

        ASSERT_TRUE(h.command({PresenceCommand::StartPresenting{}}));
        ASSERT_EQ(h.last_index(), kAcquire);
        ASSERT_FALSE(h.reply(
            {PresenceReply::PresenterAcquired{kInstance, presenter(1, h.unix_now() + 30)}}));
        EXPECT_FALSE(h.session.presentation_failed);
    }

    // A poll that fails the same way is no attempt to present.
    Harness h;
    h.join();
    h.clock.advance(1s);
    advance_presence_session(h.session);
    ASSERT_EQ(h.last_index(), kRefresh);
    h.answer(PresenceAnswer{PresenceError::service(ServiceError::of(SK::TimedOut))});
    // The time-out is the same kind of failure, but the running operation was a refresh, so no
    // retry of presenting is offered.
    EXPECT_FALSE(h.session.presentation_failed);
}

// A poll whose worker could not even start failed as a poll: the next poll that succeeds ends
// what it said.
TEST(PresenceSession, APollThatCannotStartEndsWithTheNextPollThatSucceeds) {
    const PresenceError stopped =
        PresenceError::service(ServiceError::of(ServiceError::Kind::WorkerStopped));
    Harness h;
    h.join(30);
    // Replaces the starter only for the poll. The join has already gone through the recorder, and
    // the recorder is put back before the next poll.
    h.session.starter = [&](SharedPresenceViewLink,
                            PresenceOperation) -> Result<PresenceWorker, PresenceError> {
        return err(stopped);
    };
    h.clock.advance(1s);
    // With no worker to collect, the error has to be in last_error as soon as the advance returns.
    advance_presence_session(h.session);
    ASSERT_EQ(h.session.last_error, stopped);
    h.install(h.session);
    h.clock.advance(1s);
    ASSERT_EQ(frame(h), Started::Poll);
    h.reply({PresenceReply::Refreshed{h.snapshot(30)}});
    EXPECT_FALSE(h.session.last_error);
}

TEST(PresenceSession, SnapshotWithoutPresentPermissionDropsThePresentation) {
    Harness h;
    h.join();
    ASSERT_TRUE(h.command({PresenceCommand::StartPresenting{}}));
    const Presenter own = presenter(1, h.unix_now() + 30);
    ASSERT_FALSE(h.reply({PresenceReply::PresenterAcquired{kInstance, own}}));
    ASSERT_TRUE(h.session.presentation.has_value());

    h.clock.advance(1s);
    ASSERT_EQ(frame(h), Started::Poll);
    // The snapshot still names the session's own presentation with the same fence and revision.
    // Only can_present differs, and that alone is enough to end it.
    ASSERT_FALSE(h.reply({PresenceReply::Refreshed{h.snapshot(30, own, /*can_present=*/false)}}));
    EXPECT_FALSE(h.session.presentation.has_value());
    EXPECT_EQ(h.session.notice, "Follow stopped \u00b7 Presenter changed or ended");
    // The refresh itself succeeded, so reply() returned no error. The loss is reported through one
    // Notice effect.
    ASSERT_EQ(effects_of<PresenceEffect::Notice>(h.session).size(), 1u);
    EXPECT_EQ(effects_of<PresenceEffect::Notice>(h.session)[0].error.tag(), 18);
}

TEST(PresenceSession, FollowerKeepsInStepWithThePresenterRevisions) {
    struct Case {
        const char* name;
        Presenter next;
        bool still_following;
        std::size_t filter_effects;  // after the first one of the follow itself
        const char* error_text;      // of the reported error, or null
    };
    const std::uint64_t expires = kStartUnix + 20;
    // The follow begins at revision 4 under kFence. Revision 5 applies its filter, and revision 3
    // stops the follow. Revision 9 stops it too, with the text for a changed presenter, because a
    // number under another fence does not continue the same presentation.
    const std::vector<Case> cases = {
        {"same revision changes nothing", presenter(4, expires), true, 1, nullptr},
        {"higher revision applies its filter", presenter(5, expires, kFence, "later"), true, 2,
         nullptr},
        {"lower revision stops following", presenter(3, expires), false, 1,
         "The presenter update revision moved backwards."},
        {"another fence stops following", presenter(9, expires, kOtherFence), false, 1,
         "The presenter changed or ended. Follow stopped."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.join(30, presenter(4, expires));
        ASSERT_TRUE(h.command({PresenceCommand::FollowPresenter{PersonalLocation{}}}));
        const auto token = h.session.navigation_token;
        h.clock.advance(1s);
        ASSERT_EQ(frame(h), Started::Poll);
        // The reply is a success even when the follow ends. The end shows only in last_error and
        // in the effects.
        ASSERT_FALSE(h.reply({PresenceReply::Refreshed{h.snapshot(30, c.next)}}));
        EXPECT_EQ(h.session.follow.has_value(), c.still_following);
        EXPECT_EQ(effects_of<PresenceEffect::ApplyPresenterFilter>(h.session).size(),
                  c.filter_effects);
        // An unchanged revision must keep the navigation token, because a new token would make the
        // session drop a lookup that is still on its way.
        if (c.filter_effects == 1 && c.still_following) {
            EXPECT_EQ(h.session.navigation_token, token);
        }
        if (c.error_text) {
            ASSERT_TRUE(h.session.last_error.has_value());
            EXPECT_EQ(format_presence_error(*h.session.last_error), c.error_text);
            // Each way of stopping gives the personal location back exactly once.
            EXPECT_EQ(effects_of<PresenceEffect::RestorePersonalLocation>(h.session).size(), 1u);
        } else {
            EXPECT_FALSE(h.session.last_error.has_value());
        }
    }
}

// A filtered snapshot of the view made with `filter`, whose one loaded row has the given
// 0-based record sequence and is filtered out unless `listed`.
SharedFilterResult filtered(const PresenterFilterKey& filter) {
    auto result = std::make_shared<LoadedFilterResult>();
    result->search_text = filter.search_text;
    result->levels = filter.levels;
    // The positions are empty and no window is set. The recorder does not run lookups, so the
    // session needs only the filter and the identity of the snapshot.
    result->positions = std::make_shared<std::vector<std::uint64_t>>();
    return result;
}

TEST(PresenceSession, LocationLookupRunsOncePerSnapshotAndALostPersonalPlaceIsNotSoughtAgain) {
    Harness h;
    h.join(30, presenter(4, kStartUnix + 20));
    const PersonalLocation own{12, "mine", LogLevelSet{0x06}, true};
    ASSERT_TRUE(h.command({PresenceCommand::FollowPresenter{own}}));

    // A snapshot under another filter is not looked at; the presenter's filter is.
    h.session.filtered_snapshot = filtered({"other", LogLevelSet{0x01}});
    // Nothing starts, because the snapshot was made with another filter than the presenter's. The
    // count stays at 1, the join.
    advance_presence_session(h.session);
    EXPECT_EQ(h.started.size(), 1u);
    h.session.filtered_snapshot = filtered({"boot", LogLevelSet{0x01}});
    advance_presence_session(h.session);
    ASSERT_EQ(h.last_index(), kLocate);
    // The anchor's sequence already counts from 1 and goes into the lookup as it is.
    EXPECT_EQ(std::get<Op::Locate>(h.started.back().value).record_sequence, 3u);
    ASSERT_FALSE(h.reply({PresenceReply::Located{{LocateOutcome::NotLoaded{}}}}));
    h.clock.advance(100ms);
    advance_presence_session(h.session);  // the same snapshot: no second lookup, no poll yet
    EXPECT_EQ(h.started.size(), 2u);
    // An equal filter in a new object is a new snapshot, so the lookup runs again. The session
    // goes by identity and not by contents.
    h.session.filtered_snapshot = filtered({"boot", LogLevelSet{0x01}});
    advance_presence_session(h.session);
    EXPECT_EQ(h.last_index(), kLocate);
    ASSERT_FALSE(h.reply({PresenceReply::Located{{LocateOutcome::FilteredOut{}}}}));
    EXPECT_FALSE(h.session.notice.has_value());  // a follower's outcome sets no notice

    // After following, the restored place is looked up once under its own filter.
    ASSERT_TRUE(h.command({PresenceCommand::LeaveFollow{}}));
    h.session.filtered_snapshot = filtered({"mine", LogLevelSet{0x06}});
    advance_presence_session(h.session);
    ASSERT_EQ(h.last_index(), kLocate);
    // A personal location counts records from 0 and a lookup from 1, so 12 becomes 13. An anchor
    // gets no such shift.
    EXPECT_EQ(std::get<Op::Locate>(h.started.back().value).record_sequence, 13u);
    ASSERT_FALSE(h.reply({PresenceReply::Located{{LocateOutcome::NotLoaded{}}}}));
    EXPECT_EQ(h.session.notice, "Personal location is no longer loaded");
    // Forgetting the place is what stops further lookups. If it stayed, every new snapshot would
    // start one and could repeat the notice.
    EXPECT_FALSE(h.session.restored_personal_location.has_value());
    h.session.filtered_snapshot = filtered({"mine", LogLevelSet{0x06}});
    h.clock.advance(1s);
    advance_presence_session(h.session);
    // The last operation before this step was a lookup, so the check also shows that something
    // else has started since: a second has passed and a refresh is due.
    EXPECT_NE(h.last_index(), kLocate);
}

TEST(PresenceSession, ALookupUnderAnOlderNavigationTokenIsDropped) {
    Harness h;
    h.join(30, presenter(4, kStartUnix + 20));
    ASSERT_TRUE(h.command({PresenceCommand::FollowPresenter{PersonalLocation{}}}));
    h.session.filtered_snapshot = filtered({"boot", LogLevelSet{0x01}});
    advance_presence_session(h.session);
    ASSERT_EQ(h.last_index(), kLocate);
    // Replaced while the lookup runs, so its answer belongs to a location the session no longer
    // wants.
    h.session.navigation_token = new_navigation_token();  // the location to follow changed
    auto outcome = LocateOutcome::Found{3, 0, h.session.filtered_snapshot};
    // The result is a good one for the right snapshot, so the token is the only reason to drop it.
    // Dropping it is no error, and neither the target nor the counter may change.
    ASSERT_FALSE(h.reply({PresenceReply::Located{{outcome}}}));
    EXPECT_FALSE(h.session.navigation_target.has_value());
    EXPECT_EQ(h.session.navigation_counter, 0u);
}

TEST(PresenceSession, StartWhileRunningFailsAndResetKeepsTheInstanceId) {
    Harness h;
    ASSERT_TRUE(h.command({PresenceCommand::JoinCollaboration{}}));
    // The first join has not been answered and is still running. The second is refused with tag 8
    // and must not replace it, so one operation remains recorded.
    auto second = h.command({PresenceCommand::JoinCollaboration{}});
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().tag(), 8);
    EXPECT_EQ(h.started.size(), 1u);
    // A failed join still keeps the identifier it used.
    ASSERT_TRUE(h.answer(PresenceAnswer{PresenceReply{PresenceReply::Joined{
        kInstance, err(PresenceError::service(ServiceError::of(ServiceError::Kind::TimedOut)))}}}));
    // The id comes in the Joined reply next to the error, so it can be stored although the join
    // failed.
    EXPECT_EQ(h.session.client_instance_id, kInstance);

    // The link is set again after the reset, but the recorder is not installed again, so the
    // starter has to survive as well as the id. The next join then carries the id and does not ask
    // for a new one.
    reset_presence_state(h.session);
    h.session.view_link = make_link();
    ASSERT_TRUE(h.command({PresenceCommand::JoinCollaboration{}}));
    EXPECT_EQ(std::get<Op::Join>(h.started.back().value).client_instance_id, kInstance);
}

TEST(PresenceSession, CommandChecksRefuseInTheirOrder) {
    Harness h;
    const auto text = [](const Result<void, PresenceError>& r) {
        return r ? std::string("ok") : format_presence_error(r.error());
    };
    EXPECT_EQ(text(h.command({PresenceCommand::StartPresenting{}})),
              "Join collaboration before presenting.");
    // Set by hand without a lease, so two refusals apply to the follow at once. The one about
    // presenting has to win.
    h.session.presentation = presenter(1, kStartUnix + 20);
    EXPECT_EQ(text(h.command({PresenceCommand::FollowPresenter{}})),
              "Stop presenting before following someone else.");
    h.session.presentation.reset();
    // There is neither a lease nor a presenter now. The missing lease is named first, and the
    // missing presenter only after the join.
    EXPECT_EQ(text(h.command({PresenceCommand::FollowPresenter{}})),
              "Join collaboration before following a presenter.");
    h.join();
    EXPECT_EQ(text(h.command({PresenceCommand::JoinCollaboration{}})),
              "This view has already joined collaboration.");
    EXPECT_EQ(text(h.command({PresenceCommand::FollowPresenter{}})),
              "There is no current presenter to follow.");
    EXPECT_EQ(text(h.command({PresenceCommand::StopPresenting{}})), "ok");
    EXPECT_EQ(h.started.size(), 1u);  // stop presenting while idle and not presenting: nothing
}

TEST(PresenceSession, PublishingNeedsAPresentationAndARecordOfTheSameView) {
    Harness h;
    h.join();
    // The view id 7 is the one the harness gives its link, so this view counts as the session's
    // own.
    PresenceViewIdentity view{7, viewed_recording().id, std::make_shared<LoadedWindowSnapshot>(),
                              true, viewed_recording()};
    SelectedRecordContext selected{view, nullptr};
    const PresenterFilterKey filter{"boot", LogLevelSet{0x01}};
    // The view and the selected record agree here, so the missing presentation is the only reason
    // to refuse.
    auto refused = publish_presenter_location(h.session, view, selected, filter);
    ASSERT_FALSE(refused);
    EXPECT_EQ(format_presence_error(refused.error()),
              "Start presenting explicitly before publishing a location.");

    h.session.presentation = presenter(1, kStartUnix + 20);
    // Only the window object differs, and both windows are empty. That is enough to make the
    // record belong to another view, so windows are compared by identity.
    selected.view.loaded_window = std::make_shared<LoadedWindowSnapshot>();
    refused = publish_presenter_location(h.session, view, selected, filter);
    ASSERT_FALSE(refused);
    EXPECT_EQ(format_presence_error(refused.error()),
              "The selected record belongs to another remote view.");

    PresenceViewIdentity other_view = view;
    // The selected record still has the wrong window at this point. Getting the expired text shows
    // that the view is checked against the link before the record is checked against the view.
    other_view.view_id = 8;
    refused = publish_presenter_location(h.session, other_view, selected, filter);
    ASSERT_FALSE(refused);
    EXPECT_EQ(format_presence_error(refused.error()), "The collaboration view expired.");

    selected.view = view;
    auto update = publish_presenter_location(h.session, view, selected, filter);
    ASSERT_TRUE(update);
    // The update carries the session's own link object and not a copy, since links are told apart
    // by identity.
    EXPECT_EQ(update.value().link, h.session.view_link);
}

TEST(PresenceSession, AFailedOperationEndsWhatItsKindTakesAwayBeforeItIsReported) {
    using SK = ServiceError::Kind;
    using PK = PresenceError::Kind;
    struct Case {
        PresenceError error;
        bool lease_kept;
        bool presentation_kept;
        bool location_restored;  // following ended with the personal location given back
    };
    // Three groups: lost sign-in or access and an unavailable source take the lease and end the
    // follow without giving the location back. A conflict or a changed presenter keeps the lease
    // but ends presenting and following, with the location restored. A time-out or another active
    // presentation ends nothing. LeaseEnded stands between them: the lease goes, yet the location
    // is restored.
    const std::vector<Case> cases = {
        {PresenceError::service(ServiceError::of(SK::SignInRequired)), false, false, false},
        {PresenceError::service(ServiceError::of(SK::AccessDenied)), false, false, false},
        {PresenceError::service(ServiceError::of(SK::Unavailable)), false, false, false},
        {PresenceError::service(ServiceError::of(SK::Conflict)), true, false, true},
        {PresenceError::of(PK::PresentPermissionMissing), true, false, true},
        {PresenceError::of(PK::PresenterChanged), true, false, true},
        {PresenceError::of(PK::LeaseEnded), false, false, true},
        {PresenceError::message("The collaboration source changed."), true, false, true},
        {PresenceError::service(ServiceError::of(SK::TimedOut)), true, true, false},
        {PresenceError::of(PK::AnotherPresentationActive), true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(format_presence_error(c.error));
        Harness h;
        h.join(30, presenter(4, kStartUnix + 20));
        // Presenting and following exclude each other; both are set here only to see which
        // of them each kind ends.
        h.session.presentation = presenter(1, kStartUnix + 20);
        h.session.follow =
            FollowState{PersonalLocation{3, "own", LogLevelSet::all(), true}, 4, kFence};
        // Called directly, with no operation running, so the result depends only on the error and
        // the state set above.
        end_presence_failure(h.session, c.error);
        EXPECT_EQ(h.session.lease.has_value(), c.lease_kept);
        EXPECT_EQ(h.session.presentation.has_value(), c.presentation_kept);
        EXPECT_EQ(effects_of<PresenceEffect::RestorePersonalLocation>(h.session).size(),
                  c.location_restored ? 1u : 0u);
        // The follow ends with the lease even when no location is restored, so both columns are
        // needed to tell whether it should be left.
        const bool follow_ends = c.location_restored || !c.lease_kept;
        EXPECT_EQ(h.session.follow.has_value(), !follow_ends);
        // One notice for each failure, also when several things end together, and last_error keeps
        // the error that was passed in.
        ASSERT_EQ(effects_of<PresenceEffect::Notice>(h.session).size(), 1u);
        EXPECT_EQ(h.session.last_error, c.error);
    }
}

}  // namespace
}  // namespace morvel
