// The live-sharing state and its commands, with the worker threads replaced where a test
// must see what would have started.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/collaboration/live/live_sharing_state.hpp"
#include "app/collaboration/service_transport.hpp"

namespace morvel {
namespace {

using Kind = ServiceError::Kind;

// Formats n as 32 lowercase hex digits padded with zeros, so n = 10 gives thirty zeros and "0a".
// The 33rd byte of the buffer holds the terminator. Different n give different ids, and the small
// numbers used here cannot collide with the ids below that repeat one letter.
ResourceId member_id(std::size_t n) {
    char digits[33];
    std::snprintf(digits, sizeof digits, "%032zx", n);
    return digits;
}

const ResourceId kStateMe = ResourceId(32, 'f');
const ResourceId kStateProject = ResourceId(32, 'a');
const ResourceId kOtherProject = ResourceId(32, 'b');

// Spawns that record the thread names and run nothing, or refuse every thread.
struct Spawns {
    std::vector<std::string> names;
    // The seam's lambda captures `this`, so the Spawns object must outlive every seam taken from
    // it. Seams from the same object append to one `names` list, which lets a test count threads
    // across several calls.
    platform::OsSeam os() {
        platform::OsSeam seam;
        seam.spawn = [this](std::string name, std::function<void()>) {
            names.push_back(name);
            // The job passed in is dropped and an empty one runs instead. The caller still gets a
            // genuine worker handle, so its success path is exercised without any request being
            // made.
            return spawn_worker("morvel-test-idle", [] {});
        };
        return seam;
    }
};
// With this seam each attempt to start a thread fails, which drives the paths where a command has
// passed its guards but cannot get a worker.
platform::OsSeam without_threads() {
    platform::OsSeam seam;
    seam.spawn = [](std::string, std::function<void()>) -> Result<WorkerHandle<void>, std::string> {
        return err(std::string("no thread"));
    };
    return seam;
}

// Generation 7 is the value that `busy_state` also stores as its connection generation, so the two
// agree unless a test changes one. The final flag on each project decides whether members may be
// loaded for publishing: true for `kStateProject`, false for `kOtherProject`.
CollaborationReadState signed_in_reads() {
    CollaborationReadState reads;
    reads.service_address = validate_service_origin("http://127.0.0.1:9/").value();
    reads.sign_in_credential = make_shared_access_token("token").value();
    reads.request_generation = 7;
    reads.loaded_projects = {{kStateProject, ResourceId(32, 'c'), "Bench", true},
                             {kOtherProject, ResourceId(32, 'c'), "Viewing", false}};
    return reads;
}

// Members 1 to `count` of kProject loaded.
LiveSharingState with_members(std::size_t count) {
    LiveSharingState state;
    state.members_project_id = kStateProject;
    for (std::size_t n = 1; n <= count; ++n) {
        state.members.push_back({member_id(n), "Member"});
    }
    return state;
}

// Yields the same ids in the same order as `with_members`. A selection of `count` therefore
// consists of distinct loaded members as long as at least that many were loaded.
std::vector<ResourceId> first_ids(std::size_t count) {
    std::vector<ResourceId> ids;
    for (std::size_t n = 1; n <= count; ++n) {
        ids.push_back(member_id(n));
    }
    return ids;
}

// Some cases break two rules at once, and the error they expect fixes which guard comes first:
// sign-in before a busy share, busy before the selection, and the selection before the limit
// described by the service.
TEST(StartLiveShare, GuardsInOrderAndTheServiceLimit) {
    struct Case {
        const char* what;
        // Receives the fixture by reference and changes only what the case is about; an untouched
        // fixture describes a start that succeeds with three recipients.
        std::function<void(CollaborationReadState&, LiveSharingAccount&, LiveSharingState&,
                           std::vector<ResourceId>&)>
            setup;
        // An empty value means the start is expected to succeed.
        std::optional<ServiceError> refusal;
    };
    const ServiceError selection = kLiveShareSelectionError;
    const ServiceError limit = ServiceError::of(Kind::LiveShareLimit);
    const ServiceError busy = ServiceError::of(Kind::StillFinishing);
    const Case cases[] = {
        {"three of the team", [](auto&, auto&, auto&, auto&) {}, std::nullopt},
        {"no principal",
         [](auto&, auto& a, auto& s, auto&) {
             a.principal_id.reset();
             // The running share would be refused as busy on its own. Expecting SignInRequired
             // shows that the missing principal is checked earlier.
             s.share = LiveShare{};
         },
         ServiceError::of(Kind::SignInRequired)},
        {"no token holder", [](auto& r, auto&, auto&, auto&) { r.sign_in_credential.reset(); },
         ServiceError::of(Kind::SignInRequired)},
        {"a share runs",
         [](auto&, auto&, auto& s, auto& ids) {
             s.share = LiveShare{};
             // An empty selection is also invalid, so getting the busy error shows that the
             // running share is checked before the recipients.
             ids.clear();
         },
         busy},
        {"its revocation runs", [](auto&, auto&, auto& s, auto&) { s.stop_worker.emplace(); },
         busy},
        {"a send runs", [](auto&, auto&, auto& s, auto&) { s.send_worker.emplace(); }, busy},
        {"members and poll workers do not block",
         [](auto&, auto&, auto& s, auto&) {
             s.members_worker.emplace();
             s.poll_worker.emplace();
         },
         std::nullopt},
        {"51 selected, limit 5",
         [](auto&, auto& a, auto&, auto& ids) {
             // With 60 members loaded, these 51 ids are distinct and known, so only their number
             // is wrong. It breaks both the fixed maximum of 50 and the account limit of 5, and
             // the selection error has to win.
             ids = first_ids(51);
             a.live_share_max_recipients = 5;
         },
         selection},
        {"6 selected, limit 5",
         [](auto&, auto& a, auto&, auto& ids) {
             // Six is within the fixed maximum but above the account's 5, so this reaches the
             // limit error. The next case, with exactly 5, shows that the limit is inclusive.
             ids = first_ids(6);
             a.live_share_max_recipients = 5;
         },
         limit},
        {"5 selected, limit 5",
         [](auto&, auto& a, auto&, auto& ids) {
             ids = first_ids(5);
             a.live_share_max_recipients = 5;
         },
         std::nullopt},
        {"50 selected, limit 80",
         [](auto&, auto& a, auto&, auto& ids) {
             // Exactly 50 is accepted when the account allows more, and the following case accepts
             // 50 when the account describes no limit at all.
             ids = first_ids(50);
             a.live_share_max_recipients = 80;
         },
         std::nullopt},
        {"50 selected, no limits described",
         [](auto&, auto&, auto&, auto& ids) { ids = first_ids(50); }, std::nullopt},
        {"1 selected, limit 0",
         [](auto&, auto& a, auto&, auto& ids) {
             ids = first_ids(1);
             // Zero is a real limit that refuses even one recipient. It must not be treated like
             // an absent limit, which lets 50 through.
             a.live_share_max_recipients = 0;
         },
         limit},
        {"none selected", [](auto&, auto&, auto&, auto& ids) { ids.clear(); }, selection},
        {"one twice", [](auto&, auto&, auto&, auto& ids) { ids.push_back(ids[0]); }, selection},
        {"oneself, truncated list",
         [](auto&, auto&, auto& s, auto& ids) {
             // A truncated list tolerates ids it does not contain, as the later non-member case
             // shows. Setting it here leaves selecting oneself as the only reason for the refusal.
             s.members_truncated = true;
             ids.push_back(kStateMe);
         },
         selection},
        {"a non-member, complete list",
         [](auto&, auto&, auto&, auto& ids) { ids.push_back(member_id(90)); }, selection},
        {"a non-member, truncated list",
         [](auto&, auto&, auto& s, auto& ids) {
             // Id 90 is not among the 60 loaded members. Since the list is known to be incomplete,
             // its absence proves nothing and the start goes ahead, whereas the same id is refused
             // against a complete list.
             s.members_truncated = true;
             ids.push_back(member_id(90));
         },
         std::nullopt},
        {"members of another project",
         [](auto&, auto&, auto& s, auto&) { s.members_project_id = kOtherProject; }, selection},
        {"no members loaded", [](auto&, auto&, auto& s, auto&) { s.members_project_id.reset(); },
         selection},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CollaborationReadState reads = signed_in_reads();
        LiveSharingAccount account{kStateMe, std::nullopt};
        // Sixty members leave room for the selection of 51 and keep id 90 outside the list.
        LiveSharingState state = with_members(60);
        // Serves as a marker: a refused start must leave this text alone, while a successful one
        // must clear it.
        state.error_text = "Earlier failure.";
        std::vector<ResourceId> ids = first_ids(3);
        c.setup(reads, account, state, ids);
        // Read before the call because some cases begin with a share already in place. A refusal
        // must neither create a share nor remove the existing one.
        const bool had_share = state.share.has_value();
        auto started = start_live_share(reads, account, state, {"j", "s", 1, 2},
                                        {kStateProject, ResourceId(32, 'c'), "Bench", 3}, ids);
        if (c.refusal) {
            ASSERT_FALSE(started.ok());
            EXPECT_EQ(started.error(), *c.refusal);
            EXPECT_EQ(state.share.has_value(), had_share);
            EXPECT_EQ(state.error_text, "Earlier failure.");
            continue;
        }
        ASSERT_TRUE(started.ok()) << format_service_error(started.error());
        ASSERT_TRUE(state.share);
        EXPECT_EQ(state.share->recipient_ids, ids);
        EXPECT_TRUE(is_resource_id(state.share->recording_id));
        EXPECT_TRUE(is_resource_id(state.share->invitation_id));
        // The recording and the invitation each need an identifier of their own; reusing one value
        // for both would fail here.
        EXPECT_NE(state.share->recording_id, state.share->invitation_id);
        EXPECT_FALSE(state.share->sent || state.share->stopping || state.share->next_action_at);
        EXPECT_EQ(state.status_text, "Preparing live monitor\u2026");
        EXPECT_EQ(state.error_text, std::nullopt);
    }
}

TEST(StartLiveShare, NoFreshIdentifierIsTheRefusal) {
    CollaborationReadState reads = signed_in_reads();
    LiveSharingState state = with_members(3);
    int fills = 0;
    const platform::RandomFill second_fails =
        [&](std::span<std::uint8_t> out) -> Result<void, platform::SystemError> {
        // Only the second request for random bytes fails, after the first has been filled with
        // sevens. The start must report that failure and leave no half-built share, even though
        // part of its identifiers was already available. A third request would be served again, so
        // the refusal also shows that the failure is not simply retried.
        if (++fills == 2) {
            return err(platform::SystemError{});
        }
        std::fill(out.begin(), out.end(), std::uint8_t{7});
        return {};
    };
    auto started = start_live_share(reads, {kStateMe, std::nullopt}, state, {},
                                    {kStateProject, {}, {}, 0}, first_ids(3), second_fails);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(format_service_error(started.error()),
              "The operating system could not provide secure random bytes.");
    EXPECT_FALSE(state.share);
}

TEST(LiveSharingStop, OnlyARunningShareStartsStopping) {
    LiveSharingState state;
    state.status_text = "Live monitor shared.";
    // Without a share there is nothing to stop, so the earlier status must survive the call.
    request_live_sharing_stop(state);
    EXPECT_EQ(state.status_text, "Live monitor shared.");

    state.share = LiveShare{};
    // Gives the share a scheduled action so that the test can see the stop cancel it.
    state.share->next_action_at = platform::MonotonicTime{};
    state.error_text = "Kept.";
    request_live_sharing_stop(state);
    EXPECT_TRUE(state.share->stopping);
    EXPECT_FALSE(state.share->next_action_at);
    EXPECT_EQ(state.status_text, "Stopping live sharing\u2026");
    EXPECT_EQ(state.error_text, "Kept.");

    // A different text makes a repeated stop visible: if the second call did its work again, it
    // would overwrite this with the stopping message.
    state.status_text = "Other.";
    request_live_sharing_stop(state);
    EXPECT_EQ(state.status_text, "Other.");
}

TEST(StreamMembersLoad, RefusalsBeforeAnyThreadAndTheFirstPageReset) {
    Spawns spawns;
    const CollaborationReadState reads = signed_in_reads();
    const LiveSharingAccount account{kStateMe, std::nullopt};
    struct Case {
        const char* what;
        std::function<void(LiveSharingState&)> setup;
        ResourceId project;
        bool next_page;
        ServiceError refusal;
    };
    // The guards cover a busy members slot, a project that is not loaded or not publishable, and a
    // next page that cannot be continued. The state starts with three members of `kStateProject`
    // and no cursor, so asking for its next page fails until a cursor is set.
    const Case cases[] = {
        {"an answer runs", [](auto& s) { s.members_worker.emplace(); }, kStateProject, false,
         ServiceError::of(Kind::StillFinishing)},
        {"cannot publish there", [](auto&) {}, kOtherProject, false,
         ServiceError::of(Kind::AccessDenied)},
        {"not loaded", [](auto&) {}, ResourceId(32, 'e'), false,
         ServiceError::of(Kind::AccessDenied)},
        {"next page without a cursor", [](auto&) {}, kStateProject, true,
         ServiceError::of(Kind::Unavailable)},
        {"next page of another project",
         [](auto& s) {
             // A cursor is present here but was obtained for the other project. Continuing from it
             // would mix two member lists, so a next page needs both a cursor and a matching
             // project.
             s.members_project_id = kOtherProject;
             s.members_next_after = member_id(3);
         },
         kStateProject, true, ServiceError::of(Kind::Unavailable)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LiveSharingState state = with_members(3);
        c.setup(state);
        auto started =
            start_stream_members_load(state, reads, account, c.project, c.next_page, spawns.os());
        ASSERT_FALSE(started.ok());
        EXPECT_EQ(started.error(), c.refusal);
    }
    EXPECT_TRUE(spawns.names.empty());

    LiveSharingState state = with_members(3);
    state.members_truncated = true;
    state.members_next_after = member_id(3);
    // The first page passes the guards but gets no thread. The loaded members must survive, which
    // means that clearing them has to wait until the worker has really started.
    auto refused =
        start_stream_members_load(state, reads, account, kStateProject, false, without_threads());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), ServiceError::of(Kind::WorkerStopped));
    EXPECT_EQ(state.members.size(), 3u);

