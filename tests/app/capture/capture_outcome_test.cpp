/*
 * Checks the notice shown when a capture ends and the state the reader shares with its consumer.
 * The notice text is normally a sentence chosen by the stop reason, followed by totals taken from
 * the outcome and from the record and backlog counts the caller passes in. Stops through the stop
 * flag or a closed control queue give no notice, except when a requested stop cut a command. The
 * last test covers the backlog counts and the slot that hands over the outcome.
 */
#include "app/capture/capture_outcome.hpp"

#include <gtest/gtest.h>

#include "app/capture/capture_shared.hpp"

namespace morvel {
namespace {

using platform::PortErrorKind;

TEST(CaptureOutcome, EndNoticesOfEveryReason) {
    // Shared ending of every notice in the table, with a leading space to part it from the
    // reason's sentence. 1234 comes from the outcome, 56 and 789 are the arguments of the call
    // below, and the 0 is rejected_batches left at its default.
    const std::string tail =
        " 1234 bytes received. 56 records processed. 789 accounted backlog bytes. 0 host "
        "batches rejected from the inbox and retained separately.";
    struct Case {
        CaptureStopReason reason;
        const char* title;  // nullptr: no notice
        std::string text;
    };
    const Case cases[] = {
        {CaptureStopReason::of(CaptureStopCode::StopRequested), nullptr, ""},
        {CaptureStopReason::of(CaptureStopCode::ControlClosed), nullptr, ""},
        {CaptureStopReason::of(CaptureStopCode::ReceiverClosed), "Capture receiver closed",
         "Capture stopped because its consumer closed."},
        {CaptureStopReason::read_failed("transport returned end of stream",
                                        PortErrorKind::UnexpectedEof),
         "Device read failed",
         "Capture stopped after a read failure: transport returned end of stream. Received data "
         "is retained; continuity is unknown."},
        {CaptureStopReason::write_failed("the device at /dev/ttyUSB0 was disconnected",
                                         PortErrorKind::UnexpectedEof, 3),
         "Command write failed",
         "Capture stopped after a command write failure: the device at /dev/ttyUSB0 was "
         "disconnected. Confirmed command prefix: 3 bytes. Received data is retained."},
        {CaptureStopReason::of(CaptureStopCode::CommandTooLarge), "Command too large",
         "Capture stopped after an oversized command was rejected."},
        {CaptureStopReason::of(CaptureStopCode::BatchLimitReached), "Batch limit reached",
         "Capture stopped because batch identifiers were exhausted."},
        {CaptureStopReason::of(CaptureStopCode::WorkerStopped), "Capture worker stopped",
         "Capture worker ended unexpectedly. Queued records remain retained, but an unfinished "
         "read or frame may be missing; continuity is unknown."},
        {CaptureStopReason::storage_failed("Raw journal I/O failed: no space left on device"),
         "Raw storage failed",
         "Raw capture storage failed: Raw journal I/O failed: no space left on device. Capture "
         "stopped; the last received read remains in memory. Additional device output may be "
         "missing."},
        // A message that is a sentence already is not given a second full stop.
        {CaptureStopReason::storage_failed(
             "Raw journal is closed or faulted; preserve it and start a new epoch."),
         "Raw storage failed",
         "Raw capture storage failed: Raw journal is closed or faulted; preserve it and start a "
         "new epoch. Capture stopped; the last received read remains in memory. Additional "
         "device output may be missing."},
    };
    for (const auto& c : cases) {
        // The trace shows only the numeric code, so the two storage failures in the table print
        // the same number.
        SCOPED_TRACE(static_cast<int>(c.reason.code));
        CaptureOutcome outcome;
        outcome.received_bytes = 1234;
        outcome.stop_reason = c.reason;
        auto notice = capture_end_notice(outcome, 56, 789);
        // Leaving the pass here keeps the null title and the empty notice away from the
        // comparisons below.
        if (c.title == nullptr) {
            EXPECT_FALSE(notice);
            continue;
        }
        // Must be an ASSERT because the next lines dereference the notice; a failure also skips
        // the remaining cases.
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->title, c.title);
        EXPECT_EQ(notice->text, c.text + tail);
    }
}

// A stop the operator asked for says nothing, unless it cut a command short: the device then
// holds the start of a command that the command bar no longer shows.
TEST(CaptureOutcome, AStopThatCutACommandShortSaysHowMuchTheDeviceTook) {
    CaptureOutcome outcome;
    outcome.stop_reason = CaptureStopReason::of(CaptureStopCode::StopRequested);
    outcome.cut_command_bytes = 3584;
    auto notice = capture_end_notice(outcome, 10, 0);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "Command cut short");
    // The whole text is compared, so this notice carries no totals, although 10 records were
    // passed in.
    EXPECT_EQ(notice->text,
              "Capture stopped as requested while a command was being written. Confirmed command "
              "prefix: 3584 bytes. Received data is retained.");

