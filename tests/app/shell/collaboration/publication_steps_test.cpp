// The publication's pump steps on an AppState without a service: the upload part's creation
// and its refusals, which publications a monitor's fate cancels, the share start that waits
// for its journal, and the live share's source, readiness and publication cleanup.
#include "app/shell/collaboration/publication_steps.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "../../../platform/temp_folder.hpp"
#include "app/collaboration/publish_journal.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/collaboration/collaboration_messages.hpp"
#include "app/shell/collaboration/collaboration_publication.hpp"
#include "app/shell/collaboration/collaboration_pump.hpp"
#include "app/shell/collaboration/live_sharing_actions.hpp"
#include "app/shell/collaboration/live_sharing_stop.hpp"
#include "app/shell/collaboration/signed_in_uploads.hpp"
#include "poll_until.hpp"
#include "support/hex.hpp"

namespace morvel {
namespace {

platform::EnvironmentLookup home_at(std::optional<std::string> home) {
    return [home](const char* name) -> std::optional<std::string> {
        return std::string_view(name) == "HOME" ? home : std::nullopt;
    };
}

TEST(UploadStep, CreatesTheUploadPartOnlyForABoundAccountWithALocalDataFolder) {
    testing::TempFolder folder;
    AppState app;
    app.capture_system.environment = home_at(folder.path().string());
    run_upload_step(app);
    EXPECT_FALSE(app.upload);  // nobody signed in

    testing::sign_in_for_uploads(app);
    app.monitor_set.window_closing = true;
    EXPECT_FALSE(upload_account_binding(app));
    run_upload_step(app);
    EXPECT_FALSE(app.upload);

    // No local data folder: the upload status remembers it and says it, in every frame, as
    // attention rather than loading; the account message is not written, so it stays what
    // it was and ends as its own rules say.
    app.monitor_set.window_closing = false;
    app.capture_system.environment = home_at(std::nullopt);
    app.collaboration_view.account_message = "Another message.";
    for (int frame = 0; frame < 3; ++frame) {
        run_upload_step(app);
        EXPECT_FALSE(app.upload);
        EXPECT_TRUE(app.upload_status.storage_unavailable);
        EXPECT_EQ(app.collaboration_view.account_message, "Another message.");
        UploadStatus status;
        status.account = upload_account_binding(app);
        status.loading = true;
        note_missing_upload_storage(status, app.upload_status);
        EXPECT_TRUE(status.storage_unavailable);
        EXPECT_TRUE(status.attention);
        EXPECT_FALSE(status.loading);
    }

    app.capture_system.environment = home_at(folder.path().string());
    run_upload_step(app);
    EXPECT_FALSE(app.upload_status.storage_unavailable);
    ASSERT_TRUE(app.upload);
    EXPECT_EQ(app.upload->storage_folder, folder.path() / ".local/share/Morvel/data");
    EXPECT_EQ(app.upload->account, upload_account_binding(app));  // the list is being loaded
    // Closing: reconciled without a binding, which stops the upload part's work.
    app.monitor_set.window_closing = true;
    testing::poll_until([&] {
        run_upload_step(app);
        return !has_pending_upload_work(*app.upload);
    });
    EXPECT_FALSE(has_pending_upload_work(*app.upload));
    EXPECT_FALSE(app.upload->catalog);
}

TEST(PublicationStep, CancelsOnlyAPublicationWhoseFollowedMonitorIsGoneOrBusy) {
    struct Case {
        const char* name;
        std::optional<std::uint64_t> follows;
        bool monitor_present;
        bool file_work;
        bool cancelled;
    };
    const Case cases[] = {
        {"followed monitor idle", 1, true, false, false},
        {"followed monitor busy with a session file", 1, true, true, true},
        {"followed monitor closed", 2, true, false, true},
        {"a saved upload's publication", std::nullopt, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppState app;
        if (c.monitor_present) {
            MonitorSession& m = app.monitor_set.monitors.emplace_back();
            m.id = 1;
            if (c.file_work) {
                auto [sender, receiver] = make_channel<SessionSaveReply>(1);
                m.file_work = FileWork(std::move(receiver));
            }
        }
        app.publication.emplace();
        app.publication->monitor = c.follows;
        app.publication->journal = make_journal_status();
        app.publication->reader.stop = make_cancel_flag();
        app.publication->status_text = "Held.";  // keeps the run from starting work
        run_publication_step(app);
        EXPECT_EQ(app.publication->cancelled, c.cancelled);
    }
}

const std::string kProject(32, 'a');
const std::string kOrganization(32, 'b');
const std::string kLiveRecording(32, 'd');
constexpr std::uint64_t kMonitor = 4;

// A signed-in application with one capturing monitor whose journal lies in the captures folder
// of the local data folder, and the request that shares it.
struct CapturingMonitor {
    testing::TempFolder home;
    testing::WrittenJournal journal;
    SharedJournalStatus status = make_journal_status();
    AppState app;

    CapturingMonitor() {
        app.capture_system.environment = home_at(home.path().string());
        const auto data = platform::find_user_folders(app.capture_system.environment)->local_data;
        journal = testing::write_journal(platform::captures_folder_of(data), {10, 20, 30}, false);
        status->with_lock([&](JournalStatusFields& f) {
            f.identity = journal.snapshot.identity;
            f.journal_path = journal.snapshot.journal_path;
            f.proof = journal.snapshot.proof;
            f.committed_position = journal.snapshot.committed_position;
        });
        MonitorSession& m = app.monitor_set.monitors.emplace_back();
        m.id = kMonitor;
        m.connected = true;
        m.journal_status = status;
        testing::sign_in_for_uploads(app);
        app.publish_request.session = PublishSession{};
        app.collaboration_reads.loaded_projects = {Project{kProject, kOrganization, "Bench", true}};
    }
    ~CapturingMonitor() {
        if (!app.publication)
            return;
        cancel_publication_requests(*app.publication, app.publish_request);
        while (publication_threads_running(*app.publication))
            run_publication(*app.publication, app.publish_request);
    }

    // A live share's recording is restricted to its invited teammates.
    ShareRequest request(bool live) const {
        return ShareRequest{journal.recording_hex(),
                            journal.stream_hex(),
                            kMonitor,
                            journal.identity.epoch,
                            kProject,
                            kOrganization,
                            "Rig",
                            live,
                            live};
    }
    // The live share of this monitor, as the share dialog starts it.
    void share_live() {
        LiveShare share;
        share.monitor = {journal.recording_hex(), journal.stream_hex(), kMonitor,
                         journal.identity.epoch};
        share.recording_id = kLiveRecording;
        app.live_sharing.share = share;
    }
    void wait_for(std::uint64_t marker, bool live) {
        app.pending_share_start = PendingShareStart{request(live), status, marker, live};
    }
    void synchronize(std::uint64_t request_id, std::optional<Position> at) {
        status->with_lock([&](JournalStatusFields& f) {
            f.sharing_request = SharingRequest{request_id, at};
        });
    }
};

TEST(PendingShareStart, WaitsForItsMarkerThenStartsFromThePositionRecordedForIt) {
    CapturingMonitor cap;
    cap.wait_for(2, false);
    run_pending_share_start(cap.app);
    cap.synchronize(1, Position{1, 10});  // an earlier request's marker
    run_pending_share_start(cap.app);
    cap.synchronize(2, std::nullopt);  // the marker, not yet synchronized
    run_pending_share_start(cap.app);
    ASSERT_TRUE(cap.app.pending_share_start);
    EXPECT_FALSE(cap.app.publication);

    cap.synchronize(2, Position{1, 10});
    run_pending_share_start(cap.app);
    EXPECT_FALSE(cap.app.pending_share_start);
    ASSERT_TRUE(cap.app.publication) << cap.app.collaboration_view.account_message.value_or("");
    EXPECT_EQ(cap.app.publication->monitor, kMonitor);
    EXPECT_EQ(cap.app.publication->target.first_sequence, 2u);
    EXPECT_EQ(cap.app.publication->target.first_offset, 10u);
    EXPECT_EQ(cap.app.publication->target.project_name, "Bench");
    EXPECT_FALSE(cap.app.live_publication_recording);
}

TEST(PendingShareStart, AFailureDropsTheStartAndStopsItsLiveShare) {
    struct Case {
        const char* name;
        bool live;
        bool journal_failed;
        const char* text;
    };
    const Case cases[] = {
        {"journal failure, live", true, true, "The disk is full."},
        {"journal failure, publication", false, true, "The disk is full."},
        {"refused start, live", true, false, "The live sharing request was cancelled."},
        {"refused start, publication", false, false,
         "Finish the previous publication and sign in before sharing."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapturingMonitor cap;
        LiveShare other;  // a share of another monitor stays active beside a publication
        cap.app.live_sharing.share = other;
        cap.wait_for(1, c.live);
        if (c.journal_failed) {
            record_journal_failure(*cap.status, c.text);
        } else {
            cap.synchronize(1, Position{0, 0});
            if (c.live)
                cap.app.live_sharing.share.reset();
            else
                cap.app.publish_request.session.reset();
        }
        run_pending_share_start(cap.app);
        EXPECT_FALSE(cap.app.pending_share_start);
        EXPECT_FALSE(cap.app.publication);
        EXPECT_EQ(cap.app.collaboration_view.account_message, c.text);
        EXPECT_EQ(cap.app.live_sharing.error_text,
                  c.live ? std::optional<std::string>(c.text) : std::nullopt);
        if (cap.app.live_sharing.share) {
            EXPECT_EQ(cap.app.live_sharing.share->stopping, c.live);
        }
    }
}

// A failed share start is said until a later share starts: the frames between, whose pump ends
// the refusals of finished work, keep it; the later start that sends ends it.
TEST(PendingShareStart, AFailedStartIsSaidUntilALaterShareStarts) {
    const std::string failed = "The capture changed; review sharing again.";
    CapturingMonitor cap;
    cap.wait_for(1, false);
    cap.synchronize(1, Position{0, 0});
    cap.app.pending_share_start->request.epoch += 1;
    run_pending_share_start(cap.app);
    ASSERT_FALSE(cap.app.publication);
    ASSERT_EQ(cap.app.collaboration_view.account_message, failed);
    for (int frame = 0; frame < 3; ++frame)
        end_refusals_of_ended_work(cap.app);
    EXPECT_EQ(cap.app.collaboration_view.account_message, failed);

    cap.wait_for(2, false);
    cap.synchronize(2, Position{1, 10});
    run_pending_share_start(cap.app);
    ASSERT_TRUE(cap.app.publication);
    EXPECT_FALSE(cap.app.collaboration_view.account_message);
    EXPECT_FALSE(account_message_outside_windows(cap.app.collaboration_view));
}

// A share refused because the uploader was held (a reviewed upload, no publish session) is said
// while it stays held, and goes in the frame that finds it free, without another share.
TEST(PendingShareStart, ARefusalBecauseTheUploaderWasHeldGoesOnceItIsFree) {
    const std::string refused = "Finish the previous publication and sign in before sharing.";
    struct Case {
        const char* name;
        std::function<void(AppState&)> hold;
        std::function<void(AppState&)> free;
    };
    const Case cases[] = {
        {"a reviewed upload",
         [](AppState& a) { a.upload.emplace().reviewed_upload = CatalogEntry{}; },
         [](AppState& a) { a.upload->reviewed_upload.reset(); }},
        {"no publish session", [](AppState& a) { a.publish_request.session.reset(); },
         [](AppState& a) { a.publish_request.session = PublishSession{}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapturingMonitor cap;
        c.hold(cap.app);
        cap.wait_for(1, false);
        cap.synchronize(1, Position{0, 0});
        run_pending_share_start(cap.app);
        ASSERT_FALSE(cap.app.publication);
        ASSERT_EQ(cap.app.collaboration_view.account_message, refused);
        for (int frame = 0; frame < 3; ++frame)
            end_refusals_of_ended_work(cap.app);
        EXPECT_EQ(cap.app.collaboration_view.account_message, refused);
        c.free(cap.app);
        end_refusals_of_ended_work(cap.app);
        EXPECT_FALSE(cap.app.collaboration_view.account_message);
    }
}

// A live share of the running capture does not take the uploader from a publication that has
// ended (of the capture the monitor ran before, its status not dismissed), nor from one still
// at work: the start is refused, the share stopped, and the earlier publication stays for its
// "Dismiss status".
TEST(PendingShareStart, ALiveShareWaitsForAnEarlierPublicationsDismissStatus) {
    struct Case {
        const char* name;
        bool sealed;
        bool cancelled;
    };
    const Case cases[] = {
        {"upload complete", true, false},
        {"upload paused", false, true},
        {"upload still running", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapturingMonitor cap;
        PublicationControllerState& earlier = cap.app.publication.emplace();
        earlier.monitor = kMonitor;
        earlier.journal = make_journal_status();
        earlier.reader.stop = make_cancel_flag();
        earlier.target.recording = std::string(32, 'e');
        earlier.sealed = c.sealed;
        earlier.cancelled = c.cancelled;
        cap.share_live();
        cap.wait_for(1, true);
        cap.synchronize(1, Position{0, 0});
        run_pending_share_start(cap.app);
        ASSERT_TRUE(cap.app.publication);
        EXPECT_EQ(cap.app.publication->target.recording, std::string(32, 'e'));
        EXPECT_FALSE(cap.app.live_publication_recording);
        EXPECT_EQ(cap.app.collaboration_view.account_message,
                  "Finish the previous publication and sign in before sharing.");
        EXPECT_TRUE(cap.app.live_sharing.share->stopping);
    }
}

// A publication of `subject`'s account over the monitor's journal, its threads all ended:
// sealed when `ended`, else still running (held by a failure, so that a run starts nothing).
void install_publication(CapturingMonitor& cap, const std::string& subject, bool ended) {
    PublicationControllerState& p = cap.app.publication.emplace();
    p.monitor = kMonitor;
    p.journal = cap.status;
    p.reader.stop = make_cancel_flag();
    p.target.recording = cap.journal.recording_hex();
    p.target.title = subject + "'s log";
    p.catalog.emplace();
    p.catalog->account = testing::upload_binding(subject);
    p.catalog->current.emplace().id = std::string(32, subject[0]);
    p.sealed = ended;
    if (!ended)
        p.status_text = "Held.";
}

// Alice's ended upload, left undismissed, is held aside while Bob is signed in, and the
// uploader is his. When Alice comes back it is her ended publication again: it holds the
// uploader until her "Dismiss status", so that neither a share nor a live share starts
// before it. While another account's publication still runs, hers waits aside in her status
// line, and comes back in the step that holds that one aside in turn.
TEST(PublicationStep, AnAccountsEndedPublicationIsItsOwnAgainWhenItComesBack) {
    CapturingMonitor cap;
    AppState& app = cap.app;
    app.collaboration_reads.sign_in_credential = make_shared_access_token("token").value();
    install_publication(cap, "alice", true);
    ASSERT_TRUE(own_publication_ended(app));

    testing::sign_in_for_uploads(app, "bob");
    run_publication_step(app);
    EXPECT_FALSE(app.publication);
    EXPECT_FALSE(uploader_unavailable(app));
    EXPECT_EQ(set_aside_outcome_of(app.upload_status, testing::upload_binding("bob")), nullptr);
    ASSERT_NE(set_aside_outcome_of(app.upload_status, testing::upload_binding("alice")), nullptr);

    // Alice again: her ended publication, as she left it.
    testing::sign_in_for_uploads(app, "alice");
    run_publication_step(app);
    ASSERT_TRUE(app.publication);
    EXPECT_TRUE(app.publication->sealed);
    EXPECT_EQ(app.publication->catalog->account, testing::upload_binding("alice"));
    EXPECT_TRUE(own_publication_ended(app));
    EXPECT_TRUE(app.upload_status.set_aside.empty());
    auto started = start_sharing_from_monitor(app, cap.request(false), 0, 0, false);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), kUploaderBusyText);
    const auto source = describe_monitor_capture_source(app, kMonitor, false);
    ASSERT_TRUE(source);
    carry_out_live_sharing_action(
        app, live_sharing_action::StartLiveShare{live_capture_source(*source), kProject, {}});
    EXPECT_FALSE(app.live_sharing.share);
    EXPECT_EQ(app.live_sharing.error_text, kUploaderBusyText);
    run_publication_step(app);
    EXPECT_EQ(app.live_sharing.error_text, kUploaderBusyText);  // said while it holds

    // Bob's running upload holds the uploader when Alice comes back: hers waits aside, carried
    // by her status line, until his has ended.
    testing::sign_in_for_uploads(app, "bob");
    run_publication_step(app);
    ASSERT_FALSE(app.publication);
    install_publication(cap, "bob", false);
    testing::sign_in_for_uploads(app, "alice");
    run_publication_step(app);
    ASSERT_TRUE(app.publication);
    EXPECT_EQ(app.publication->catalog->account, testing::upload_binding("bob"));
    EXPECT_NE(set_aside_outcome_of(app.upload_status, testing::upload_binding("alice")), nullptr);
    app.publication->status_text.reset();
    app.publication->sealed = true;
    run_publication_step(app);
    ASSERT_TRUE(app.publication);
    EXPECT_EQ(app.publication->catalog->account, testing::upload_binding("alice"));
    EXPECT_NE(set_aside_outcome_of(app.upload_status, testing::upload_binding("bob")), nullptr);

    // Her "Dismiss status" frees the uploader, and the live share's refusal goes with it.
    EXPECT_TRUE(dismiss_ended_publication(app));
    EXPECT_FALSE(app.publication);
    run_publication_step(app);
    EXPECT_FALSE(app.publication);
    EXPECT_FALSE(app.live_sharing.error_text);
    EXPECT_NE(set_aside_outcome_of(app.upload_status, testing::upload_binding("bob")), nullptr);
}

TEST(LiveShareSource, StopsTheShareWhenItsSourceChangesOrItsPublicationFails) {
    struct Case {
        const char* name;
        std::function<void(CapturingMonitor&)> change;
        bool stops;
    };
    const Case cases[] = {
        {"running", [](CapturingMonitor&) {}, false},
        {"its start still waits",
         [](CapturingMonitor& c) {
             c.app.publication.reset();
             c.app.live_publication_recording.reset();
             c.wait_for(1, true);
         },
         false},
        {"a failure retried later",
         [](CapturingMonitor& c) {
             c.app.publication->status_text = "Timed out.";
             c.app.publication->retry_at = platform::MonotonicTime{};
         },
         false},
        {"monitor closed", [](CapturingMonitor& c) { c.app.monitor_set.monitors.clear(); }, true},
        {"capture stopped",
         [](CapturingMonitor& c) { c.app.monitor_set.monitors[0].connected = false; }, true},
        {"another capture counter",
         [](CapturingMonitor& c) { ++c.app.live_sharing.share->monitor.position; }, true},
        {"storage failed", [](CapturingMonitor& c) { record_journal_failure(*c.status, "Full."); },
         true},
        {"neither start nor publication",
         [](CapturingMonitor& c) {
             c.app.publication.reset();
             c.app.live_publication_recording.reset();
         },
         true},
        {"publication failed for good",
         [](CapturingMonitor& c) { c.app.publication->status_text = "Access denied."; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapturingMonitor cap;
        cap.share_live();
        cap.synchronize(1, Position{0, 0});
        auto started = start_sharing_from_monitor(cap.app, cap.request(true), 0, 0, true);
        ASSERT_TRUE(started) << started.error();
        ASSERT_EQ(cap.app.live_publication_recording, kLiveRecording);
        c.change(cap);
        check_live_share_source(cap.app);
        EXPECT_EQ(cap.app.live_sharing.share->stopping, c.stops);
        if (cap.app.publication) {
            EXPECT_EQ(cap.app.publication->cancelled, c.stops);
        }
        if (std::string_view(c.name) == "publication failed for good") {
            EXPECT_EQ(cap.app.live_sharing.error_text, "Access denied.");
        }
    }
}

TEST(LiveShareSource, IsReadyOnceTheSharesRecordingIsRegisteredAndStillOpen) {
    struct Case {
        const char* name;
        std::function<void(PublicationControllerState&)> change;
        bool ready;
    };
    const Case cases[] = {
        {"registered", [](PublicationControllerState&) {}, true},
        {"not registered yet", [](PublicationControllerState& p) { p.registered = false; }, false},
        {"cancelled", [](PublicationControllerState& p) { p.cancelled = true; }, false},
        {"sealed", [](PublicationControllerState& p) { p.sealed = true; }, false},
        {"another recording",
         [](PublicationControllerState& p) { p.target.recording = std::string(32, '0'); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppState app;
        app.live_sharing.share.emplace().recording_id = kLiveRecording;
        PublicationControllerState& p = app.publication.emplace();
        p.target.recording = kLiveRecording;
        p.registered = true;
        c.change(p);
        EXPECT_EQ(live_share_source_ready(app), c.ready);
    }
    AppState none;
    none.live_sharing.share.emplace().recording_id = kLiveRecording;
    EXPECT_FALSE(live_share_source_ready(none));
}

TEST(LiveSharePublicationCleanup, DropsTheSharesPublicationOnceTheShareIsOverAndItIsIdle) {
    AppState app;
    app.live_sharing.share.emplace().recording_id = kLiveRecording;
    PublicationControllerState& p = app.publication.emplace();
    p.target.recording = kLiveRecording;
    p.reader.stop = make_cancel_flag();
    p.reader.busy = true;  // a read still outstanding
    app.live_publication_recording = kLiveRecording;

    clean_up_live_share_publication(app);  // the share is still running
    EXPECT_FALSE(app.publication->cancelled);

    request_live_sharing_stop(app.live_sharing);
    clean_up_live_share_publication(app);
    ASSERT_TRUE(app.publication);
    EXPECT_TRUE(app.publication->cancelled);
    EXPECT_EQ(app.live_publication_recording, kLiveRecording);

    app.publication->reader.busy = false;
    clean_up_live_share_publication(app);
    EXPECT_FALSE(app.publication);
    EXPECT_FALSE(app.live_publication_recording);

    // Another recording's publication is kept; the record goes once no request runs.
    app.live_sharing.share.reset();
    app.publication.emplace().target.recording = std::string(32, '0');
    app.live_publication_recording = kLiveRecording;
    clean_up_live_share_publication(app);
    EXPECT_TRUE(app.publication);
    EXPECT_FALSE(app.live_publication_recording);
}

// Between frames the live share's steps run with the publication's: a share whose monitor is
// gone stops, and its publication is stopped and dropped in the same pass, before the next
// step of the publication could send anything.
TEST(LiveSharePublicationCleanup, BetweenFramesAShareWhoseSourceIsGoneEndsItsPublication) {
    AppState app;
    LiveShare& share = app.live_sharing.share.emplace();
    share.recording_id = kLiveRecording;
    share.monitor.monitor_id = kMonitor;  // no such monitor
    PublicationControllerState& p = app.publication.emplace();
    p.target.recording = kLiveRecording;
    p.reader.stop = make_cancel_flag();
    p.status_text = "Held.";  // keeps the run from starting work of its own
    p.retry_at = platform::MonotonicTime{};
    app.live_publication_recording = kLiveRecording;

    pump_transfers_between_frames(app);
    EXPECT_TRUE(!app.live_sharing.share || app.live_sharing.share->stopping);
    EXPECT_FALSE(app.publication);
    EXPECT_FALSE(app.live_publication_recording);
}

}  // namespace
}  // namespace morvel
