// The resume of a saved upload after a restart, frame by frame through the collaboration pump:
// a catalog entry, a terminated journal and a service that holds some of its receipts go
// through the claim, the source check, the review's choice, both checkpoints and the
// reconciliation to a running publication, which then seals. An account change midway is
// followed frame by frame at the upload part itself.
#include "app/collaboration/publishing/upload_resume.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string_view>
#include <thread>
#include <tuple>

#include "app/collaboration/publish_journal.hpp"
#include "app/collaboration/publishing/resumed_publication.hpp"
#include "app/shell/collaboration/collaboration_publication.hpp"
#include "app/wire/principal.hpp"
#include "collaboration/service_fixture.hpp"
#include "collaboration/signed_in_app.hpp"
#include "platform/folders.hpp"
#include "platform/temp_folder.hpp"

namespace morvel {
namespace {

using namespace std::chrono_literals;
using testing::CollaborationService;
using testing::pump_frames_until;
using testing::WrittenJournal;

// One service for the suite; each test keeps its own folders, journals and recordings.
class UploadResume : public testing::PublishingServiceSuite {
  protected:
    UploadResume() {
        publish.service_address = validate_service_origin(service->address()).value();
        publish.session =
            PublishSession{make_shared_access_token(service->static_token()).value(), nullptr};
        principal = testing::principal_of(*service);
        account = AccountBinding{service->address(), principal.issuer, principal.subject,
                                 principal.principal_id};
        uploads.storage_folder = folder.path() / "data";
    }

    PublishTarget target_for(const WrittenJournal& j) const {
        return testing::publish_target_of(j, project, organization);
    }

    PublishAnswer run(const PublishTarget& target, PublishOperation operation) {
        if (auto started = start_publish_request(publish, target, std::move(operation)); !started)
            return PublishFailed{started.error()};
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto taken = take_publish_answer(publish))
                return std::move(taken->answer);
            std::this_thread::sleep_for(1ms);
        }
        return PublishFailed{ServiceError::of(ServiceError::Kind::WorkerStopped)};
    }

    // A publication interrupted after the service acknowledged `held` blocks; its catalog
    // entry was written when it started and never updated since.
    // The journal and the catalog lie in the local data folder `storage`.
    WrittenJournal interrupted_publication(const std::filesystem::path& storage,
                                           const AccountBinding& owner,
                                           const std::vector<std::size_t>& sizes, std::size_t held,
                                           bool terminated = true) {
        WrittenJournal j = testing::write_journal(storage / "captures", sizes, terminated);
        const PublishTarget target = target_for(j);
        EXPECT_TRUE(std::holds_alternative<Registered>(run(target, RegisterOperation{})));
        EXPECT_TRUE(std::holds_alternative<Uploaded>(
            run(target, UploadOperation{std::make_shared<const std::vector<RawBlock>>(
                                            j.blocks.begin(), j.blocks.begin() + held),
                                        1})));
        CatalogEntry e;
        e.id = std::string(32, '7');
        e.account = owner;
        e.target = {organization, project,    "Project", "Bench rig · port 3",
                    false,        j.identity, Position{}};
        e.original_source = e.source = j.path.filename().string();
        e.proof = *j.snapshot.proof;
        auto catalog = spawn_upload_catalog(storage);
        EXPECT_TRUE(catalog.ok());
        next_catalog_answer(*catalog);  // the first list
        EXPECT_TRUE(submit_catalog_request(*catalog, CatalogRequest::insert(e)).ok());
        EXPECT_EQ(next_catalog_answer(*catalog).kind, CatalogAnswer::Kind::Saved);
        catalog->requests.reset();
        while (catalog->thread) {
            (void)poll_catalog_answer(*catalog);
            std::this_thread::sleep_for(1ms);
        }
        return j;
    }

    static CatalogAnswer next_catalog_answer(CatalogClient& client) {
        for (int i = 0; i < 20000; ++i) {
            auto polled = poll_catalog_answer(client);
            if (polled.ok() && *polled)
                return std::move(**polled);
            std::this_thread::sleep_for(1ms);
        }
        ADD_FAILURE() << "no catalog answer";
        return {};
    }