    // This next page relies on the cursor set above, so its success also shows that the failed
    // first page left the cursor in place.
    ASSERT_TRUE(
        start_stream_members_load(state, reads, account, kStateProject, true, spawns.os()).ok());
    EXPECT_EQ(state.members.size(), 3u);  // a next page keeps what is loaded
    // Frees the slot by hand, since no pump runs here to do it; otherwise the next load would be
    // refused as still finishing.
    state.members_worker.reset();
    state.error_text = "Old.";
    ASSERT_TRUE(
        start_stream_members_load(state, reads, account, kStateProject, false, spawns.os()).ok());
    EXPECT_TRUE(state.members.empty());
    EXPECT_FALSE(state.members_truncated || state.members_next_after || state.error_text);
    ASSERT_TRUE(state.members_worker);
    // The worker carries the request generation of the reads it was started with, 7 in this
    // fixture.
    EXPECT_EQ(state.members_worker->generation, 7u);
    // Two names for the two loads that started. The refused one used the other seam and is not
    // recorded here.
    EXPECT_EQ(spawns.names,
              (std::vector<std::string>{"morvel-live-sharing", "morvel-live-sharing"}));
}

// Repeats `id` 32 times as the invitation id. The same arguments give equal records, so tests can
// build a value again and compare it, or put deliberate duplicates in a list.
LiveInvitation received(char id, const ResourceId& recipient) {
    return {ResourceId(32, id),
            ResourceId(32, 'c'),
            kStateProject,
            ResourceId(32, 'd'),
            recipient,
            member_id(1),
            "Ada",
            "Bench",
            InvitationStatus::Pending};
}

TEST(LiveInvitationResponse, DecliningTheKeptAcceptedInvitationOnlyDismissesIt) {
    Spawns spawns;
    const CollaborationReadState reads = signed_in_reads();
    const LiveSharingAccount account{kStateMe, std::nullopt};
    LiveSharingState state;
    // Invitation '1' appears twice so that dismissing it must remove both copies, and '3' is
    // addressed to another member so that answering it can be refused.
    state.received_invitations = {received('1', kStateMe), received('2', kStateMe),
                                  received('1', kStateMe), received('3', member_id(4))};
    state.accepted_invitation = state.received_invitations[0];

    EXPECT_EQ(start_live_invitation_response(state, reads, account, ResourceId(32, '9'), true,
                                             spawns.os())
                  .error(),
              ServiceError::of(Kind::Unavailable));
    EXPECT_EQ(start_live_invitation_response(state, reads, account, ResourceId(32, '3'), true,
                                             spawns.os())
                  .error(),
              ServiceError::of(Kind::Unavailable));  // addressed to someone else

    state.error_text = "Old.";
    // The invitation was already accepted and is being kept, so declining it is purely local: no
    // worker starts, and both the accepted copy and the old error go away.
    ASSERT_TRUE(start_live_invitation_response(state, reads, account, ResourceId(32, '1'), false,
                                               spawns.os())
                    .ok());
    EXPECT_TRUE(spawns.names.empty());
    EXPECT_FALSE(state.accepted_invitation || state.answering_invitation || state.error_text);
    // Of the four entries 1, 2, 1, 3 only 2 and 3 remain, in their earlier order.
    ASSERT_EQ(state.received_invitations.size(), 2u);
    EXPECT_EQ(state.received_invitations[0].id, ResourceId(32, '2'));
    EXPECT_EQ(state.status_text, "Live stream dismissed.");

    // Invitation '2' was never accepted, so declining it does need a worker. Until the answer
    // arrives it stays in the list and is also held as the one being answered.
    ASSERT_TRUE(start_live_invitation_response(state, reads, account, ResourceId(32, '2'), false,
                                               spawns.os())
                    .ok());
    EXPECT_EQ(spawns.names.size(), 1u);
    EXPECT_EQ(state.answering_invitation, state.received_invitations[0]);
    // The members slot is shared: a members load now waits, and so does another answer.
    EXPECT_EQ(
        start_stream_members_load(state, reads, account, kStateProject, false, spawns.os()).error(),
        ServiceError::of(Kind::StillFinishing));
    EXPECT_EQ(start_live_invitation_response(state, reads, account, ResourceId(32, '2'), true,
                                             spawns.os())
                  .error(),
              ServiceError::of(Kind::StillFinishing));
}

TEST(RememberAcceptedInvitation, KeepsOneCopyAtTheFront) {
    LiveSharingState state;
    state.received_invitations = {received('1', kStateMe), received('2', kStateMe),
                                  received('1', kStateMe), received('3', kStateMe)};
    // The argument refers to an element of the very list that the call rearranges, so its value
    // has to be preserved before entries are moved or erased. The list 1, 2, 1, 3 becomes 1, 2, 3.
    remember_accepted_invitation(state, state.received_invitations[2]);
    ASSERT_EQ(state.received_invitations.size(), 3u);
    EXPECT_EQ(state.received_invitations[0].id, ResourceId(32, '1'));
    EXPECT_EQ(state.received_invitations[1].id, ResourceId(32, '2'));
    EXPECT_EQ(state.received_invitations[2].id, ResourceId(32, '3'));
    EXPECT_EQ(state.accepted_invitation, state.received_invitations[0]);
}

// A state with everything set that the reset clears, bound to generation 7, and a sent share.
LiveSharingState busy_state() {
    LiveSharingState state = with_members(2);
    state.connected = true;
    state.connection_generation = 7;
    state.members_next_after = member_id(2);
    state.members_truncated = true;
    state.received_invitations = {received('1', kStateMe)};
    state.answering_invitation = received('1', kStateMe);
    state.accepted_stream = AcceptedStream{received('1', kStateMe), Recording{}};
    state.accepted_invitation = received('1', kStateMe);
    state.open_stream_invitation = received('1', kStateMe);
    state.share = LiveShare{};
    state.share->recording_id = ResourceId(32, 'd');
    state.share->sent = true;
    state.status_text = "s";
    state.error_text = "e";
    state.inbox_text = "i";
    state.send_retry_text = "r";
    state.next_poll_at = platform::MonotonicTime{};
    state.stream_retry_at = platform::MonotonicTime{};
    state.stream_ended = true;
    state.sign_in_expired = true;
    // Each slot gets a cancel flag but no thread, because `expect_cleared` reads the flag through
    // its pointer. `stop_worker` stays empty, since a filled one would keep a revocation from
    // starting.
    for (auto* slot : {&state.members_worker, &state.poll_worker, &state.send_worker}) {
        slot->emplace();
        (*slot)->cancel = make_cancel_flag();
    }
    return state;
}

// Leaves out `error_text`, which depends on how the revocation went, and `stop_worker`, so callers
// check those themselves. The connection generation is expected to stay at 7.
void expect_cleared(const LiveSharingState& state) {
    EXPECT_FALSE(state.connected || state.members_project_id || state.members_next_after ||
                 state.members_truncated || state.answering_invitation || state.accepted_stream ||
                 state.accepted_invitation || state.open_stream_invitation || state.share ||
                 state.status_text || state.inbox_text || state.send_retry_text ||
                 state.next_poll_at || state.stream_retry_at || state.stream_ended ||
                 state.sign_in_expired);
    EXPECT_TRUE(state.members.empty() && state.received_invitations.empty());
    EXPECT_EQ(state.connection_generation, 7u);
    for (const auto* slot : {&state.members_worker, &state.poll_worker, &state.send_worker}) {
        ASSERT_TRUE(*slot);  // kept for the pump, cancelled
        EXPECT_TRUE(is_cancelled(*(*slot)->cancel));
    }
}

TEST(LiveSharingReset, RevokesOnlyASentShareOfTheCurrentConnection) {
    struct Case {
        const char* what;
        std::function<void(LiveSharingState&, CollaborationReadState&)> edit;
        bool revokes;
    };
    // The first case meets the conditions for a revocation, and each later case breaks exactly one
    // of them. The local state must be cleared in all six.
    const Case cases[] = {
        {"sent on this connection", [](auto&, auto&) {}, true},
        {"not connected", [](auto& s, auto&) { s.connected = false; }, false},
        {"another generation", [](auto&, auto& r) { r.request_generation = 8; }, false},
        {"never sent", [](auto& s, auto&) { s.share->sent = false; }, false},
        {"no share", [](auto& s, auto&) { s.share.reset(); }, false},
        {"a revocation runs", [](auto& s, auto&) { s.stop_worker.emplace(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Spawns spawns;
        LiveSharingState state = busy_state();
        CollaborationReadState reads = signed_in_reads();
        c.edit(state, reads);
        // Remembered because one case begins with a revocation already running, which the reset
        // must keep without starting another.
        const bool had_stop_worker = state.stop_worker.has_value();
        start_live_share_revocation(state, reads, spawns.os());
        EXPECT_EQ(spawns.names.size(), c.revokes ? 1u : 0u);
        EXPECT_EQ(state.stop_worker.has_value(), c.revokes || had_stop_worker);
        if (c.revokes) {
            EXPECT_EQ(state.stop_worker->generation, 7u);
        }
        state.connection_generation = 7;
        expect_cleared(state);
        EXPECT_EQ(state.error_text, std::nullopt);
        EXPECT_TRUE(state.pending_revocations.empty());
    }
}

TEST(LiveSharingReset, ARevocationThatCannotStartStaysPendingAndSaysSo) {
    platform::ManualClock clock;
    platform::OsSeam refusing = without_threads();
    // The manual clock fixes the moment from which the retry time is computed, so the times below
    // can be compared exactly.
    refusing.clock = &clock;
    LiveSharingState state = busy_state();
    CollaborationReadState reads = signed_in_reads();
    start_live_share_revocation(state, reads, refusing);
    expect_cleared(state);
    EXPECT_FALSE(state.stop_worker);
    // The share itself is gone from the state, so the pending entry has to carry what a retry
    // needs: the recording id and the token that was valid at the time.
    ASSERT_EQ(state.pending_revocations.size(), 1u);
    EXPECT_EQ(state.pending_revocations[0].recording_id, ResourceId(32, 'd'));
    EXPECT_EQ(state.pending_revocations[0].token, reads.sign_in_credential);
    EXPECT_EQ(state.error_text, kLiveShareRevocationPendingText);

    // Not yet due; then due but still no thread: the next try is 5 s later.
    Spawns spawns;
    // No time has passed since the failure, so the entry is not due. The recording seam is used
    // here because an early attempt would show up in its names.
    retry_pending_live_share_revocation(state, reads, clock.monotonic_now(), spawns.os());
    EXPECT_TRUE(spawns.names.empty());
    const auto due = clock.monotonic_now() + kLiveShareRevocationRetry;
    // The time is passed in, so the clock need not advance. If the failure happened at t, this
    // attempt runs at t plus one interval, and its own failure moves the next one to t plus two
    // intervals.
    retry_pending_live_share_revocation(state, reads, due, refusing);
    EXPECT_EQ(state.pending_revocations[0].retry_at, due + kLiveShareRevocationRetry);
    EXPECT_EQ(state.error_text, kLiveShareRevocationPendingText);

    // A later reset keeps it and its text.
    reads.request_generation = 8;
    // This reset finds no share, and the generation has changed, so it has nothing of its own to
    // revoke. It must still keep the earlier entry and the message about it, although a reset with
    // nothing pending clears the error text.
    start_live_share_revocation(state, reads, refusing);
    ASSERT_EQ(state.pending_revocations.size(), 1u);
    EXPECT_EQ(state.error_text, kLiveShareRevocationPendingText);
}

}  // namespace
}  // namespace morvel
