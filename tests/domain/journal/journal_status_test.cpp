/*
 * Drives the shared journal status through its free functions and compares what they return with
 * what a snapshot shows afterwards. The tests set fields directly inside `with_lock`, so a
 * finalized journal or pending bytes need no real file. Two gates read the same fields:
 * acknowledging a storage failure, which waits for pending bytes and a running save, and handing
 * out sharing request numbers, which needs an identity and is refused after a failure. Recording a
 * failure clears an earlier acknowledgement, so the order of calls within a test matters.
 */
#include "domain/journal/journal_status.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace morvel {
namespace {

// Returned both when the status has no identity yet and after a failure was recorded, so a test
// that expects it has to set up the one cause it means.
const char* const kUnhealthy =
    "The capture must have healthy original-byte storage before sharing.";

// Puts one non-zero byte in each half of the identity. Without an identity
// `next_sharing_request_id` answers `kUnhealthy`.
void give_identity(JournalStatus& status) {
    status.with_lock([](JournalStatusFields& f) {
        f.identity = JournalIdentity{};
        f.identity->recording[0] = 1;
        f.identity->stream[0] = 2;
    });
}

TEST(JournalStatus, SnapshotCopiesAndCountsPendingBytes) {
    auto status = make_journal_status();
    status->with_lock([](JournalStatusFields& f) {
        f.failure_text = "broken";
        f.pending_raw_bytes = {1, 2, 3};
        f.received_bytes = 10;
        f.committed_position = {2, 7};
    });
    JournalSnapshot s = snapshot_journal_status(*status);
    // Changes the live status after the snapshot was taken; if the two shared the text, the next
    // check would read "later".
    record_journal_failure(*status, "later");
    EXPECT_EQ(s.failure_text, "broken");  // the snapshot shares nothing
    // The live field holds the bytes themselves, the snapshot their number: {1, 2, 3} becomes 3.
    EXPECT_EQ(s.pending_raw_bytes, 3u);
    EXPECT_EQ(s.received_bytes, 10u);
    EXPECT_EQ(s.committed_position, (Position{2, 7}));
    EXPECT_EQ(s.final_status, kJournalFinalNone);
    EXPECT_FALSE(s.save_running);
}

TEST(JournalStatus, AcknowledgementObstacles) {
    auto status = make_journal_status();
    EXPECT_EQ(check_storage_failure_acknowledgement(*status), std::nullopt);

    record_journal_failure(*status, "Raw journal I/O failed: No space left on device");
    EXPECT_EQ(check_storage_failure_acknowledgement(*status),
              "Raw journal I/O failed: No space left on device");

    status->with_lock([](JournalStatusFields& f) { f.acknowledged = true; });
    EXPECT_EQ(check_storage_failure_acknowledgement(*status), std::nullopt);

    // A running save comes first, acknowledged or not.
    std::promise<void> release;
    auto gate = release.get_future().share();
    // The worker blocks on the gate until `release` is set, which keeps the status in the
    // save-running state for as long as the checks need it.
    auto worker = spawn_worker("morvel-raw-fragment-save", [gate] { gate.wait(); });
    ASSERT_TRUE(worker.ok());
    status->with_lock([&](JournalStatusFields& f) { f.fragment_save_worker = std::move(*worker); });
    EXPECT_TRUE(snapshot_journal_status(*status).save_running);
    EXPECT_EQ(check_storage_failure_acknowledgement(*status),
              "Pending raw bytes are still being saved. Keep open until the write finishes.");

    release.set_value();
    // Setting the promise lets the worker go on but does not wait for it to end, so the test polls
    // until the snapshot stops reporting a running save. Checking at once could still meet the
    // save message.
    while (snapshot_journal_status(*status).save_running) {
        std::this_thread::yield();
    }
    EXPECT_EQ(check_storage_failure_acknowledgement(*status), std::nullopt);

    // A new failure clears the acknowledgement again.
    record_journal_failure(*status, "again");
    EXPECT_EQ(check_storage_failure_acknowledgement(*status), "again");
}

TEST(JournalStatus, SharingRequests) {
    auto status = make_journal_status();
    EXPECT_EQ(next_sharing_request_id(*status).error(), kUnhealthy);

    give_identity(*status);
    // The refusal above used up no number: the first request granted is 1, the next 2.
    EXPECT_EQ(next_sharing_request_id(*status).value(), 1u);
    EXPECT_EQ(next_sharing_request_id(*status).value(), 2u);
    EXPECT_EQ(snapshot_journal_status(*status).sharing_request, (SharingRequest{2, std::nullopt}));

    status->with_lock([](JournalStatusFields& f) {
        f.finalized = true;
        f.committed_position = {4, 40};
        // Starts the counter at 2^64 - 2, so one more request gets 2^64 - 1 and the one after it
        // is refused instead of wrapping to 0. Since the journal is now finalized, the granted
        // request carries the committed position {4, 40} at once.
        f.sharing_request_counter = ~std::uint64_t{0} - 1;
    });
    EXPECT_EQ(next_sharing_request_id(*status).value(), ~std::uint64_t{0});
    EXPECT_EQ(snapshot_journal_status(*status).sharing_request,
              (SharingRequest{~std::uint64_t{0}, Position{4, 40}}));
    EXPECT_EQ(next_sharing_request_id(*status).error(), "Sharing request identifiers exhausted.");

    record_journal_failure(*status, "x");
    // The counter is still exhausted here, so getting `kUnhealthy` shows that the failure is
    // checked first.
    EXPECT_EQ(next_sharing_request_id(*status).error(), kUnhealthy);
}

TEST(JournalStatus, OperatorAcknowledgement) {
    constexpr auto kNoFailure = StorageAcknowledgementError::NoFailure;
    constexpr auto kPending = StorageAcknowledgementError::BytesPending;
    EXPECT_EQ(storage_acknowledgement_error_text(kNoFailure),
              "There is no raw storage failure to acknowledge.");
    EXPECT_EQ(storage_acknowledgement_error_text(kPending),
              "Save the pending raw bytes before acknowledging this storage failure.");

    auto status = make_journal_status();
    EXPECT_EQ(acknowledge_storage_failure(*status).error(), kNoFailure);
    EXPECT_FALSE(snapshot_journal_status(*status).acknowledged);

    // A failure that kept a chunk in memory: refused until the bytes are saved.
    record_journal_failure(*status, "Raw journal I/O failed: No space left on device");
    status->with_lock([](JournalStatusFields& f) { f.pending_raw_bytes = {7, 8}; });
    EXPECT_EQ(acknowledge_storage_failure(*status).error(), kPending);
    EXPECT_TRUE(check_storage_failure_acknowledgement(*status));

    // A save still running refuses too, even once the bytes were handed to it.
    std::promise<void> release;
    auto gate = release.get_future().share();
    auto worker = spawn_worker("morvel-raw-fragment-save", [gate] { gate.wait(); });
    ASSERT_TRUE(worker.ok());
    // Empties the buffer and installs the worker under one lock, so no reader can see a moment
    // with neither pending bytes nor a save. The refusal that follows can then come from the
    // running save alone.
    status->with_lock([&](JournalStatusFields& f) {
        f.pending_raw_bytes.clear();
        f.fragment_save_worker = std::move(*worker);
    });
    EXPECT_EQ(acknowledge_storage_failure(*status).error(), kPending);
    release.set_value();
    while (snapshot_journal_status(*status).save_running) {
        std::this_thread::yield();
    }

    // Nothing left in memory: acknowledged, the text stays, and a capture is no longer blocked.
    ASSERT_TRUE(acknowledge_storage_failure(*status).ok());
    JournalSnapshot s = snapshot_journal_status(*status);
    EXPECT_TRUE(s.acknowledged);
    EXPECT_EQ(s.failure_text, "Raw journal I/O failed: No space left on device");
    EXPECT_EQ(check_storage_failure_acknowledgement(*status), std::nullopt);
    // Acknowledging again changes nothing; a later failure needs its own acknowledgement.
    EXPECT_TRUE(acknowledge_storage_failure(*status).ok());
    record_journal_failure(*status, "again");
    EXPECT_EQ(check_storage_failure_acknowledgement(*status), "again");
}

TEST(JournalStatus, CaptureEndWithoutFinalizationIsAFailureUnlessFinalized) {
    const std::string kUnfinalized =
        "Capture worker ended before raw journal finalization. Preserve the journal and review "
        "its recoverable prefix.";
    auto open = make_journal_status();
    give_identity(*open);
    // Set by hand with no failure behind it, to show that recording the unfinished end clears the
    // flag: the check below returns the text instead of nothing.
    open->with_lock([](JournalStatusFields& f) { f.acknowledged = true; });
    record_unfinalized_capture_end(*open);
    EXPECT_EQ(snapshot_journal_status(*open).failure_text, kUnfinalized);
    EXPECT_EQ(check_storage_failure_acknowledgement(*open), kUnfinalized);
    EXPECT_EQ(next_sharing_request_id(*open).error(), kUnhealthy);
    // Nothing was left in memory, so the operator may acknowledge it at once.
    EXPECT_TRUE(acknowledge_storage_failure(*open).ok());

    auto finalized = make_journal_status();
    // This status has no identity either; the finalized fields alone keep the capture's end from
    // being recorded as a failure.
    finalized->with_lock([](JournalStatusFields& f) {
        f.finalized = true;
        f.final_status = kJournalFinalClean;
    });
    record_unfinalized_capture_end(*finalized);
    EXPECT_FALSE(snapshot_journal_status(*finalized).failure_text);
}

}  // namespace
}  // namespace morvel