    // Frames until `done`, as the pump calls them; a handover is kept.
    void frames_until(const std::function<bool()>& done,
                      const std::optional<AccountBinding>& current) {
        for (int i = 0; i < 20000 && !done(); ++i) {
            if (auto r = reconcile_upload(uploads, current, publish))
                resumed = std::move(r);
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(done()) << upload_phase_text(uploads.phase) << " · "
                            << uploads.last_message.value_or("");
    }
    void frames_until_phase(UploadPhase phase) {
        frames_until([&] { return uploads.phase == phase; }, account);
    }

    // The review opens the listed upload: its claim is sent.
    static void claim_listed(UploadState& uploads) {
        ASSERT_EQ(uploads.saved_uploads.size(), 1u);
        ASSERT_TRUE(submit_catalog_request(*uploads.catalog,
                                           CatalogRequest::claim(uploads.saved_uploads[0].id))
                        .ok());
        uploads.phase = UploadPhase::ClaimingSaved;
        ++uploads.review_id;
    }
    void claim_listed() { claim_listed(uploads); }

    testing::TempFolder folder;
    Principal principal;
    AccountBinding account;
    PublishRequestState publish;
    UploadState uploads;
    std::optional<ResumedUpload> resumed;
};

// A terminated journal resumes from itself; one whose capture never terminated resumes from
// a recovery copy of its proven blocks. Neither saved a final manifest. Only the pump drives
// the upload part and the publication it hands back; the test plays the queue's commands.
// Either road also runs with the home folder reached through a link, as where a system keeps
// homes on another volume.
class UploadResumeRoads : public UploadResume,
                          public ::testing::WithParamInterface<std::tuple<bool, bool>> {};

TEST_P(UploadResumeRoads, ARestartedUploadResumesThroughThePumpAndSeals) {
    const auto [terminated, linked_home] = GetParam();
    testing::SignedInApp s(*service, {publishing_project()});
    AppState& app = s.app;
    if (linked_home) {
        const std::filesystem::path link = folder.path() / "home";
        std::filesystem::create_directory_symlink(s.home.path(), link);
        app.capture_system.environment = [link](const char* name) {
            return std::string_view(name) == "HOME" ? std::optional<std::string>(link.string())
                                                    : std::nullopt;
        };
        s.local_data = platform::find_user_folders(app.capture_system.environment)->local_data;
    }
    const WrittenJournal j =
        interrupted_publication(s.local_data, s.account, {700, 4096, 12, 300, 9}, 2, terminated);
    const auto journal_bytes = testing::read_whole_file(j.path);
    const auto stopped = [&] { return app.upload && app.upload->last_message.has_value(); };
    const auto message = [&] { return app.upload->last_message.value_or(""); };

    // The first frames with an account create the upload part and load the list.
    ASSERT_TRUE(pump_frames_until(app, [&] {
        return app.upload && app.upload->phase == UploadPhase::ResumeAvailable &&
               !app.upload->saved_uploads.empty();
    }));
    UploadState& uploads = *app.upload;
    claim_listed(uploads);
    ASSERT_TRUE(pump_frames_until(app, [&] {
        return uploads.phase == UploadPhase::AwaitingReview || stopped();
    })) << message();
    ASSERT_TRUE(uploads.source_review) << message();
    EXPECT_EQ(uploads.source_review->copy_required, !terminated);

    if (terminated) {
        // "Resume upload": the reviewed journal itself.
        uploads.validated_source = select_prepared_source(*uploads.source_review);
        uploads.source_review.reset();
        ASSERT_TRUE(checkpoint_selected_source(uploads).ok());
    } else {
        // "Copy proven capture and resume".
        auto copying = start_source_recovery_worker(std::move(*uploads.source_review),
                                                    ResumeMode::CopyProvenCapture);
        uploads.source_review.reset();
        ASSERT_TRUE(copying.ok());
        uploads.source_worker = std::move(*copying);
        uploads.phase = UploadPhase::PreparingRecovery;
    }
    ASSERT_TRUE(pump_frames_until(app, [&] { return app.publication.has_value() || stopped(); }))
        << message();
    ASSERT_TRUE(app.publication) << message();
    // The catalog worker went with the publication; a new one reads the list again.
    EXPECT_EQ(uploads.phase, UploadPhase::LoadingPending);
    EXPECT_TRUE(uploads.catalog);

    // Installed with the service's position and no final hash yet.
    PublicationControllerState& p = *app.publication;
    EXPECT_FALSE(p.monitor);
    EXPECT_EQ(p.acknowledged, (Position{2, 4796}));
    EXPECT_TRUE(p.registered);
    EXPECT_FALSE(p.sealed);
    EXPECT_EQ(p.next_ordinal, 3u);
    EXPECT_FALSE(p.final_manifest);
    ASSERT_TRUE(p.catalog && p.catalog->current);
    EXPECT_EQ(p.catalog->current->acknowledged, p.acknowledged);
    EXPECT_EQ(p.catalog->current->source == j.path.filename().string(), terminated);
    ASSERT_TRUE(p.held_source);
    EXPECT_EQ(p.held_source->proof.final_clean, std::optional<bool>(terminated));

    // It sends the rest of the blocks, hashes the resumed journal's own status and seals; the
    // entry ends Complete and the operator's journal is untouched.
    ASSERT_TRUE(pump_frames_until(
        app, [&] { return p.status_text || (p.sealed && !has_pending_background_work(app)); }));
    ASSERT_TRUE(p.sealed) << p.status_text.value_or("");
    EXPECT_EQ(p.acknowledged.blocks, j.blocks.size());
    EXPECT_EQ(p.catalog->current->state, SavedUploadState::Complete);
    EXPECT_TRUE(p.catalog->current->manifest);
    EXPECT_EQ(testing::read_whole_file(j.path), journal_bytes);
}

INSTANTIATE_TEST_SUITE_P(FromJournalOrCopy, UploadResumeRoads,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()));

