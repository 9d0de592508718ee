// The upload queue's commands on a signed-in AppState: the refusals of Review and Resume in
// their order, the stamps that make later commands of the same frame stale, and the commands
// on the installed publication.
#include "app/shell/collaboration/upload_queue_actions.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "../../../platform/temp_folder.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/collaboration/signed_in_uploads.hpp"

namespace morvel {
namespace {

constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();

CatalogEntry saved(std::string id, const AccountBinding& account,
                   SavedUploadState state = SavedUploadState::Paused) {
    CatalogEntry e;
    e.id = std::move(id);
    e.account = account;
    e.state = state;
    return e;
}

ValidatedUploadSource prepared(bool copy_required, std::optional<bool> final_clean, Position proven,
                               Position recoverable) {
    ValidatedUploadSource p;
    p.copy_required = copy_required;
    p.proof.final_clean = final_clean;
    p.proven = proven;
    p.recoverable = recoverable;
    return p;
}

// A signed-in application with a listed upload part.
struct QueueApp {
    QueueApp() {
        testing::sign_in_for_uploads(app);
        app.upload.emplace();
        // A list read that a command starts opens its catalog here, not in the working folder.
        app.upload->storage_folder = storage.path();
        app.upload->account = testing::upload_binding("alice");
        app.upload->saved_uploads = {
            saved("a", testing::upload_binding("alice")),
            saved("done", testing::upload_binding("alice"), SavedUploadState::Complete),
            saved("bob's", testing::upload_binding("bob"))};
    }

    // Records the commands as the queue's screens do in one frame, then carries them out.
    void frame(std::vector<UploadQueueCommand> commands) {
        const UploadQueueStamp stamp = upload_queue_stamp(app, refresh_upload_status(app));
        std::vector<UploadQueueAction> actions;
        for (UploadQueueCommand& c : commands)
            actions.push_back({std::move(c), stamp});
        app.collaboration_view.account_message.reset();
        carry_out_upload_queue_actions(app, std::move(actions));
    }
    std::optional<std::string> message() const { return app.collaboration_view.account_message; }

    void awaiting_review(bool copy_required) {
        app.upload->phase = UploadPhase::AwaitingReview;
        app.upload->reviewed_upload = saved("a", testing::upload_binding("alice"));
        app.upload->source_review = prepared(copy_required, std::nullopt, {2, 10}, {3, 20});
    }

