// The publication seen from the application: the share start's refusals in order, the pending
// work that holds the exit, and what a change of service settings ends and installs.
#include "app/shell/collaboration/collaboration_publication.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <thread>

#include "app/authentication/account_messages.hpp"
#include "app/collaboration/publish_journal.hpp"
#include "app/collaboration/service_transport.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/collaboration/live_sharing_stop.hpp"
#include "app/shell/startup_fixtures.hpp"
#include "app/shell/workspace_close.hpp"
#include "platform/temp_folder.hpp"

namespace morvel {
namespace {

using testing::run_frame;
using testing::startup_without_folders;

// The channel's receiver is a local and goes when this returns, so the application holds a sender
// that nobody reads. That is enough here, since these tests pass no update along.
std::unique_ptr<AppState> make_app() {
    auto [sender, receiver] = make_channel<UpdateHandoff>(1);
    return create_app_state(std::move(sender), startup_without_folders());
}

// A journal in the captures folder of a local data folder, still being written.
struct CaptureJournal {
    // Declared first and so destroyed last: the folder outlives the journal members that refer to
    // a file inside it.
    testing::TempFolder local_data;
    testing::WrittenJournal journal;
    SharedJournalStatus status;

    CaptureJournal() {
        // The journal must lie under the captures folder of local_data, because start_share
        // refuses one found elsewhere. context() hands out the same local_data for that check.
        std::filesystem::create_directories(platform::captures_folder_of(local_data.path()));
        journal = testing::write_journal(platform::captures_folder_of(local_data.path()), {10, 20},
                                         false);
        status = make_journal_status();
        // All four fields are copied from one snapshot under the lock, so identity, path, proof
        // and committed position describe the same journal at the same moment.
        status->with_lock([&](JournalStatusFields& f) {
            f.identity = journal.snapshot.identity;
            f.journal_path = journal.snapshot.journal_path;
            f.proof = journal.snapshot.proof;
            f.committed_position = journal.snapshot.committed_position;
        });
    }
    // The publication's own target over the whole journal.
    PublishTarget target() const {
        // A publication from the very beginning has no blocks before it, so its first sequence is
        // 0 + 1 = 1, the same sum that StartSharing checks for a boundary. The offset keeps its
        // default.
        PublishTarget t;
        t.recording = journal.recording_hex();
        t.stream = journal.stream_hex();
        t.epoch = journal.identity.epoch;
        t.first_sequence = 1;
        return t;
    }
    ShareRequest request() const {
        // The values agree with context(): the same recording, stream and epoch, the same number
        // 4, and the 'a' and 'b' ids that pick out the project "Bench". Change one side only and
        // the unchanged row is refused.
        return ShareRequest{journal.recording_hex(),
                            journal.stream_hex(),
                            4,
                            journal.identity.epoch,
                            std::string(32, 'a'),
                            std::string(32, 'b'),
                            "Rig",
                            false,
                            false};
    }
    SharingStartContext context() const {
        // The base context passes every check of start_share for request(). Each row of
        // StartSharing then spoils a part of it, so a new check in start_share needs a passing
        // value here.
        SharingStartContext c;
        c.description = CaptureSourceDescription{true, 4, journal.identity.epoch,
                                                 journal.recording_hex(), journal.stream_hex()};
        // Both projects share the first id and differ in the second. A lookup by the first id
        // alone would stop at "Other org", which the expected name "Bench" would reveal.
        c.projects = {{std::string(32, 'a'), std::string(32, 'c'), "Other org", true},
                      {std::string(32, 'a'), std::string(32, 'b'), "Bench", true}};
        // The account is a result: either this binding or an error text. Two rows replace it with
        // an error.
        c.account = AccountBinding{"https://svc", "https://id", "me", std::string(32, 'e')};
        c.local_data = local_data.path();
        return c;
    }
};

// Rows are listed in the order of the checks. Some spoil two things at once, and the text they
// expect shows which check is made first; a row with a null refusal must start a publication.
TEST(StartSharing, RefusesInOrderAndStartsAPublicationOtherwise) {
    CaptureJournal cap;
    PublishRequestState signed_in;
    signed_in.session = PublishSession{};
    // The change step gets references to copies made for its row, so it may reset or overwrite
    // them freely without touching the shared journal or a later row.
    struct Case {
        const char* refusal;  // null: starts
        std::function<void(bool&, PublishRequestState&, SharedJournalStatus&, SharingStartContext&,
                           ShareRequest&, SharingBoundary&)>
            change;
    };
    const Case cases[] = {
        {"Finish the previous publication and sign in before sharing.",
         [](bool& present, auto&, auto&, auto&, auto&, auto&) { present = true; }},
        {"Finish the previous publication and sign in before sharing.",
         [](auto&, PublishRequestState& p, auto&, auto&, auto&, auto&) { p.session.reset(); }},
        {"Finish the previous publication and sign in before sharing.",
         [](auto&, auto&, auto&, SharingStartContext& c, auto&, auto&) { c.upload_busy = true; }},
        // The description is gone: this comes before every later refusal.
        {"The source capture is no longer available.",
         [](auto&, auto&, SharedJournalStatus& j, SharingStartContext& c, auto&, auto&) {
             // An empty journal handle alone would give "The capture source changed.", so this row
             // shows that the missing description is reported first.
             c.description.reset();
             j.reset();
         }},
        {"The capture changed; review sharing again.",
         [](auto&, auto&, auto&, SharingStartContext& c, auto&, auto&) {
             // An unhealthy capture and a changed epoch, in the next row, are answered with the
             // same text: both mean that the request no longer matches what was reviewed.
             c.description->healthy_local_capture = false;
         }},
        {"The capture changed; review sharing again.",
         [](auto&, auto&, auto&, SharingStartContext& c, auto&, auto&) { ++c.description->epoch; }},
        {"Publishing permission is not available for that project.",
         [](auto&, auto&, auto&, SharingStartContext& c, auto&, auto&) {
             // Index 1 is "Bench", the project requested. "Other org" keeps its permission, so a
             // right to publish elsewhere does not help.
             c.projects[1].can_publish = false;
         }},
        {"Source sequence exhausted.",
         [](auto&, auto&, SharedJournalStatus& j, auto&, auto&, SharingBoundary& b) {
             // The first sequence is the block count plus one, and at the largest 64-bit value
             // that sum would wrap to 0. The journal is emptied too, which shows that this check
             // precedes the one on the journal.
             b.blocks = std::numeric_limits<std::uint64_t>::max();
             j.reset();
         }},
        {"The capture source changed.",
         [](auto&, auto&, SharedJournalStatus& j, SharingStartContext& c, auto&, auto&) {
             // Two faults again: the journal's absence is reported before the account's error.
             j.reset();
             c.account = err(std::string("Sign in before sharing."));
         }},
        {"Wait for project access to be verified.",
         [](auto&, auto&, auto&, SharingStartContext& c, auto&, auto&) {
             // The account's own error text is passed on unchanged as the refusal, and it comes
             // before the missing local data folder.
             c.account = err(std::string("Wait for project access to be verified."));
             c.local_data.reset();
         }},
        {"The operating system capture directory is unavailable.",
         [](auto&, auto&, auto&, SharingStartContext& c, auto&, auto&) { c.local_data.reset(); }},
        {"Sharing requires an app-owned capture journal.",
         [](auto&, auto&, auto&, SharingStartContext& c, auto&, auto&) {
             // The journal stays where it was while the root moves to a subfolder, so the journal
             // is no longer inside the captures folder of that root.
             c.local_data = *c.local_data / "elsewhere";
         }},
        {"The live sharing request was cancelled.",
         [](auto&, auto&, auto&, SharingStartContext&, ShareRequest& r, auto&) { r.live = true; }},
        {"The live monitor disconnected before sharing started.",
         [](auto&, auto&, auto&, SharingStartContext& c, ShareRequest& r, auto&) {
             // The share matches the request in every id, unlike the row above, which has no share
             // at all. What refuses here is the last flag; the restricted row below sets it to
             // false and gets past this check.
             r.live = true;
             c.live_share = ActiveLiveShare{
                 r.monitor, r.epoch, r.recording, r.stream, std::string(32, 'd'), true};
         }},
        // A publication's entry is checked before the reader starts, so a boundary beyond
        // the saved proof is refused as an inconsistent entry there.
        {"Saved publication metadata is inconsistent.",
         [](auto&, auto&, auto&, auto&, auto&, SharingBoundary& b) {
             b = {3, 30};
         }},
        {"Sharing boundary is ahead of saved raw bytes.",
         [](auto&, auto&, auto&, SharingStartContext& c, ShareRequest& r, SharingBoundary& b) {
             // The same boundary of 3 blocks and 30 bytes as in the row above, but live and
             // restricted, with a matching share still connected. It is refused with a different
             // text, so this kind of request meets a different check.
             r.live = true;
             r.restricted = true;
             c.live_share = ActiveLiveShare{
                 r.monitor, r.epoch, r.recording, r.stream, std::string(32, 'd'), false};
             b = {3, 30};
         }},
        {nullptr, [](auto&, auto&, auto&, auto&, auto&, auto&) {}},
        {nullptr, [](auto&, auto&, auto&, auto&, auto&, SharingBoundary& b) { b = {1, 10}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal ? c.refusal : "starts");
        bool present = false;
        PublishRequestState publish;
        publish.session = PublishSession{};
        // Copies the handle only: a row that resets it empties this copy and leaves the fixture's
        // own handle usable for the rows after it.
        SharedJournalStatus journal = cap.status;
        SharingStartContext context = cap.context();
        ShareRequest request = cap.request();
        SharingBoundary boundary;
        c.change(present, publish, journal, context, request, boundary);
        // The live flag is read from the request after the change step has run, so a row that sets
        // it is also started as live.
        auto started =
            start_share(present, publish, journal, context, request, boundary, request.live);
        if (c.refusal) {
            ASSERT_FALSE(started);
            EXPECT_EQ(started.error(), c.refusal);
            // A refused start leaves no threads behind in the result, so the cancelling and
            // joining below is for started publications only.
            continue;
        }
        ASSERT_TRUE(started) << started.error();
        PublicationControllerState& p = started.value().publication;
        // For the boundary of 1 block and 10 bytes the publication begins with sequence 2 at
        // offset 10, directly after what the boundary covers.
        EXPECT_EQ(p.target.first_sequence, boundary.blocks + 1);
        EXPECT_EQ(p.target.first_offset, boundary.bytes);
        EXPECT_EQ(p.target.project_name, "Bench");
        ASSERT_TRUE(p.catalog && p.catalog->waiting);
        // The waiting entry counts everything up to the boundary as acknowledged, so the
        // acknowledged position and the start of the target must agree.
        EXPECT_EQ(p.catalog->waiting->acknowledged, (Position{boundary.blocks, boundary.bytes}));
        // The entry names its journal by file name alone, without the folder.
        EXPECT_EQ(p.catalog->waiting->source, cap.journal.path.filename().string());
        EXPECT_TRUE(is_publication_id(p.catalog->waiting->id));
        PublishRequestState none;
        // The started publication has threads that read the fixture's journal. They are cancelled
        // and then joined through run_publication before the result goes out of scope; the loop
        // cannot end without those calls.
        cancel_publication_requests(p, none);
        while (publication_threads_running(p))
            run_publication(p, none);
    }
}

TEST(PendingBackgroundWork, CountsRunningThreadsUntilTheyAreJoined) {
    CaptureJournal cap;
    auto app = make_app();
    EXPECT_FALSE(has_pending_background_work(*app));

    // A sign-in counts only while sign-in is configured.
    app->identity.pending = PendingSignIn{};
    EXPECT_FALSE(has_pending_background_work(*app));
    // The pending sign-in is the same as before; adding the settings is what turns it into work
    // that holds the exit.
    app->identity.settings = IdentitySettings{};
    EXPECT_TRUE(has_pending_background_work(*app));
    // Clears the sign-in again, so that the next positive answer can come only from the
    // publication.
    app->identity = IdentityState{};

    const PublishTarget target = cap.target();
    auto started = start_publication_reader(4, target, cap.status, {}, false);
    ASSERT_TRUE(started) << started.error();
    app->publication = std::move(started.value());
    EXPECT_TRUE(has_pending_background_work(*app));

    // Cancelled: still pending, and the close waits, until a later frame has joined the reader.
    cancel_publication_requests(*app->publication, app->publish_request);
    EXPECT_TRUE(shell_workers_running(*app));
    // Each call acts as one later frame. The reader ends in its own time, so the number of calls
    // is not fixed, and only a join makes the condition false.
    while (publication_threads_running(*app->publication))
        run_publication(*app->publication, app->publish_request);
    EXPECT_FALSE(has_pending_background_work(*app));
}

// An occupied investigation slot; its cancel flag is raised when the state ends.
template <class Slot>
void occupy(std::optional<Slot>& slot) {
    // emplace discards whatever the slot held and returns the new worker, so the flag belongs to
    // that worker. No thread is started.
    slot.emplace().cancel = make_cancel_flag();
}

TEST(PendingBackgroundWork, CountsEachSubsystemsWork) {
    // The rows that expect false matter as much as the others: kept results or an open review must
    // not hold up the exit.
    struct Case {
        const char* name;
        std::function<void(AppState&)> give;
        bool pending;
    };
    const Case cases[] = {
        {"read worker", [](AppState& a) { a.collaboration_reads.pending_read.emplace(); }, true},
        {"projects read due", [](AppState& a) { a.collaboration_reads.projects_reload = true; },
         true},
        {"history search", [](AppState& a) { occupy(a.investigation.search_worker); }, true},
        {"loaded filter", [](AppState& a) { occupy(a.investigation.filter_worker); }, true},
        {"record inspection", [](AppState& a) { occupy(a.investigation.inspection_worker); }, true},
        {"text export", [](AppState& a) { occupy(a.investigation.export_worker); }, true},
        {"filter job waiting for its slot",
         [](AppState& a) { a.investigation.pending_filter_job.emplace(); }, true},
        {"inspection waiting for its slot",
         [](AppState& a) { a.investigation.pending_inspection.emplace(); }, true},
        {"investigation results only",
         [](AppState& a) {
             // Search words and an error are what an investigation leaves behind. With no worker
             // and no waiting job there is nothing to wait for.
             a.investigation.search_words = "boot";
             a.investigation.filter_error = InvestigationError::message("kept");
         },
         false},
        {"download worker", [](AppState& a) { a.download_request.worker.emplace(); }, true},
        {"presence leave", [](AppState& a) { a.presence.leave_pending = true; }, true},
        {"saved uploads loading",
         [](AppState& a) { a.upload.emplace().phase = UploadPhase::LoadingPending; }, true},
        {"resume review open",
         [](AppState& a) { a.upload.emplace().phase = UploadPhase::AwaitingReview; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new application for each row keeps just one subsystem occupied, so a true answer can
        // be put down to that one.
        auto app = make_app();
        c.give(*app);
        EXPECT_EQ(has_pending_background_work(*app), c.pending);
    }
}

// Fills the application with traces of the old settings, then changes the settings and compares
// the complete list of steps. A second change, to no settings at all, checks that the messages and
// the identity copy go as well.
TEST(ApplyServiceConfiguration, EndsTheOldSettingsWorkInOrder) {
    CaptureJournal cap;
    auto app = make_app();
    // Only the stop flag is given and no reader runs, so this publication can be cancelled without
    // any thread to join at the end of the test.
    app->publication.emplace().reader.stop = make_cancel_flag();
    app->pending_share_start = PendingShareStart{{}, cap.status, 1, false};
    app->upload.emplace();
    app->presence.leave_pending = true;
    app->pending_download = PendingDownload{};
    app->download_notice = "Capture: verified 38 raw bytes in /tmp/d. ";
    CollaborationViewState& view = app->collaboration_view;
    view.sign_in_notice = std::string(kSignInNotSetUpText);
    view.account_message = "Your session expired. Sign in to resume collaboration.";
    view.issuer_draft = "https://typed.example";
    // What the old settings' sign-in left: the counter goes on, the test's port stays.
    IdentityState& identity = app->identity;
    identity.settings = IdentitySettings{"https://old", "old", {}};
    identity.attempt_counter = 7;
    identity.loopback_port = 40000;
    identity.status.kind = SignInStatus::Kind::SignedIn;
    identity.signed_in_session = true;
    identity.session_expiry_monotonic = platform::MonotonicTime{};
    identity.last_message = SignInEvent{SignInSignedOut{7}};
    // Read before the change, because the test asks for exactly one step forward and not for a
    // certain number.
    const auto downloads = app->download_request.generation;
    std::vector<std::string_view> trace;
    // The lookup finds no variable whatever the name, so no account linking address can be
    // derived; the identity copy is therefore expected without one.
    apply_service_configuration(
        *app, IdentitySettings{"https://id", "morvel", {}}, "https://id", "morvel",
        [](const char*) { return std::optional<std::string>(); }, &trace);
    // The comparison covers both content and order, so a step that is added, dropped or moved in
    // apply_service_configuration has to be changed here too. Old work is ended first, and the new
    // identity is installed only after that.
    const std::vector<std::string_view> expected = {"stop live sharing",
                                                    "drop pending share start",
                                                    "cancel publication",
                                                    "advance publish generation",
                                                    "advance download generation",
                                                    "forget pending download",
                                                    "reset reads",
                                                    "reset presence",
                                                    "reset investigation",
                                                    "reset view state",
                                                    "drop pending export",
                                                    "clear investigation notice",
                                                    "reset administration",
                                                    "stop upload operation",
                                                    "install identity",
                                                    "refresh account text",
                                                    "store connection texts",
                                                    "close remote view"};
    EXPECT_EQ(trace, expected);
    EXPECT_FALSE(app->pending_share_start);
    EXPECT_EQ(app->download_request.generation, downloads + 1);
    EXPECT_FALSE(app->pending_download);
    EXPECT_FALSE(app->download_notice);
    EXPECT_FALSE(app->presence.leave_pending);
    // The upload is not removed: it moves to Stopping and keeps its place in the state.
    EXPECT_EQ(app->upload->phase, UploadPhase::Stopping);

    EXPECT_EQ(identity.settings, (IdentitySettings{"https://id", "morvel", {}}));
    // If the counter were set back, a later attempt could take a number that the old settings had
    // already used, such as the 7 in the signed-out event above.
    EXPECT_EQ(identity.attempt_counter, 7u);
    EXPECT_EQ(identity.loopback_port, 40000);
    EXPECT_EQ(identity.status.kind, SignInStatus::Kind::Idle);
    EXPECT_FALSE(identity.signed_in_session);
    EXPECT_FALSE(identity.session_expiry_monotonic);
    EXPECT_FALSE(identity.last_message);

    // The address typed but not applied is overwritten by the one now in force, so the draft
    // fields show the settings actually installed.
    EXPECT_EQ(view.issuer_draft, "https://id");
    EXPECT_EQ(view.client_id_draft, "morvel");
    EXPECT_EQ(view.identity_copy, (IdentityCopy{"https://id", "morvel", std::nullopt}));
    EXPECT_FALSE(view.sign_in_notice);
    EXPECT_FALSE(view.account_message);

    // Every message of the old settings ends, with the refusal line that says it.
    note_refusal_origin(view, CollaborationWindow::UploadQueue);
    set_account_message_text(view, AccountMessageSource::UploadResumeBusy,
                             "Finish the current resume operation first.");
    // Without settings there is no identity to copy for the screens. The trace argument is left
    // out, as it is optional.
    apply_service_configuration(*app, std::nullopt, "", "",
                                [](const char*) { return std::optional<std::string>(); });
    EXPECT_FALSE(view.account_message);
    EXPECT_FALSE(view.refusal_line);
    EXPECT_FALSE(view.identity_copy);
    EXPECT_FALSE(identity.settings);
}

// Uses a real reader, so the cancel has a thread to end, and an issuer for which the environment
// lookup has an entry, so the linking address is derived as well.
TEST(ApplyServiceConfiguration, CancelsThePublicationAndInstallsTheNewIdentity) {
    CaptureJournal cap;
    auto app = make_app();
    const PublishTarget target = cap.target();
    auto started = start_publication_reader(4, target, cap.status, {}, false);
    ASSERT_TRUE(started);
    app->publication = std::move(started.value());
    app->publish_request.session = PublishSession{};
    app->identity.status.kind = SignInStatus::Kind::SignedIn;

    // The variable and the issuer carry the same two closing slashes, so the exact comparison
    // succeeds. The slashes are dropped only when the address is built, which is why the expected
    // text has a single one before "account".
    const std::map<std::string, std::string> env = {
        {kGoogleBrokerIssuerVariable, "https://id.example/realms/x//"}};
    const auto lookup = [&](const char* name) -> std::optional<std::string> {
        auto it = env.find(name);
        return it == env.end() ? std::nullopt : std::optional(it->second);
    };
    IdentitySettings settings;
    settings.issuer = "https://id.example/realms/x//";
    settings.client_id = "morvel";
    // The screens copy the linking address only while a service address is set.
    app->collaboration_reads.service_address = validate_service_origin("https://svc").value();
    apply_service_configuration(*app, settings, settings.issuer, settings.client_id, lookup);
    EXPECT_EQ(app->identity.settings->account_linking_address,
              "https://id.example/realms/x/account/account-security/linked-accounts");
    // The change cancels the publication but does not wait for it. Its reader is still to be
    // joined, which the loop further down does.
    EXPECT_TRUE(app->publication->cancelled);
    EXPECT_EQ(app->publish_request.generation, 2u);  // the cancel, then the change itself
    EXPECT_FALSE(app->publish_request.session);
    EXPECT_EQ(app->identity.status.kind, SignInStatus::Kind::Idle);
    ASSERT_TRUE(app->identity.settings);
    EXPECT_EQ(app->identity.settings->client_id, "morvel");
    // Despite its name, this member ends up with the derived linking address and not with the
    // issuer as it was given.
    EXPECT_EQ(app->google_broker_issuer,
              "https://id.example/realms/x/account/account-security/linked-accounts");
    while (publication_threads_running(*app->publication))
        run_publication(*app->publication, app->publish_request);

    // The comparison is exact: only an equal issuer gives an address.
    struct Case {
        // The variable is what the lookup returns for any name; nullopt stands for one that is not
        // set.
        std::optional<std::string> variable;
        std::string issuer;
        bool address;
    };
    const Case cases[] = {{std::nullopt, "https://id", false},
                          {"https://id/", "https://id", false},
                          {"https://id", "https://id/", false},
                          {"https://id", "https://id", true},
                          {std::string("\xff"), "\xff", false}};
    // A single slash on either side is enough to lose the address. The last row has equal texts
    // and still gives none: the byte 0xff cannot occur in valid UTF-8, so being equal is necessary
    // but not sufficient.
    for (const Case& c : cases) {
        const auto one = [&](const char*) { return c.variable; };
        EXPECT_EQ(account_linking_address(c.issuer, one).has_value(), c.address) << c.issuer;
    }
}

// A share sent on the reads' current connection, to a service that refuses connections.
void share_sent_live(AppState& app) {
    auto& reads = app.collaboration_reads;
    reads.service_address = validate_service_origin("http://127.0.0.1:9/").value();
    reads.sign_in_credential = make_shared_access_token("token").value();
    // The same generation is given to the live sharing connection below. That equality makes the
    // connection the current one; with differing numbers the share would belong to an earlier
    // connection.
    reads.request_generation = 4;
    app.live_sharing.connected = true;
    app.live_sharing.connection_generation = 4;
    LiveShare share;
    share.recording_id = ResourceId(32, 'd');
    share.sent = true;
    app.live_sharing.share = share;
}

// The share disappears at once and its revocation moves to a worker that carries generation 4, the
// generation of the old connection. Nothing is queued, because the revocation could be sent
// straight away.
TEST(ApplyServiceConfiguration, StopsAndRevokesTheLiveShareWhileItsConnectionIsCurrent) {
    auto app = make_app();
    share_sent_live(*app);
    apply_service_configuration(*app, IdentitySettings{}, "", "",
                                [](const char*) { return std::optional<std::string>(); });
    EXPECT_FALSE(app->live_sharing.share);
    ASSERT_TRUE(app->live_sharing.stop_worker);
    EXPECT_EQ(app->live_sharing.stop_worker->generation, 4u);
    EXPECT_TRUE(app->live_sharing.pending_revocations.empty());

    // The revocation's thread is background work until it has been taken.
    EXPECT_TRUE(has_pending_background_work(*app));
    // Waits for the thread to finish without taking its result. The check that follows shows that
    // a finished thread still counts until the worker slot is emptied.
    while (!app->live_sharing.stop_worker->thread.is_finished())
        std::this_thread::yield();
    EXPECT_TRUE(has_pending_background_work(*app));
    app->live_sharing.stop_worker.reset();
    EXPECT_FALSE(has_pending_background_work(*app));
}

// Each row runs a real publication of the same recording and varies only what the live share
// claims as its own, or whether the publication was cancelled before.
TEST(StopLiveSharing, CancelsOnlyTheLiveRecordingsPublicationOnce) {
    CaptureJournal cap;
    struct Case {
        const char* what;
        std::optional<std::string> live_recording;
        bool cancelled_before;
        bool cancels;
    };
    const std::string recording = cap.target().recording;
    const Case cases[] = {
        {"the live recording's", recording, false, true},
        {"another recording's", std::string(32, '0'), false, false},
        {"no live share publication", std::nullopt, false, false},
        {"already cancelled", recording, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto app = make_app();
        // This share was never marked as sent. It stays in place with its stopping flag set,
        // unlike the sent share of the settings change above, which is gone afterwards.
        LiveShare share;
        app->live_sharing.share = share;
        auto started = start_publication_reader(4, cap.target(), cap.status, {}, false);
        ASSERT_TRUE(started) << started.error();
        app->publication = std::move(started.value());
        app->live_publication_recording = c.live_recording;
        if (c.cancelled_before)
            app->publication->cancelled = true;
        // Cancelling moves the publish generation on, so a changed number is the sign that
        // stop_live_sharing cancelled. The row cancelled beforehand sets only the flag, which
        // leaves the number alone, and stopping must not move it again.
        const auto generation = app->publish_request.generation;
        stop_live_sharing(*app);
        EXPECT_TRUE(app->live_sharing.share->stopping);
        EXPECT_EQ(app->publish_request.generation != generation, c.cancels);
        // Cancels in every row once the expectations are checked. Where stopping rightly left the
        // publication alone, its reader would otherwise go on with a journal that is still being
        // written, and the loop might not end.
        cancel_publication_requests(*app->publication, app->publish_request);
        while (publication_threads_running(*app->publication))
            run_publication(*app->publication, app->publish_request);
    }
}

}  // namespace
}  // namespace morvel