TEST_F(UploadResume, AnAccountChangeMidwayAbandonsAndReloads) {
    const WrittenJournal j = interrupted_publication(uploads.storage_folder, account, {300, 20}, 1);
    frames_until(
        [&] {
            return uploads.phase == UploadPhase::ResumeAvailable && !uploads.saved_uploads.empty();
        },
        account);
    claim_listed();
    frames_until_phase(UploadPhase::AwaitingReview);
    const std::uint64_t review = uploads.review_id;

    AccountBinding other = account;
    other.subject += "x";
    ASSERT_FALSE(reconcile_upload(uploads, other, publish));
    // Stopping while a worker of the old account still answers; when none is left the same
    // call already starts loading the new account's list.
    EXPECT_TRUE(uploads.phase == UploadPhase::Stopping ||
                uploads.phase == UploadPhase::LoadingPending)
        << static_cast<int>(uploads.phase);
    EXPECT_EQ(uploads.review_id, review + 1);
    EXPECT_FALSE(uploads.source_review);  // its lease is let go
    EXPECT_FALSE(uploads.last_message);
    frames_until(
        [&] {
            return uploads.phase == UploadPhase::ResumeAvailable && !uploads.reviewed_upload &&
                   !has_pending_upload_work(uploads);
        },
        other);
    EXPECT_EQ(uploads.saved_uploads.size(), 1u);  // the list, loaded again

    // Claimed by another account: refused before anything starts, and not reloaded.
    claim_listed();
    frames_until(
        [&] {
            return uploads.phase == UploadPhase::ResumeAvailable &&
                   !has_pending_upload_work(uploads);
        },
        other);
    EXPECT_EQ(uploads.last_message, "The upload changed or belongs to another account.");
    EXPECT_TRUE(uploads.saved_uploads.empty());

    // Signing out stops everything and loads nothing.
    ASSERT_FALSE(reconcile_upload(uploads, std::nullopt, publish));
    frames_until([&] { return !has_pending_upload_work(uploads); }, std::nullopt);
    EXPECT_FALSE(uploads.catalog);
}

}  // namespace
}  // namespace morvel
