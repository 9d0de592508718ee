// The upload status line over hand-built publication and upload states: the titles, the
// counters, the flags the queue offers and the account memory that closes the queue.
#include "app/collaboration/publishing/upload_status.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "support/worker.hpp"

namespace morvel {
namespace {

// Accounts from this helper differ in their subject alone; service, issuer and principal are the
// same for each.
AccountBinding account_named(std::string subject) {
    return {"https://svc.example", "https://id.example", std::move(subject), std::string(32, 'c')};
}

JournalId id_of(std::uint8_t byte) {
    JournalId id{};
    id.fill(byte);
    return id;
}

// A publication over a journal with identity `recording`, committed up to `committed` bytes.
PublicationControllerState publication(std::optional<AccountBinding> link,
                                       JournalId recording = id_of(7),
                                       std::uint64_t committed = 1000,
                                       std::uint8_t final_status = kJournalFinalNone) {
    PublicationControllerState p;
    p.journal = make_journal_status();
    // The journal status is changed inside with_lock, as its fields are guarded by a lock. The
    // second number of the committed position is the byte count that the status line later
    // subtracts from.
    p.journal->with_lock([&](JournalStatusFields& f) {
        f.identity = JournalIdentity{recording, id_of(8), 1};
        f.committed_position = {10, committed};
        f.final_status = final_status;
    });
    p.target.title = "Rig";
    p.target.project_name = "Bench";
    // Without a link the catalog stays empty, which is how a test gets a publication that belongs
    // to no account.
    if (link) {
        p.catalog.emplace();
        p.catalog->account = *link;
    }
    return p;
}

// The worker's body is empty and may end at once, yet the status treats the thread as present
// until its handle is joined. A test that takes one therefore joins it itself, which is also how
// it moves a cancelled publication from stopping to paused.
WorkerHandle<void> live_thread() {
    auto t = spawn_worker("test-reader", [] {});
    EXPECT_TRUE(t.ok());
    return std::move(t.value());
}

// The default recording id_of(1) differs from the id_of(7) that publication() uses, so an entry
// stands for the running publication only when a test passes that recording.
CatalogEntry entry(std::string id, const AccountBinding& account, SavedUploadState state,
                   std::optional<bool> final_clean, JournalId recording = id_of(1)) {
    CatalogEntry e;
    e.id = std::move(id);
    e.account = account;
    e.state = state;
    e.proof.final_clean = final_clean;
    e.target.identity.recording = recording;
    return e;
}

// Each row sets the publication's flags and expects the title with the flags the queue offers.
// Stopping is offered only while the account's own upload is neither sealed nor cancelled, and
// retrying only when such an upload also has a status text. For another account's publication both
// stay off.
TEST(UploadStatusTitle, FollowsThePublicationsState) {
    const AccountBinding me = account_named("me");
    struct Case {
        const char* name;
        std::optional<AccountBinding> link;
        bool sealed, cancelled, status, publish_running;
        std::uint8_t final_status;
        std::string_view title;
        UploadPublicationKind kind;
        bool may_retry, may_stop, finished, uploading;
    };
    const Case cases[] = {
        {"sealed clean", me, true, false, false, false, kJournalFinalClean, kUploadCompleteTitle,
         UploadPublicationKind::Own, false, false, true, false},
        {"sealed interrupted", me, true, false, false, false, kJournalFinalInterrupted,
         kInterruptedPrefixUploadedTitle, UploadPublicationKind::Own, false, false, true, false},
        {"cancelled, request running", me, false, true, false, true, kJournalFinalNone,
         kStoppingUploadTitle, UploadPublicationKind::Own, false, false, false, true},
        {"cancelled, idle", me, false, true, false, false, kJournalFinalNone, kUploadPausedTitle,
         UploadPublicationKind::Own, false, false, true, false},
        {"running", me, false, false, false, false, kJournalFinalNone, kUploadingSavedBytesTitle,
         UploadPublicationKind::Own, false, true, false, true},
        {"running with a status text", me, false, false, true, false, kJournalFinalNone,
         kUploadNeedsAttentionTitle, UploadPublicationKind::Own, true, true, false, false},
        {"another account's, busy", account_named("other"), false, false, false, true,
         kJournalFinalNone, kUploadWorkInProgressTitle, UploadPublicationKind::Other, false, false,
         false, true},
        {"another account's, idle", account_named("other"), false, false, true, false,
         kJournalFinalNone, kPreviousUploadStatusTitle, UploadPublicationKind::Other, false, false,
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PublicationControllerState p = publication(c.link, id_of(7), 1000, c.final_status);
        p.sealed = c.sealed;
        p.cancelled = c.cancelled;
        if (c.status) {
            p.status_text = "Upload failed.";
        }
        // Only the named fields are given; the rest of the input keeps its defaults, so there is
        // no upload state here.
        const UploadStatus s = upload_status_text(
            {.account = &me, .publication = &p, .publish_running = c.publish_running});
        EXPECT_EQ(s.title, c.title);
        EXPECT_EQ(s.publication_kind, c.kind);
        EXPECT_EQ(s.may_retry, c.may_retry);
        EXPECT_EQ(s.may_stop, c.may_stop);
        EXPECT_EQ(s.finished, c.finished);
        EXPECT_EQ(s.uploading, c.uploading);
        // The text and the attention count follow the same rule: a status text of the own
        // publication is shown and counts as one, while another account's is withheld and counts
        // as nothing.
        EXPECT_EQ(s.status_text.has_value(), c.status && c.kind == UploadPublicationKind::Own);
        EXPECT_EQ(s.attention_count, c.status && c.kind == UploadPublicationKind::Own ? 1u : 0u);
    }

    // Without a publication there is no title; while closing nothing may be retried or stopped.
    EXPECT_FALSE(upload_status_text({.account = &me}).title);
    PublicationControllerState failing = publication(me);
    failing.status_text = "Upload failed.";
    // The same state without closing may be both retried and stopped, as the table's row with a
    // status text shows, so closing alone turns the flags off here.
    const UploadStatus closing =
        upload_status_text({.account = &me, .publication = &failing, .closing = true});
    EXPECT_FALSE(closing.may_retry);
    EXPECT_FALSE(closing.may_stop);
    EXPECT_FALSE(closing.idle_close);
}

TEST(UploadStatusTitle, ALiveShareIsNeverTheAccountsOwnAndStopsOnlyOnceItsThreadsAreJoined) {
    const AccountBinding me = account_named("me");
    // With no account link and live set, the view has no account to compare with, so the upload
    // counts as another's and its status text is withheld.
    PublicationControllerState live = publication(std::nullopt);
    live.live = true;
    live.status_text = "Retrying.";
    live.reader.thread = live_thread();
    UploadStatus s = upload_status_text({.account = &me, .publication = &live});
    EXPECT_EQ(s.title, kUploadWorkInProgressTitle);
    EXPECT_EQ(s.publication_kind, UploadPublicationKind::Other);
    EXPECT_FALSE(s.status_text);
    EXPECT_TRUE(s.busy);
    live.status_text.reset();
    EXPECT_TRUE(upload_status_text({.account = &me, .publication = &live}).uploading);

    PublicationControllerState mine = publication(me);
    mine.cancelled = true;
    mine.reader.thread = live_thread();
    EXPECT_EQ(upload_status_text({.account = &me, .publication = &mine}).title,
              kStoppingUploadTitle);
    // Joining is the only change between the two views of the cancelled publication. It takes the
    // title from stopping to paused and sets finished, so cancelled alone is not enough while a
    // thread is unjoined.
    mine.reader.thread.join();
    s = upload_status_text({.account = &me, .publication = &mine});
    EXPECT_EQ(s.title, kUploadPausedTitle);
    EXPECT_TRUE(s.finished);
    live.reader.thread.join();
}

TEST(UploadStatusBytes, CountFromTheFirstOffsetAndNeverGoBelowZero) {
    const AccountBinding me = account_named("me");
    PublicationControllerState p = publication(me, id_of(7), 900);
    // Both counts start at the first offset: 650 - 400 = 250 acknowledged bytes and 900 - 400 =
    // 500 committed bytes.
    p.target.first_offset = 400;
    p.acknowledged = {3, 650};
    UploadStatus s = upload_status_text({.account = &me, .publication = &p});
    EXPECT_EQ(s.published_bytes, 250u);
    EXPECT_EQ(s.total_bytes, 500u);
    // The offset now lies past both 650 and 900. Plain unsigned subtraction would wrap to a huge
    // count, so both must stop at 0.
    p.target.first_offset = 1000;
    s = upload_status_text({.account = &me, .publication = &p});
    EXPECT_EQ(s.published_bytes, 0u);
    EXPECT_EQ(s.total_bytes, 0u);
}

TEST(UploadStatusSavedUploads, CountsTheAccountsUnfinishedEntriesButNotTheRunningOne) {
    const AccountBinding me = account_named("me");
    const AccountBinding other = account_named("other");
    UploadState uploads;
    uploads.account = me;
    // Resumable are a, b, c and own: d is complete and e belongs to another account. Attention
    // goes to b for its conflict and to c and own because their final_clean is unknown, while a is
    // paused with a known end, which gives 4 and 3.
    uploads.saved_uploads = {
        entry("a", me, SavedUploadState::Paused, true),
        entry("b", me, SavedUploadState::Conflict, true),
        entry("c", me, SavedUploadState::Active, std::nullopt),
        entry("d", me, SavedUploadState::Complete, std::nullopt),
        entry("e", other, SavedUploadState::Paused, std::nullopt),
        entry("own", me, SavedUploadState::Active, std::nullopt, id_of(7)),
    };
    UploadStatus s = upload_status_text({.account = &me, .upload = &uploads});
    EXPECT_EQ(s.resumable_uploads, 4u);
    EXPECT_EQ(s.attention_count, 3u);
    // The status points at the caller's upload state instead of copying it, so the state must
    // outlive the status.
    EXPECT_EQ(s.upload_part, &uploads);
    EXPECT_FALSE(s.loading);

    // The running publication's own entry is not a saved upload.
    const PublicationControllerState p = publication(me, id_of(7));
    // The entry own has the publication's recording id_of(7), so it leaves both counts: 4 becomes
    // 3 and 3 becomes 2.
    s = upload_status_text({.account = &me, .upload = &uploads, .publication = &p});
    EXPECT_EQ(s.resumable_uploads, 3u);
    EXPECT_EQ(s.attention_count, 2u);

    // A failed review adds one, unless its entry was already counted.
    uploads.last_message = "The source review expired.";
    // Entry a was not among the two that need attention, so its failed review makes three. Entry b
    // below is already counted for its conflict, and the number stays at 2.
    uploads.reviewed_upload = uploads.saved_uploads[0];
    s = upload_status_text({.account = &me, .upload = &uploads, .publication = &p});
    EXPECT_EQ(s.attention_count, 3u);
    EXPECT_FALSE(s.attention);
    uploads.reviewed_upload = uploads.saved_uploads[1];
    EXPECT_EQ(
        upload_status_text({.account = &me, .upload = &uploads, .publication = &p}).attention_count,
        2u);
    uploads.reviewed_upload.reset();
    EXPECT_TRUE(upload_status_text({.account = &me, .upload = &uploads}).attention);

    // Another account's upload part counts nothing and reads as still loading.
    s = upload_status_text({.account = &other, .upload = &uploads});
    EXPECT_EQ(s.upload_part, nullptr);
    EXPECT_EQ(s.resumable_uploads, 0u);
    EXPECT_TRUE(s.loading);
    // Without an account there is nothing to wait for, so loading stays off even though an upload
    // state is passed.
    EXPECT_FALSE(upload_status_text({.upload = &uploads}).loading);
}

// A publish error gives way to a publication's status text and to the upload part's last message,
// and it needs an account. A publication that has no text, such as quiet, does not hide it.
TEST(UploadStatusPublishError, IsShownOnlyWhenNothingElseSpeaks) {
    const AccountBinding me = account_named("me");
    const ServiceError error{ServiceError::Kind::AccessDenied};
    UploadState uploads;
    uploads.account = me;
    PublicationControllerState failing = publication(me);
    failing.status_text = "Upload failed.";
    const PublicationControllerState quiet = publication(me);
    UploadState with_message;
    with_message.account = me;
    with_message.last_message = "The source review expired.";
    struct Case {
        const AccountBinding* account;
        const UploadState* upload;
        const PublicationControllerState* publication;
        bool shown;
    };
    const Case cases[] = {
        {&me, &uploads, nullptr, true},      {&me, &uploads, &quiet, true},
        {&me, &uploads, &failing, false},    {&me, &with_message, nullptr, false},
        {nullptr, &uploads, nullptr, false},
    };
    for (const Case& c : cases) {
        const UploadStatus s = upload_status_text({.account = c.account,
                                                   .upload = c.upload,
                                                   .publication = c.publication,
                                                   .publish_error = &error});
        EXPECT_EQ(s.publish_error.has_value(), c.shown);
        // Attention is checked only with a shown error, since the other rows can raise it for
        // reasons of their own.
        if (c.shown) {
            EXPECT_TRUE(s.attention);
        }
    }
}

TEST(UploadStatusMemoryTest, AnAccountChangeClosesTheQueue) {
    const AccountBinding me = account_named("me");
    UploadStatusMemory memory;
    // Opened before anything is stored, so the first call has something to close although its
    // missing account looks like no change.
    memory.queue_open = true;
    remember_upload_status_if_changed(memory, std::nullopt);  // the first call stores
    EXPECT_TRUE(memory.stored);
    EXPECT_FALSE(memory.queue_open);

    // The same missing account a second time is no change, so an open queue stays open.
    memory.queue_open = true;
    remember_upload_status_if_changed(memory, std::nullopt);
    EXPECT_TRUE(memory.queue_open);
    remember_upload_status_if_changed(memory, me);
    EXPECT_FALSE(memory.queue_open);
    EXPECT_EQ(memory.account, me);

    memory.queue_open = true;
    remember_upload_status_if_changed(memory, me);
    EXPECT_TRUE(memory.queue_open);
    // Subject, service and issuer stay the same; a different principal alone is an account change.
    AccountBinding other = me;
    other.principal = std::string(32, 'd');
    remember_upload_status_if_changed(memory, other);
    EXPECT_FALSE(memory.queue_open);
}

// An ended publication held aside is kept for the account that admitted it: an account change
// keeps it, only its own account's status line carries it, that account takes it back, and
// only that account's "Dismiss status" drops it. While it is carried, the saved upload it
// stands for is not counted, and only that one: the same recording saved for another project
// still counts.
TEST(UploadStatusMemoryTest, AHeldAsidePublicationStaysWithItsAccountUntilItIsTakenBack) {
    const AccountBinding me = account_named("me");
    const AccountBinding other = account_named("other");
    PublicationControllerState mine = publication(me, id_of(7), 1000, kJournalFinalInterrupted);
    mine.sealed = true;
    // The outcome is taken from the status view while mine still holds its state; further down
    // mine is moved into the memory.
    auto outcome = ended_upload_outcome(upload_status_text({.account = &me, .publication = &mine}));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->account, me);
    EXPECT_EQ(outcome->title, kInterruptedPrefixUploadedTitle);
    // This id ties the outcome to the saved upload named held. The entry elsewhere below has the
    // same recording id_of(7), so the recording alone could not tell them apart.
    outcome->entry_id = "held";
    // Another account's view of it is no outcome of its own.
    EXPECT_FALSE(
        ended_upload_outcome(upload_status_text({.account = &other, .publication = &mine})));

    UploadStatusMemory memory;
    set_aside_upload_outcome(memory, *outcome, std::move(mine));
    EndedUploadOutcome others = *outcome;
    others.account = other;
    others.entry_id = "others";
    PublicationControllerState theirs = publication(other);
    theirs.cancelled = true;
    set_aside_upload_outcome(memory, others, std::move(theirs));

    // The account changes away and back, and the outcome set aside for me must survive both steps.
    remember_upload_status_if_changed(memory, other);
    remember_upload_status_if_changed(memory, me);
    EXPECT_EQ(set_aside_outcome_of(memory, std::nullopt), nullptr);
    EXPECT_FALSE(dismiss_set_aside_upload_outcome(memory, std::nullopt));
    ASSERT_NE(set_aside_outcome_of(memory, me), nullptr);
    EXPECT_EQ(set_aside_outcome_of(memory, me)->title, kInterruptedPrefixUploadedTitle);

    UploadState uploads;
    uploads.account = me;
    // The entry held has an unknown final_clean, so it would raise both counts if it were
    // included. Only elsewhere is left: one resumable upload and, with a known end, no attention.
    uploads.saved_uploads = {entry("held", me, SavedUploadState::Paused, std::nullopt, id_of(7)),
                             entry("elsewhere", me, SavedUploadState::Paused, true, id_of(7))};
    const UploadStatus carried = upload_status_text(
        {.account = &me, .upload = &uploads, .set_aside = set_aside_outcome_of(memory, me)});
    EXPECT_EQ(carried.set_aside, set_aside_outcome_of(memory, me));
    EXPECT_EQ(carried.resumable_uploads, 1u);
    EXPECT_EQ(carried.attention_count, 0u);
    // Only its own account's status line carries it.
    const UploadStatus not_carried =
        upload_status_text({.account = &other, .set_aside = set_aside_outcome_of(memory, me)});
    EXPECT_EQ(not_carried.set_aside, nullptr);

    // Taking moves the publication out together with its outcome, so a second take finds nothing.
    // The other account's outcome is untouched until it is dismissed, which empties the memory.
    std::optional<PublicationControllerState> back = take_set_aside_publication(memory, me);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->sealed);
    EXPECT_EQ(back->catalog->account, me);
    EXPECT_EQ(set_aside_outcome_of(memory, me), nullptr);
    EXPECT_FALSE(take_set_aside_publication(memory, me));
    ASSERT_NE(set_aside_outcome_of(memory, other), nullptr);
    EXPECT_TRUE(dismiss_set_aside_upload_outcome(memory, other));
    EXPECT_EQ(set_aside_outcome_of(memory, other), nullptr);
    EXPECT_TRUE(memory.set_aside.empty());
}

TEST(UploadSourceErrorText, IsTheErrorsUserText) {
    EXPECT_EQ(error_to_owned_message(SourceSyncError::of(SourceSyncError::Kind::ReviewRequired)),
              "Review the recoverable source before including any unproven bytes or "
              "termination.");
    EXPECT_EQ(error_to_owned_message(SourceSyncError::message("Gone.")), "Gone.");
}

}  // namespace
}  // namespace morvel