    testing::TempFolder storage;
    AppState app;
};

class UploadQueueActions : public ::testing::Test, protected QueueApp {};

TEST_F(UploadQueueActions, ReviewRefusalsComeInOrderAndChangeNothing) {
    struct Case {
        const char* name;
        std::function<void(AppState&)> arrange;
        std::string id;
        const char* text;
    };
    const Case cases[] = {
        {"closing", [](AppState& a) { a.monitor_set.window_closing = true; }, "a",
         kFinishCurrentPublication},
        {"a publication is installed", [](AppState& a) { a.publication.emplace(); }, "a",
         kFinishCurrentPublication},
        {"a review is held",
         [](AppState& a) { a.upload->reviewed_upload = a.upload->saved_uploads[0]; }, "a",
         kFinishCurrentResume},
        {"the list is loading", [](AppState& a) { a.upload->phase = UploadPhase::LoadingPending; },
         "a", kFinishCurrentResume},
        {"unknown id", [](AppState&) {}, "zz", kSavedUploadUnavailable},
        {"complete", [](AppState&) {}, "done", kSavedUploadUnavailable},
        {"another account's", [](AppState&) {}, "bob's", kSavedUploadUnavailable},
        {"identifiers exhausted", [](AppState& a) { a.upload->review_id = kLargest; }, "a",
         kReviewIdsExhausted},
        {"no catalog worker", [](AppState&) {}, "a", kReloadPendingUploadsFirst},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QueueApp fresh;
        c.arrange(fresh.app);
        const UploadPhase phase = fresh.app.upload->phase;
        const std::uint64_t review = fresh.app.upload->review_id;
        fresh.frame({UploadQueueCommand::review(c.id)});
        EXPECT_EQ(fresh.message(), c.text);
        EXPECT_EQ(fresh.app.upload->phase, phase);
        EXPECT_EQ(fresh.app.upload->review_id, review);
    }
}

TEST_F(UploadQueueActions, AReviewClaimsTheSavedUploadAndMakesTheFramesLaterCommandsStale) {
    testing::TempFolder folder;
    auto catalog = spawn_upload_catalog(folder.path());
    ASSERT_TRUE(catalog.ok());
    app.upload->catalog = std::move(catalog.value());
    app.upload->last_message = "Earlier failure.";
    // A Resume recorded against the old review in the same frame is dropped without a word.
    frame({UploadQueueCommand::review("a"), UploadQueueCommand::resume(ResumeMode::ResumeAsSaved)});
    EXPECT_EQ(app.upload->phase, UploadPhase::ClaimingSaved);
    EXPECT_EQ(app.upload->review_id, 1u);
    EXPECT_FALSE(app.upload->last_message);
    EXPECT_FALSE(message());
    abandon_upload_operation(*app.upload);
}

TEST_F(UploadQueueActions, ResumeRefusalsAndFailuresComeInOrder) {
    // The first two checks only speak.
    app.publication.emplace();
    awaiting_review(false);
    frame({UploadQueueCommand::resume(ResumeMode::ResumeAsSaved)});
    EXPECT_EQ(message(), kFinishCurrentPublication);
    EXPECT_EQ(app.upload->phase, UploadPhase::AwaitingReview);
    app.publication.reset();
    app.upload->phase = UploadPhase::CheckingSource;
    // Twice in one frame: the second meets the same refusal.
    frame({UploadQueueCommand::resume(ResumeMode::ResumeAsSaved),
           UploadQueueCommand::resume(ResumeMode::CopyProvenCapture)});
    EXPECT_EQ(message(), kReviewBeforeResuming);
    EXPECT_TRUE(app.upload->source_review);

    // Later failures abandon the resume and keep their text.
    struct Case {
        const char* name;
        std::function<void(UploadState&)> arrange;
        ResumeMode choice;
        std::string text;
    };
    const Case cases[] = {
        {"identifiers exhausted", [](UploadState& u) { u.review_id = kLargest; },
         ResumeMode::ResumeAsSaved, kReviewIdsExhausted},
        {"the review expired", [](UploadState& u) { u.source_review.reset(); },
         ResumeMode::CopyProvenCapture, kSourceReviewExpired},
        {"unproven bytes resumed as they are", [](UploadState&) {}, ResumeMode::ResumeAsSaved,
         "Review the recoverable source before including any unproven bytes or termination."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        awaiting_review(true);
        app.upload->review_id = 5;
        c.arrange(*app.upload);
        const std::uint64_t review = app.upload->review_id;
        // A second Resume of the frame is stale once the first moved the review id on
        // (a saturated id cannot move, so there it is not recorded).
        std::vector<UploadQueueCommand> commands = {UploadQueueCommand::resume(c.choice)};
        if (review != kLargest)
            commands.push_back(UploadQueueCommand::resume(ResumeMode::CopyProvenCapture));
        frame(std::move(commands));
        EXPECT_EQ(message(), c.text);
        EXPECT_EQ(app.upload->last_message, c.text);
        EXPECT_EQ(app.upload->phase, UploadPhase::Stopping);
        EXPECT_FALSE(app.upload->source_review);
        EXPECT_EQ(app.upload->review_id, review == kLargest ? kLargest : review + 1);
    }
}

TEST_F(UploadQueueActions, CancelResumeAbandonsWithoutAMessageAndStopsTheOwnedRequest) {
    awaiting_review(true);
    app.upload->owns_publish_request = true;
    app.publish_request.last_error = ServiceError{ServiceError::Kind::Conflict};
    const std::uint64_t generation = app.publish_request.generation;
    frame({UploadQueueCommand::of(UploadQueueCommandKind::CancelResume)});
    EXPECT_EQ(app.upload->phase, UploadPhase::Stopping);
    EXPECT_FALSE(app.upload->source_review);
    EXPECT_FALSE(message());
    EXPECT_FALSE(app.publish_request.last_error);
    EXPECT_EQ(app.publish_request.generation, generation + 1);
}

TEST_F(UploadQueueActions, PublicationCommandsActOnlyOnTheAccountsPublicationTheyWereMeantFor) {
    auto install = [&](const std::string& recording, const AccountBinding& account) {
        app.publication.emplace();
        app.publication->target.recording = recording;
        app.publication->reader.stop = make_cancel_flag();
        app.publication->catalog.emplace();
        app.publication->catalog->account = account;
        app.publication->status_text = "Upload failed.";
        app.publication->attempts = 3;
    };
    install("r1", testing::upload_binding("alice"));
    frame({UploadQueueCommand::of(UploadQueueCommandKind::RetryUpload)});
    EXPECT_FALSE(app.publication->status_text);
    EXPECT_EQ(app.publication->attempts, 0u);

    // Another account's publication is neither retried nor cancelled.
    install("r1", testing::upload_binding("bob"));
    frame({UploadQueueCommand::of(UploadQueueCommandKind::RetryUpload),
           UploadQueueCommand::of(UploadQueueCommandKind::CancelUpload)});
    EXPECT_TRUE(app.publication->status_text);
    EXPECT_FALSE(app.publication->cancelled);

    // A command stamped against one publication does nothing to the next.
    install("r1", testing::upload_binding("alice"));
    const UploadQueueStamp stamp = upload_queue_stamp(app, refresh_upload_status(app));
    install("r2", testing::upload_binding("alice"));
    carry_out_upload_queue_actions(
        app, {{UploadQueueCommand::of(UploadQueueCommandKind::CancelUpload), stamp}});
    EXPECT_FALSE(app.publication->cancelled);

    // Cancel, then dismiss once nothing runs: the uploader is free again.
    frame({UploadQueueCommand::of(UploadQueueCommandKind::CancelUpload)});
    EXPECT_TRUE(app.publication->cancelled);
    frame({UploadQueueCommand::of(UploadQueueCommandKind::DismissUploadStatus)});
    EXPECT_FALSE(app.publication);
}

// A command is taken on the status line the operator saw: once that line reads otherwise (its
// failure text, its title after an earlier command of the frame), the command is dropped;
// the same line lets it through.
TEST_F(UploadQueueActions, ACommandOnAStatusLineThatHasSinceChangedIsDropped) {
    auto install = [&] {
        app.publication.emplace();
        app.publication->target.recording = "r1";
        app.publication->target.title = "Rig";
        app.publication->reader.stop = make_cancel_flag();
        app.publication->catalog.emplace();
        app.publication->catalog->account = testing::upload_binding("alice");
        app.publication->status_text = "Upload failed.";
        app.publication->attempts = 3;
    };
    // Another failure is said before "Retry upload" is carried out.
    install();
    UploadQueueStamp stamp = upload_queue_stamp(app, refresh_upload_status(app));
    app.publication->status_text = "The service timed out.";
    carry_out_upload_queue_actions(
        app, {{UploadQueueCommand::of(UploadQueueCommandKind::RetryUpload), stamp}});
    EXPECT_EQ(app.publication->status_text, "The service timed out.");
    EXPECT_EQ(app.publication->attempts, 3u);

    // The retry of the same frame turned "Upload needs attention" into "Uploading saved
    // bytes": the "Cancel upload" recorded on the earlier line is dropped.
    install();
    frame({UploadQueueCommand::of(UploadQueueCommandKind::RetryUpload),
           UploadQueueCommand::of(UploadQueueCommandKind::CancelUpload)});
    EXPECT_FALSE(app.publication->status_text);
    EXPECT_FALSE(app.publication->cancelled);

    // The recording's title changed under the same account and publication.
    install();
    stamp = upload_queue_stamp(app, refresh_upload_status(app));
    app.publication->target.title = "Rig 2";
    carry_out_upload_queue_actions(
        app, {{UploadQueueCommand::of(UploadQueueCommandKind::CancelUpload), stamp}});
    EXPECT_FALSE(app.publication->cancelled);

    // On the line it was taken on, the command is carried out.
    stamp = upload_queue_stamp(app, refresh_upload_status(app));
    carry_out_upload_queue_actions(
        app, {{UploadQueueCommand::of(UploadQueueCommandKind::CancelUpload), stamp}});
    EXPECT_TRUE(app.publication->cancelled);
}

TEST_F(UploadQueueActions, AnAccountSwitchMakesEarlierCommandsStale) {
    awaiting_review(true);
    const UploadQueueStamp stamp = upload_queue_stamp(app, refresh_upload_status(app));
    testing::sign_in_for_uploads(app, "bob");
    carry_out_upload_queue_actions(
        app, {{UploadQueueCommand::of(UploadQueueCommandKind::CancelResume), stamp}});
    EXPECT_EQ(app.upload->phase, UploadPhase::AwaitingReview);
}

TEST(ResumeChoices, FollowTheNeedsReviewFlagAndTheRecoverableTail) {
    struct Case {
        ValidatedUploadSource source;
        ResumeChoicesOffered offered;
    };
    const Case cases[] = {
        {prepared(false, true, {3, 30}, {3, 30}), {false, false, true}},
        {prepared(true, std::nullopt, {2, 20}, {3, 30}), {true, true, false}},
        {prepared(true, std::nullopt, {2, 20}, {2, 20}), {true, false, false}},
        {prepared(true, false, {2, 20}, {3, 30}), {true, false, false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resume_choices_offered(c.source), c.offered);
    }
}

}  // namespace
}  // namespace morvel