    // Other ends keep their own notice (a write failure counts the prefix already), and a
    // closed control queue still says nothing.
    outcome.stop_reason = CaptureStopReason::of(CaptureStopCode::ControlClosed);
    // cut_command_bytes is still 3584 here, so the count alone does not bring up a notice; the
    // stop reason has to be StopRequested.
    EXPECT_FALSE(capture_end_notice(outcome, 10, 0));
    outcome.stop_reason = CaptureStopReason::read_failed("x", PortErrorKind::Other);
    ASSERT_TRUE(capture_end_notice(outcome, 10, 0));
    EXPECT_EQ(capture_end_notice(outcome, 10, 0)->title, "Device read failed");
}

TEST(CaptureOutcome, QueueFullAndTheWorkerStoppedSubstitute) {
    CaptureOutcome full;
    full.received_bytes = 10;
    full.stop_reason = CaptureStopReason::of(CaptureStopCode::QueueFull);
    full.rejected_batches = 1;
    auto notice = capture_end_notice(full, 0, 4194304);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "Capture queue full");
    // Counts are put in without a singular form, hence "1 host batches".
    EXPECT_EQ(notice->text,
              "Capture stopped because processing could not keep up. Received data is retained "
              "pending processing; additional device output may be missing. 10 bytes received. "
              "0 records processed. 4194304 accounted backlog bytes. 1 host batches rejected "
              "from the inbox and retained separately.");

    // Stands in for the outcome when the worker left none. The argument becomes the next batch
    // sequence, so numbering can go on from 42.
    auto stopped = worker_stopped_outcome(42);
    EXPECT_FALSE(stopped.byte_count_known);
    EXPECT_EQ(stopped.next_batch_sequence, 42u);
    EXPECT_TRUE(stopped.undelivered.empty());
    auto stopped_notice = capture_end_notice(stopped, 3, 0);
    ASSERT_TRUE(stopped_notice);
    // The searched text spans the end of the reason and the start of the totals, which pins their
    // order and shows that an unknown byte count is replaced by words, not printed as 0.
    EXPECT_NE(stopped_notice->text.find(" continuity is unknown. Received byte count "
                                        "unavailable. 3 records processed."),
              std::string::npos);
}

TEST(CaptureShared, BacklogReleaseStopsAtZeroAndTheSlotEmptiesWhenTaken) {
    CaptureBacklog backlog;
    // One batch, 100 bytes and 2 lines. The batch released below claims 150 bytes and 5 lines, so
    // plain subtraction would go below zero; each count is expected to stop at 0.
    backlog.with_lock([](CaptureBacklogCounts& counts) { counts = {1, 100, 2}; });
    FramedBatch big;
    big.estimated_bytes = 150;
    big.line_count = 5;
    release_capture_backlog(backlog, big);
    EXPECT_EQ(backlog.snapshot(), (CaptureBacklogCounts{0, 0, 0}));

    CaptureOutcomeSlot slot;
    EXPECT_FALSE(slot.take());
    slot.store(worker_stopped_outcome(1));
    CaptureOutcome second;
    second.next_batch_sequence = 2;
    slot.store(std::move(second));  // replaces the first
    auto taken = slot.take();
    ASSERT_TRUE(taken);
    // Sequence 2 is the second outcome's; the slot keeps one value, not a queue.
    EXPECT_EQ(taken->next_batch_sequence, 2u);
    EXPECT_FALSE(slot.take());
}

}  // namespace
}  // namespace morvel
