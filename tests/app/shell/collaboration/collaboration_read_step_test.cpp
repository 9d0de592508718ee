// The read step of the collaboration pump with scripted worker answers: which replies it
// applies, how, and when it starts a read of its own.
#include "app/shell/collaboration/collaboration_read_step.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/collaboration/read_samples.hpp"
#include "app/collaboration/service_transport.hpp"

namespace morvel {
namespace {

using Kind = ServiceError::Kind;

// Two of these ids double as plain cursor values further down. The tests only need them to differ,
// so keep them distinct.
const ResourceId kReadStepOrg = kSampleOrganization;
const ResourceId kLabId = kSampleProject;
const ResourceId kBenchId = "22222222222222222222222222222222";
const ResourceId kRecordingId = "33333333333333333333333333333333";
const char* const kReadStepIssuer = "https://issuer.test";

// The last field is can_publish. Lab starts without it, so a test can list Lab again with that one
// field changed and see whether the selection picks up the new value.
const Project kReadStepLab{kLabId, kReadStepOrg, "Lab", false};
const Project kBench{kBenchId, kReadStepOrg, "Bench", true};

// The committed count marks where a recording came from: open_view() uses 0 and page_reply() uses
// 3, so a test can tell the old view from the one a reply brought.
Recording make_recording(std::uint64_t committed = 0) {
    return sample_recording(kRecordingId, kLabId, committed);
}

// The id is the same for each principal built here. Only issuer and subject vary, so a rejected
// account can't be put down to a different id.
Principal alice(std::string issuer = kReadStepIssuer, std::string subject = "alice") {
    return {"55555555555555555555555555555555", std::move(issuer), std::move(subject)};
}

// Builds a fully good reply: server information, the account that matches the fixture's identity,
// and a page read from the start, since no cursor is given. Tests then spoil or change one part,
// such as `principal`, `page` or `after`.
ProjectsLoaded projects_reply(std::vector<Project> projects, bool has_more) {
    ServerInfo info;
    info.limits.live_share_max_recipients = 10;
    return ProjectsLoaded{ServerInfoOutcome{ServerInfoOutcome::Kind::Provided, info}, alice(),
                          Projects{std::move(projects), has_more}, std::nullopt};
}

// The cursor travels beside the error, not instead of it. A failed page read therefore still hands
// back a view that the pump can apply and park.
RemotePageRead page_reply(std::uint64_t generation, std::optional<ServiceError> error) {
    return RemotePageRead{open_remote_view_cursor(make_recording(3), generation), std::move(error)};
}

// Holds the app state and plays the worker's side of a read. Tests put a read into the pending
// slot by hand, run the pump on the test thread and look at what changed, so no test depends on a
// real service's answer.
class ReadStep : public ::testing::Test {
  protected:
    // The credential and identity match what alice() returns, so a default reply is accepted. The
    // generation starts above zero because a test subtracts one from it to make a stale read, here
    // 3 against 4.
    ReadStep() {
        reads().service_address = validate_service_origin("http://127.0.0.1:9/").value();
        reads().sign_in_credential = make_shared_access_token("token-a").value();
        reads().identity = AccountIdentityPair{kReadStepIssuer, "alice"};
        reads().request_generation = 4;
    }
    // A read that a test leaves pending still owns a thread, which has to be joined before the
    // state goes. The worker must be able to end by then, otherwise this join blocks for good.
    ~ReadStep() override {
        if (reads().pending_read)
            reads().pending_read->thread.join();
    }

    CollaborationReadState& reads() { return app.collaboration_reads; }

    // A read whose worker has ended, having answered `reply` (none: nothing).
    void finished_read(std::optional<CollaborationReadReply> reply,
                       std::optional<std::uint64_t> generation = std::nullopt) {
        // The channel has room for one message, so the reply can be queued before anyone receives.
        // The sender dies when this function returns. Without a reply the pump then finds a
        // closed, empty channel, which is how a worker that stopped unexpectedly looks.
        auto [sender, receiver] = make_channel<CollaborationReadReply>(1);
        if (reply) {
            EXPECT_EQ(sender.try_send(*reply), SendStatus::Sent);
        }
        // The empty worker is joined before the read is stored, so the pump meets a thread that
        // has certainly ended and the test has no race.
        auto thread = spawn_worker("morvel-test", [] {});
        thread->join();
        // The generation defaults to the current one, which makes the reply fresh; passing an
        // older one makes it stale. The last field, the remote view the read belongs to, stays
        // empty even for page replies.
        reads().pending_read = RunningCollaborationRead{
            std::move(receiver), make_cancel_flag(), std::move(thread).value(),
            generation.value_or(reads().request_generation), std::nullopt};
    }

