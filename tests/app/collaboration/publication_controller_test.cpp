// The publication controller without a service: the answers of the publish request worker and
// of the catalog worker are played by the test, the journal is a real one in a temporary
// folder.
#include "app/collaboration/publishing/publication_controller.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>

#include "app/collaboration/publication_fixture.hpp"
#include "app/collaboration/publish_journal.hpp"
#include "platform/temp_folder.hpp"

namespace morvel {
namespace {

using namespace std::chrono_literals;
using Kind = ServiceError::Kind;
using testing::inject_answer;
using testing::LiveSharePublication;
using testing::status_of;
using testing::target_of;

TEST(PublicationRetry, LiveSharesBackOffWithinTheirWindowAndPublicationsRetryFewerFailures) {
    // A live share that keeps timing out: 1, 2, 4, 8, 16, 32, 32 seconds, then nothing once
    // the next retry would lie beyond 120 s after the first failure.
    LiveSharePublication live;
    const auto t0 = live.clock.monotonic_now();
    std::vector<std::int64_t> delays;
    // Nine rounds leave room for the loop to end by itself: seven failures get a retry and the
    // eighth gets none.
    for (int i = 0; i < 9; ++i) {
        live.fail_with(ServiceError::of(Kind::TimedOut));
        ASSERT_TRUE(live.p.status_text);
        if (!live.p.retry_at)
            break;
        delays.push_back(std::chrono::duration_cast<std::chrono::seconds>(
                             *live.p.retry_at - live.clock.monotonic_now())
                             .count());
        // Each failure happens exactly when the previous retry falls due, so the delays add up to
        // the elapsed time.
        live.clock.set_monotonic(*live.p.retry_at);
        live.p.retry_at.reset();  // the next failure comes before the timer fires
    }
    EXPECT_EQ(delays, (std::vector<std::int64_t>{1, 2, 4, 8, 16, 32, 32}));
    // 1 + 2 + 4 + 8 + 16 + 32 + 32 = 95. Another 32 s would end at 127 s, past the 120 s window,
    // so the eighth failure sets no retry time.
    EXPECT_EQ(live.clock.monotonic_now() - t0, 95s);

    // An acknowledgement clears the count and the first-failure time.
    live.p.status_text.reset();
    // The receipt is matched against the batch being sent, so the block it names has to be in
    // place before the answer arrives.
    live.p.current_batch = std::make_shared<const std::vector<RawBlock>>(
        std::vector<RawBlock>{live.journal.blocks[0]});
    const RawBlock& b = live.journal.blocks[0];
    inject_answer(live.publish, live.p.target,
                  Uploaded{UploadReceipt{1, b.sequence, b.raw_offset, b.receive_time,
                                         static_cast<std::uint32_t>(b.data.size()),
                                         std::string(64, '0')}});
    // One run is enough to apply the receipt here; with a catalog link, as in
    // CatalogedPublication, a Saved answer has to come first.
    run_publication(live.p, live.publish, live.clock);
    EXPECT_EQ(live.p.attempts, 0u);
    EXPECT_FALSE(live.p.first_failure);
    EXPECT_EQ(live.p.acknowledged, (Position{1, 10}));

    struct Case {
        ServiceError error;
        bool live;
        bool retried;
    };
    // A 429 is retried for a live share only, while 502, 504 and an unreachable service are
    // retried for a publication too. A 500 or a conflict is not retried even for a live share.
    const Case cases[] = {
        {ServiceError::http_status(429), true, true},
        {ServiceError::http_status(429), false, false},
        {ServiceError::http_status(502), false, true},
        {ServiceError::http_status(504), false, true},
        {ServiceError::http_status(500), true, false},
        {ServiceError::of(Kind::Unreachable), false, true},
        {ServiceError::of(Kind::Conflict), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(format_service_error(c.error) + (c.live ? " live" : ""));
        // A new publication for each case keeps the failure count of one error from lengthening
        // the delay of the next.
        LiveSharePublication s(c.live);
        s.fail_with(c.error);
        EXPECT_EQ(s.p.status_text, format_service_error(c.error));
        EXPECT_EQ(s.p.retry_at.has_value(), c.retried);
        // A publication has no window: it keeps retrying at 32 s.
        if (c.retried && !c.live) {
            // With the first failure this makes nine in a row, well past the sixth, where the
            // doubling sequence above reaches 32 s. The clock stands still, so the last delay is
            // measured from the same moment.
            for (int i = 0; i < 8; ++i) {
                s.p.retry_at.reset();
                s.fail_with(c.error);
            }
            EXPECT_EQ(*s.p.retry_at - s.clock.monotonic_now(), 32s);
        }
    }
}

TEST(PublicationRetry, TheTimerClearsTheStatusButNeverForAStalledPublication) {
    for (bool stalled : {false, true}) {
        LiveSharePublication s;
        s.p.status_text = "x";
        s.p.stalled = stalled;
        // The first run comes before this time and must leave the status alone, whether stalled or
        // not.
        s.p.retry_at = s.clock.monotonic_now() + 1s;
        run_publication(s.p, s.publish, s.clock);
        EXPECT_TRUE(s.p.status_text);
        // The clock now equals retry_at exactly, which already counts as due. The status is
        // cleared unless the publication is stalled.
        s.clock.set_monotonic(s.clock.monotonic_now() + 1s);
        run_publication(s.p, s.publish, s.clock);
        EXPECT_EQ(s.p.status_text.has_value(), stalled);
    }
}

// The catalog side played by the test: it takes the requests the controller submits and
// answers them.
struct FakeCatalog {
    Receiver<CatalogRequest> requests;
    Sender<CatalogAnswer> answers;

    // Builds two channels and hands out their ends crosswise: the fake gets the receiving end for
    // requests and the sending end for answers, and the client gets the opposite two. The test can
    // then act as the worker without a thread.
    static std::pair<FakeCatalog, CatalogClient> make() {
        auto [req_tx, req_rx] = make_channel<CatalogRequest>(1);
        auto [ans_tx, ans_rx] = make_channel<CatalogAnswer>(1);
        CatalogClient client;
        client.requests = std::move(req_tx);
        client.answers = std::move(ans_rx);
        return {FakeCatalog{std::move(req_rx), std::move(ans_tx)}, std::move(client)};
    }
    // Does not wait: an empty result means the controller has submitted nothing since the last
    // take. The tests rely on this to show that no checkpoint was requested.
    std::optional<CatalogRequest> take() { return requests.try_recv(); }
    // Reports the given entry as stored. The controller sees it only at the next run_publication.
    // A failed ASSERT_EQ returns from this helper alone, so the calling test records the failure
    // and goes on.
    void save(CatalogEntry entry) {
        CatalogAnswer a;
        a.kind = CatalogAnswer::Kind::Saved;
        a.entry = std::move(entry);
        ASSERT_EQ(answers.try_send(a), SendStatus::Sent);
    }
};

// An ordinary publication, not a live share, whose catalog link leads to a FakeCatalog. It starts
// with no request in flight and with the journal's first block as the batch awaiting its
// acknowledgement. The base is built first, so its journal can be read in the constructor.
struct CatalogedPublication : LiveSharePublication {
    FakeCatalog catalog;

    CatalogedPublication() : LiveSharePublication(false) {
        auto [fake, client] = FakeCatalog::make();
        catalog = std::move(fake);
        CatalogEntry entry;
        entry.id = std::string(32, 'c');
        // Any update request built from this entry is expected to carry the same revision, which
        // the checkpoint test checks.
        entry.revision = 3;
        entry.proof = *journal.snapshot.proof;
        PublicationCatalogLink link;
        link.worker = std::move(client);
        link.current = entry;
        p.catalog = std::move(link);
        p.current_batch = std::make_shared<const std::vector<RawBlock>>(
            std::vector<RawBlock>{journal.blocks[0]});
    }
    // Fills the receipt from the block passed in, so the caller decides whether it matches the
    // batch: blocks[0] fits the batch set up above, blocks[1] does not.
    Uploaded ack(std::uint64_t ordinal, const RawBlock& b) const {
        return Uploaded{UploadReceipt{ordinal, b.sequence, b.raw_offset, b.receive_time,
                                      static_cast<std::uint32_t>(b.data.size()),
                                      std::string(64, 'f')}};
    }
};

TEST(PublicationCheckpoint, AnAcknowledgementIsAppliedOnlyAfterTheCatalogSavedIt) {
    CatalogedPublication c;
    // The catalog is still storing an earlier checkpoint.
    c.p.catalog->request_in_flight = true;
    inject_answer(c.publish, c.p.target, c.ack(1, c.journal.blocks[0]));
    run_publication(c.p, c.publish, c.clock);
    // The acknowledgement is held in waiting_answer, since a second catalog request may not be
    // submitted while one is in flight.
    EXPECT_TRUE(c.p.waiting_answer);
    EXPECT_EQ(c.p.acknowledged, (Position{}));
    EXPECT_FALSE(c.catalog.take());

    // Its Saved answer arrives: the acknowledgement is checkpointed, still not applied.
    CatalogEntry stored = *c.p.catalog->current;
    c.catalog.save(stored);
    // This single run both takes the Saved answer and submits the held acknowledgement as the next
    // update.
    run_publication(c.p, c.publish, c.clock);
    auto update = c.catalog.take();
    ASSERT_TRUE(update);
    EXPECT_EQ(update->kind, CatalogRequest::Kind::Update);
    // The request already carries the new position, one block and ten bytes, while the
    // publication's own position stays at zero until the answer comes.
    EXPECT_EQ(update->entry.acknowledged, (Position{1, 10}));
    ASSERT_TRUE(update->entry.receipt);
    EXPECT_EQ(update->entry.receipt->sequence, 1u);
    EXPECT_EQ(update->entry.revision, 3u);
    EXPECT_EQ(c.p.acknowledged, (Position{}));

    // Saved: now it is applied, and the cursor moves on.
    c.catalog.save(update->entry);
    run_publication(c.p, c.publish, c.clock);
    EXPECT_FALSE(c.p.waiting_answer);
    EXPECT_EQ(c.p.acknowledged, (Position{1, 10}));
    // Ordinal 1 is used up and the batch is dropped together with it, so the same block is not
    // left waiting to be sent again.
    EXPECT_EQ(c.p.next_ordinal, 2u);
    EXPECT_FALSE(c.p.current_batch);
}

TEST(PublicationCheckpoint, MismatchedOrForeignAnswersChangeNothing) {
    {
        CatalogedPublication c;  // the receipt names the wrong block
        // The ordinal is the expected 1, but the other fields describe the second block while the
        // batch holds the first. A matching ordinal alone is not enough.
        inject_answer(c.publish, c.p.target, c.ack(1, c.journal.blocks[1]));
        run_publication(c.p, c.publish, c.clock);
        EXPECT_FALSE(c.catalog.take());
        EXPECT_EQ(c.p.status_text, "Unexpected upload acknowledgment; local cursor did not advance.");
        EXPECT_EQ(c.p.acknowledged, (Position{}));
        EXPECT_EQ(c.p.next_ordinal, 1u);
    }
    {
        CatalogedPublication c;  // Finalized for another recording
        // Everything but the recording is copied from the real target, so the recording alone must
        // make the answer foreign.
        PublishTarget other = c.p.target;
        other.recording = std::string(32, 'e');
        Recording sealed;
        sealed.state = "sealed";
        inject_answer(c.publish, other, Finalized{sealed});
        run_publication(c.p, c.publish, c.clock);
        EXPECT_FALSE(c.catalog.take());
        EXPECT_FALSE(c.p.sealed);
        EXPECT_EQ(c.p.acknowledged, (Position{}));
    }
}

TEST(PublicationCancel, LateAnswersAreDroppedAndTheEntryEndsPaused) {
    CatalogedPublication c;
    inject_answer(c.publish, c.p.target, c.ack(1, c.journal.blocks[0]));
    // Read before the cancel, so that the test can check that the generation rises by exactly one.
    const std::uint64_t generation = c.publish.generation;
    cancel_publication_requests(c.p, c.publish);
    EXPECT_EQ(c.publish.generation, generation + 1);
    // Cancelling only signals the worker; it stays in place until a later run has taken its
    // answer.
    EXPECT_TRUE(is_cancelled(*c.publish.worker->cancel));

    // One run discards the late acknowledgement and submits the paused entry. Its position is
    // still zero, so the dropped block is not recorded as uploaded.
    run_publication(c.p, c.publish, c.clock);
    auto update = c.catalog.take();
    ASSERT_TRUE(update);
    EXPECT_EQ(update->entry.state, SavedUploadState::Paused);
    EXPECT_EQ(update->entry.acknowledged, (Position{}));
    EXPECT_FALSE(c.publish.worker);  // the late answer was taken and dropped
    EXPECT_EQ(c.p.acknowledged, (Position{}));

    c.catalog.save(update->entry);
    run_publication(c.p, c.publish, c.clock);
    // The pause counts only once the catalog has saved it, just as an acknowledgement does.
    EXPECT_TRUE(c.p.catalog->paused);
    EXPECT_FALSE(c.p.catalog->worker && c.p.catalog->worker->requests);  // released
    EXPECT_FALSE(c.catalog.take());

    // At the largest generation the session is forgotten instead.
    c.publish.session = PublishSession{};
    // One more step would wrap this unsigned counter to 0, so no new generation can be given out.
    c.publish.generation = std::numeric_limits<std::uint64_t>::max();
    cancel_publication_requests(c.p, c.publish);
    EXPECT_FALSE(c.publish.session);
    EXPECT_EQ(c.publish.last_error, kPublishGenerationsExhausted);
}

TEST(PublicationCatalog, AStoppedCatalogWorkerPausesThePublication) {
    CatalogedPublication c;
    // Both flags are set by hand to look like a request whose answer is still owed.
    c.p.catalog->request_in_flight = true;
    c.p.catalog->worker->outstanding = true;
    // Assigning an empty fake destroys the old receiver and sender, which leaves the client's two
    // channels without a partner.
    c.catalog = FakeCatalog{};  // the worker's ends vanish
    run_publication(c.p, c.publish, c.clock);
    EXPECT_EQ(c.p.status_text,
              "Publication catalog worker has stopped. No upload was admitted. Upload paused; "
              "reload its saved state before resuming.");
    // Here the pause takes effect without a Saved answer, because no worker is left to send one.
    EXPECT_TRUE(c.p.catalog->paused);
    EXPECT_FALSE(c.publish.worker);  // nothing is started after it
}

TEST(PublicationReaderStart, RefusesATargetThatDiffersFromItsJournal) {
    testing::TempFolder folder;
    // Three blocks of 10, 20 and 30 bytes, 60 bytes in all; the boundaries in the cases below are
    // counted against these sizes.
    const auto j = testing::write_journal(folder.path(), {10, 20, 30}, false);
    const auto status = status_of(j.snapshot);
    const char* differs = "Publication identity or selected boundary differs from its source.";
    struct Case {
        const char* name;
        // Edits the target, the boundary and the live flag, which start out as a valid publication
        // of the entire journal.
        std::function<void(PublishTarget&, SharingBoundary&, bool&)> change;
        const char* refusal;  // null: starts
    };
    // The target must start right after the boundary: first_sequence is its blocks plus one and
    // first_offset is its bytes. After two blocks, 10 + 20 = 30 bytes, that gives sequence 3 and
    // offset 30. In the last case 60 bytes are saved, but 4 blocks are more than the 3 in the
    // journal.
    const Case cases[] = {
        {"entire journal", [](auto&, auto&, bool&) {}, nullptr},
        {"from now", [](PublishTarget& t, SharingBoundary& b,
                        bool&) { b = {2, 30}; t.first_sequence = 3; t.first_offset = 30; },
         nullptr},
        {"other stream", [](PublishTarget& t, auto&, bool&) { t.stream = std::string(32, '9'); },
         differs},
        {"other epoch", [](PublishTarget& t, auto&, bool&) { ++t.epoch; }, differs},
        {"boundary off by one", [](PublishTarget& t, auto&, bool&) { t.first_sequence = 2; },
         differs},
        {"live share of the journal's own recording",
         [](PublishTarget& t, auto&, bool& live) { live = true; t.restricted = true; }, differs},
        {"live share not restricted",
         [](PublishTarget& t, auto&, bool& live) { live = true; t.recording = std::string(32, 'd'); },
         differs},
        {"live share", [](PublishTarget& t, auto&, bool& live) {
             // A live share needs both a recording other than the journal's own and the restricted
             // flag; the two refused cases before this one each set only one of them.
             live = true; t.recording = std::string(32, 'd'); t.restricted = true; },
         nullptr},
        {"boundary ahead of the journal",
         [](PublishTarget& t, SharingBoundary& b,
            bool&) { b = {4, 60}; t.first_sequence = 5; t.first_offset = 60; },
         "Sharing boundary is ahead of saved raw bytes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All three values are made anew for each case, so no change carries over to the next one.
        PublishTarget t = target_of(j.snapshot);
        SharingBoundary b;
        bool live = false;
        c.change(t, b, live);
        auto started = start_publication_reader(7, t, status, b, live);
        if (!c.refusal) {
            ASSERT_TRUE(started) << started.error();
            // What lies before the boundary counts as acknowledged from the start: {2, 30} for
            // "from now" and {0, 0} for the entire journal.
            EXPECT_EQ(started.value().acknowledged, (Position{b.blocks, b.bytes}));
            EXPECT_EQ(started.value().live, live);
            // The reader has its own thread, so it is told to stop before the join; otherwise the
            // join could wait for a thread that has no reason to end.
            stop_journal_upload_reader(started.value().reader);
            started.value().reader.thread.join();
        } else {
            ASSERT_FALSE(started);
            EXPECT_EQ(started.error(), c.refusal);
        }
    }
    // The target is the same one that starts in the first case, so the refusal comes from the
    // status, which has no journal identity yet.
    const auto empty = make_journal_status();
    EXPECT_EQ(start_publication_reader(7, target_of(j.snapshot), empty, {}, false).error(),
              "The raw capture identity is not ready.");
}

}  // namespace
}  // namespace morvel