    // Opens a view with its cursor parked, the state between two page reads. The snapshot and
    // recording are copied from the cursor first, and the cursor is moved into the state last,
    // because it can't be read after the move.
    void open_view(std::uint64_t generation) {
        RemoteViewCursor cursor = open_remote_view_cursor(make_recording(), generation);
        reads().open_remote_view =
            OpenRemoteView{generation, cursor.recording, clone_remote_view_snapshot(cursor)};
        reads().parked_cursor = std::move(cursor);
    }

    AppState app;
};

// Issuer and subject must both match exactly: a trailing slash or a capital letter is enough to
// refuse the account. The accepted case runs first and leaves a principal behind, so the next case
// also shows that a mismatch removes it.
TEST_F(ReadStep, AccountReplyIsCheckedAgainstTheAccountIdentityPair) {
    struct Case {
        const char* name;
        Principal principal;
        bool accepted;
    };
    const Case cases[] = {
        {"same pair", alice(), true},
        {"other issuer, same subject", alice("https://other.test"), false},
        {"issuer with a trailing slash", alice(std::string(kReadStepIssuer) + "/"), false},
        {"subject in capitals", alice(kReadStepIssuer, "Alice"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A mismatch drops the credential, so it is put back before each case.
        reads().sign_in_credential = make_shared_access_token("token-a").value();
        reads().identity = AccountIdentityPair{kReadStepIssuer, "alice"};
        // Bench stands for the earlier list. Afterwards the list must be Lab alone when the
        // account is accepted, or empty when it is refused; Bench surviving would fail either way.
        reads().loaded_projects = {kBench};
        ProjectsLoaded reply = projects_reply({kReadStepLab}, false);
        reply.principal = c.principal;
        finished_read(std::move(reply));
        pump_collaboration_reads(app);
        EXPECT_FALSE(reads().pending_read.has_value());
        if (c.accepted) {
            EXPECT_EQ(reads().principal, c.principal);
            EXPECT_TRUE(reads().server_info.has_value());
            EXPECT_EQ(reads().loaded_projects, std::vector<Project>{kReadStepLab});
            EXPECT_FALSE(reads().last_error.has_value());
        } else {
            // A mismatch is more than a failed read: the credential goes too, along with the
            // account and its projects, so nothing of the wrong account stays on show.
            EXPECT_EQ(reads().last_error, kAccountIdentityMismatch);
            EXPECT_EQ(reads().sign_in_credential, nullptr);
            EXPECT_FALSE(reads().principal.has_value());
            EXPECT_TRUE(reads().loaded_projects.empty());
        }
    }
}

// A selection missing from a page proves nothing while more pages follow, so it is dropped only at
// the end of the list. Dropping it also empties the recordings and their cursor, which belong to
// that project.
TEST_F(ReadStep, SelectedProjectIsForgottenOnlyWhenTheLastPageLacksIt) {
    struct Case {
        const char* name;
        std::vector<Project> page;
        bool has_more;
        std::optional<Project> selected_after;
    };
    // Same id and name but a new permission: this still counts as the selected project, and the
    // selection takes over the listed copy with can_publish set.
    Project relisted = kReadStepLab;
    relisted.can_publish = true;
    // Same id but another name counts as a different project, so on a last page the selection is
    // forgotten.
    Project renamed = kReadStepLab;
    renamed.name = "Lab 2";
    const Case cases[] = {
        {"listed again", {kBench, relisted}, false, relisted},
        {"missing, more pages", {kBench}, true, kReadStepLab},
        {"missing from the last page", {kBench}, false, std::nullopt},
        {"renamed on the last page", {renamed}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Selection and recordings are filled again for each case because a forgotten selection
        // clears them.
        reads().selected_project = kReadStepLab;
        reads().loaded_recordings = {make_recording()};
        reads().recordings_has_more = true;
        reads().recordings_next_cursor = kRecordingId;
        finished_read(projects_reply(c.page, c.has_more));
        pump_collaboration_reads(app);
        EXPECT_EQ(reads().selected_project, c.selected_after);
        EXPECT_EQ(reads().loaded_recordings.empty(), !c.selected_after);
        EXPECT_EQ(reads().recordings_next_cursor.has_value(), c.selected_after.has_value());
        EXPECT_EQ(reads().loaded_projects, c.page);
        EXPECT_EQ(reads().projects_has_more, c.has_more);
        // A next cursor exists only while more pages follow. With has_more false it must be empty,
        // or the browser would offer a page that isn't there.
        EXPECT_EQ(reads().projects_cursor.has_value(), c.has_more);
    }
}

// A projects page that fails after the account was read keeps the account and server
// information. The list shown before stays under its error, for every error but those after
// which no list is shown (the account may not read the projects, or must sign in again).
TEST_F(ReadStep, AFailedProjectsPageKeepsTheListUnlessItBlocksTheLists) {
    struct Case {
        ServiceError error;
        bool list_kept;
    };
    const Case cases[] = {
        {ServiceError::of(Kind::TimedOut), true},  // a stalled or slow reply
        {ServiceError::of(Kind::Unreachable), true},
        {ServiceError::http_status(500), true},
        {ServiceError::http_status(429), true},
        {ServiceError::of(Kind::Conflict), true},
        {ServiceError::invalid(FixedText{"The service returned an invalid project page."}), true},
        {ServiceError::of(Kind::AccessDenied), false},
        {ServiceError::of(Kind::Unavailable), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(format_service_error(c.error));
        // All four list fields are refilled per case, since a blocking error empties them. After a
        // 500 the list, has_more and both cursors stay; after AccessDenied all four are cleared.
        reads().loaded_projects = {kReadStepLab};
        reads().projects_has_more = true;
        reads().projects_cursor = kReadStepLab.id;
        reads().projects_page_cursor = kBenchId;
        ProjectsLoaded reply = projects_reply({}, false);
        // Only the page part fails. Server information and principal in the same reply remain good
        // and must still be taken.
        reply.page = err(c.error);
        finished_read(std::move(reply));
        pump_collaboration_reads(app);
        EXPECT_EQ(reads().loaded_projects.empty(), !c.list_kept);
        EXPECT_EQ(reads().projects_has_more, c.list_kept);
        EXPECT_EQ(reads().projects_cursor.has_value(), c.list_kept);
        EXPECT_EQ(reads().projects_page_cursor.has_value(), c.list_kept);
        EXPECT_EQ(reads().principal, alice());
        EXPECT_TRUE(reads().server_info.has_value());
        EXPECT_EQ(reads().last_error, c.error);
    }
}

// The loaded page keeps the cursor it was read after, so the browser can tell a later page
// from the first; a page that failed to replace it leaves it as it was.
TEST_F(ReadStep, ProjectsPageKeepsItsOwnCursor) {
    // The three replies act on the same state in turn. This one was read after Bench and is the
    // last page, so it records Bench as its own cursor and has no next one.
    ProjectsLoaded later = projects_reply({kReadStepLab}, false);
    later.after = kBench.id;
    finished_read(std::move(later));
    pump_collaboration_reads(app);
    EXPECT_EQ(reads().projects_page_cursor, kBench.id);
    EXPECT_FALSE(reads().projects_cursor);

    // A page read from the start clears the page cursor left by the reply before, while its one
    // project, Lab, becomes the cursor for the next page.
    finished_read(projects_reply({kReadStepLab}, true));
    pump_collaboration_reads(app);
    EXPECT_FALSE(reads().projects_page_cursor);
    EXPECT_EQ(reads().projects_cursor, kReadStepLab.id);

    // This failed read asked for the page after Lab. Were its `after` recorded, the first page
    // still on show would pass for a later one, so the page cursor must stay empty.
    ProjectsLoaded failed = projects_reply({}, false);
    failed.after = kReadStepLab.id;
    failed.page = err(ServiceError::http_status(500));
    finished_read(std::move(failed));
    pump_collaboration_reads(app);
    EXPECT_FALSE(reads().projects_page_cursor);
    EXPECT_EQ(reads().projects_cursor, kReadStepLab.id);
}

TEST_F(ReadStep, StaleAndMissingRepliesAreNotApplied) {
    // A good reply of an older generation is dropped.
    finished_read(projects_reply({kReadStepLab}, false), reads().request_generation - 1);
    pump_collaboration_reads(app);
    // A stale reply is ignored, but its read is still collected. Otherwise the slot would stay
    // taken and no further read could start.
    EXPECT_FALSE(reads().pending_read.has_value());
    EXPECT_TRUE(reads().loaded_projects.empty());
    EXPECT_FALSE(reads().last_error.has_value());

    // So is one whose read was cancelled.
    finished_read(projects_reply({kReadStepLab}, false));
    // The generation is current here and the reply is already waiting, so the cancel flag alone
    // makes the pump drop it.
    request_cancel(*reads().pending_read->cancel);
    pump_collaboration_reads(app);
    EXPECT_TRUE(reads().loaded_projects.empty());

    // A worker that ended without a reply stopped unexpectedly.
    open_view(2);
    finished_read(std::nullopt);
    pump_collaboration_reads(app);
    EXPECT_EQ(reads().last_error, ServiceError::of(Kind::WorkerStopped));
    EXPECT_FALSE(reads().open_remote_view.has_value());

    // A worker still running is left alone.
    auto [hold, wait] = make_channel<int>(1);
    // The worker blocks in recv until `hold` is released, so it is certainly still running when
    // the pump looks.
    auto thread = spawn_worker("morvel-test", [wait = std::move(wait)]() mutable {
        int unused = 0;
        (void)wait.recv(unused);
    });
    // Only the receiver is kept, and the sender is destroyed with the temporary pair. The channel
    // therefore looks just like that of a stopped worker, and only the running thread keeps the
    // pump from reporting WorkerStopped.
    reads().pending_read = RunningCollaborationRead{make_channel<CollaborationReadReply>(1).second,
                                                    make_cancel_flag(), std::move(thread).value(),
                                                    reads().request_generation, std::nullopt};
    pump_collaboration_reads(app);
    EXPECT_TRUE(reads().pending_read.has_value());
    // Releasing the sender ends the worker's recv. This must happen before the fixture is
    // destroyed, because its destructor joins the thread.
    hold.reset();
}

// Errors fall into three groups. After a timeout or an invalid page the returned view is still
// applied; a cancelled read changes nothing in the open view; lost access or sign-in closes it.
TEST_F(ReadStep, RemoteViewReplies) {
    struct Case {
        const char* name;
        std::optional<ServiceError> error;
        bool applied;    // the reply's view replaced the open one
        bool view_kept;  // an open view remains
    };
    const Case cases[] = {
        {"page read", std::nullopt, true, true},
        {"timed out", ServiceError::of(Kind::TimedOut), true, true},
        {"invalid page",
         ServiceError::invalid("The remote page skipped a committed upload "
                               "ordinal."),
         true, true},
        {"cancelled", ServiceError::of(Kind::Cancelled), false, true},
        {"access denied", ServiceError::of(Kind::AccessDenied), false, false},
        {"unavailable", ServiceError::of(Kind::Unavailable), false, false},
        {"sign-in required", ServiceError::of(Kind::SignInRequired), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reads().sign_in_credential = make_shared_access_token("token-a").value();
        open_view(6);
        // A running page read holds the cursor, so the parked one from open_view() is removed. A
        // cursor found afterwards can then only have come from the reply.
        reads().parked_cursor.reset();  // its page read runs
        reads().addressed_remote_view = 6;
        reads().last_error.reset();
        // The 6 is the view's own generation and has to match the open view. The read itself
        // carries the request generation, which is a separate count.
        finished_read(page_reply(6, c.error));
        pump_collaboration_reads(app);
        EXPECT_FALSE(reads().addressed_remote_view.has_value());
        EXPECT_EQ(reads().last_error, c.error);
        ASSERT_EQ(reads().open_remote_view.has_value(), c.view_kept);
        if (c.view_kept) {
            // The view's recording of the reply has three chunks committed, the old one none.
            EXPECT_EQ(reads().open_remote_view->recording.committed_ordinal, c.applied ? 3u : 0u);
            // The recording is held twice, in the view and in its snapshot, and both must move
            // together from 0 to 3 or both stay at 0.
            EXPECT_EQ(reads().open_remote_view->snapshot.recording.committed_ordinal,
                      c.applied ? 3u : 0u);
            EXPECT_EQ(reads().parked_cursor.has_value(), c.applied);
        }
    }
}

// The reply names its project, and that project becomes the selection even though Lab was selected
// before. The last argument is the cursor the page was read after; Lab's id merely serves as a
// recognisable value.
TEST_F(ReadStep, RecordingsReplyReplacesTheList) {
    reads().selected_project = kReadStepLab;
    Recordings page{{make_recording(2)}, true, kRecordingId};
    finished_read(RecordingsLoaded{kBench, page, std::string(kLabId)});
    pump_collaboration_reads(app);
    EXPECT_EQ(reads().selected_project, kBench);
    EXPECT_EQ(reads().loaded_recordings, page.recordings);
    EXPECT_TRUE(reads().recordings_has_more);
    EXPECT_EQ(reads().recordings_next_cursor, kRecordingId);
    EXPECT_EQ(reads().recordings_page_cursor, kLabId);
}

TEST_F(ReadStep, ReloadStartsTheAccountReadOnlyWhenNoReadRuns) {
    reads().projects_reload = true;
    finished_read(projects_reply({kReadStepLab}, false));
    // The finished read is taken in this frame; the reload waits for the next one.
    pump_collaboration_reads(app);
    EXPECT_TRUE(reads().projects_reload);
    EXPECT_EQ(reads().loaded_projects, std::vector<Project>{kReadStepLab});

    // Replaces the thread start with one that refuses, so the reload reaches its submit without a
    // worker or a network call.
    reads().spawn = [](std::string, std::function<void()>,
                       const WorkerOptions&) -> Result<WorkerHandle<void>, std::string> {
        return err(std::string("no threads"));
    };
    open_view(3);
    pump_collaboration_reads(app);
    // The flag is cleared although the start failed, so a refused reload isn't tried again on each
    // frame.
    EXPECT_FALSE(reads().projects_reload);
    // The refused submit counts as a failed read.
    EXPECT_EQ(reads().last_error, ServiceError::of(Kind::WorkerStopped));
    EXPECT_FALSE(reads().open_remote_view.has_value());
}

TEST_F(ReadStep, RemoteViewRefreshWaitsForAFreeSlot) {
    open_view(9);
    app.refresh_remote_view = true;
    // A waiting reload goes first: the refresh keeps its flag and starts nothing, even though the
    // slot is free.
    reads().projects_reload = true;
    pump_remote_view_refresh(app);
    EXPECT_TRUE(app.refresh_remote_view);

    reads().projects_reload = false;
    // A read that has finished but not been collected still fills the slot, so the refresh must
    // wait and leave the cursor parked.
    finished_read(projects_reply({kReadStepLab}, false));
    pump_remote_view_refresh(app);
    EXPECT_TRUE(app.refresh_remote_view);
    EXPECT_TRUE(reads().parked_cursor.has_value());

    pump_collaboration_reads(app);  // collects the finished read
    pump_remote_view_refresh(app);
    EXPECT_FALSE(app.refresh_remote_view);
    ASSERT_TRUE(reads().pending_read.has_value());
    // The read is tagged with the view's generation, 9, and the cursor has moved out of the state
    // into the read.
    EXPECT_EQ(reads().pending_read->remote_view, 9u);
    EXPECT_FALSE(reads().parked_cursor.has_value());

    // A refusal goes to the account message.
    reads().pending_read->thread.join();
    // Dropping the read without pumping loses the cursor it held. The view is then open with a
    // free slot but nothing parked, which is the state in which a refresh is refused with
    // StillFinishing.
    reads().pending_read.reset();
    app.refresh_remote_view = true;
    pump_remote_view_refresh(app);
    EXPECT_EQ(app.collaboration_view.account_message,
              format_service_error(ServiceError::of(Kind::StillFinishing)));
}

TEST(ReadStepHelpers, IdentityAndListedProject) {
    const AccountIdentityPair identity{kReadStepIssuer, "alice"};
    EXPECT_FALSE(account_identity_differs(kReadStepIssuer, "alice", identity));
    EXPECT_TRUE(account_identity_differs(kReadStepIssuer, "alic", identity));
    // The added zero byte makes the issuer one character longer. A comparison that stopped at the
    // first zero would call the two equal, so this demands the full length.
    EXPECT_TRUE(account_identity_differs(std::string(kReadStepIssuer) + std::string(1, '\0'),
                                         "alice", identity));
    // Lab is listed twice, and the search must return the first match, at index 1. The pointer
    // refers into `page`, so it is valid only while that vector is unchanged.
    const std::vector<Project> page = {kBench, kReadStepLab, kReadStepLab};
    EXPECT_EQ(find_listed_project(page, kReadStepLab), &page[1]);
    Project renamed = kReadStepLab;
    renamed.name = "Other";
    EXPECT_EQ(find_listed_project(page, renamed), nullptr);
}

}  // namespace
}  // namespace morvel
