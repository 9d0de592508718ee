/*
 * Checks what a monitor tells the operator once its serial capture is over. All tests but the last
 * tie a scripted capture to a fresh monitor, in some cases send lines and pump part of them, leave
 * an outcome as a reader would, and call apply_capture_status, which turns that outcome into a
 * notice and into changes of the monitor's state. Records have to be pumped before the outcome is
 * applied, because the notice quotes the processed count and the backlog of that moment. The
 * journal status read through the scripted capture is the one that call writes to.
 */
#include "app/session/monitors/capture_end_notices.hpp"

#include <gtest/gtest.h>

#include "app/session/monitors/monitor_pump.hpp"
#include "app/session/scripted_capture.hpp"

namespace morvel {
namespace {

using testing::ScriptedCapture;

// The sequence of 1 fits a reader that numbered a single batch, batch 0; a test that needs another
// count overwrites the field before it leaves the outcome. The byte count has no tie to the lines
// a test sends, so the expected text can name a fixed 4096.
CaptureOutcome ended_with(CaptureStopReason reason, std::uint64_t received = 4096) {
    CaptureOutcome outcome;
    outcome.stop_reason = std::move(reason);
    outcome.received_bytes = received;
    outcome.next_batch_sequence = 1;
    return outcome;
}

TEST(CaptureEndNotices, EachEndReasonGivesItsTitleAndSentenceWithTheCounts) {
    struct Case {
        CaptureStopReason reason;
        const char* title;
        const char* text;
    };
    // Each text holds only the part that belongs to the reason; the counts are appended in the
    // comparison below. The details are passed without a full stop, so "Broken pipe" has to come
    // out as "Broken pipe." within its sentence.
    const Case cases[] = {
        {CaptureStopReason::of(CaptureStopCode::QueueFull), "Capture queue full",
         "Capture stopped because processing could not keep up. Received data is retained "
         "pending processing; additional device output may be missing."},
        {CaptureStopReason::of(CaptureStopCode::ReceiverClosed), "Capture receiver closed",
         "Capture stopped because its consumer closed."},
        {CaptureStopReason::read_failed("Input/output error", platform::PortErrorKind::Other),
         "Device read failed",
         "Capture stopped after a read failure: Input/output error. Received data is retained; "
         "continuity is unknown."},
        {CaptureStopReason::write_failed("Broken pipe", platform::PortErrorKind::Other, 12),
         "Command write failed",
         "Capture stopped after a command write failure: Broken pipe. Confirmed command prefix: "
         "12 bytes. Received data is retained."},
        {CaptureStopReason::of(CaptureStopCode::CommandTooLarge), "Command too large",
         "Capture stopped after an oversized command was rejected."},
        {CaptureStopReason::of(CaptureStopCode::BatchLimitReached), "Batch limit reached",
         "Capture stopped because batch identifiers were exhausted."},
        {CaptureStopReason::of(CaptureStopCode::WorkerStopped), "Capture worker stopped",
         "Capture worker ended unexpectedly. Queued records remain retained, but an unfinished "
         "read or frame may be missing; continuity is unknown."},
        {CaptureStopReason::storage_failed("No space left on device"), "Raw storage failed",
         "Raw capture storage failed: No space left on device. Capture stopped; the last "
         "received read remains in memory. Additional device output may be missing."},
    };
    for (const Case& c : cases) {
        // Every case needs its own monitor: the first notice on a monitor stays, so a shared one
        // would go on showing "Capture queue full" for the later reasons.
        MonitorSession monitor;
        ScriptedCapture capture(monitor);
        capture.send({"a", "b", "c"});
        platform::ManualClock clock;
        // Two of the three lines are processed; the batch stays in the backlog.
        pump_monitor_session(monitor, 2, clock);
        CaptureOutcome outcome = ended_with(c.reason);
        // One rejected batch gives this count a value of its own beside the 4096 bytes and the 2
        // processed records, so swapped numbers in the text would be noticed.
        outcome.rejected_batches = 1;
        capture.leave_outcome(std::move(outcome));
        apply_capture_status(monitor);

        const std::string name = c.title;
        ASSERT_TRUE(monitor.capture_notice) << name;
        EXPECT_EQ(monitor.capture_notice->title, c.title);
        // Taken from the capture rather than written out, so the test does not depend on how the
        // size of a batch is accounted. The check for more than zero proves that the
        // half-processed batch still counts; without it, two zeros could agree.
        const std::uint64_t backlog = capture.backlog().queued_bytes;
        EXPECT_GT(backlog, 0u);
        EXPECT_EQ(monitor.capture_notice->text,
                  std::string(c.text) + " 4096 bytes received. 2 records processed. " +
                      std::to_string(backlog) +
                      " accounted backlog bytes. 1 host batches rejected from the inbox and "
                      "retained separately.");
        EXPECT_TRUE(monitor.capture_notice->is_error) << name;
        EXPECT_TRUE(monitor.source_notes.capture_interrupted) << name;
        EXPECT_FALSE(monitor.connected) << name;
        EXPECT_FALSE(monitor.control_sender) << name;
        // Reasons that end the port's use forget it; failures of the port itself keep it for
        // a reconnect.
        const CaptureStopCode code = c.reason.code;
        const bool keeps_port = code == CaptureStopCode::ReadFailed ||
                                code == CaptureStopCode::WriteFailed ||
                                code == CaptureStopCode::CommandTooLarge;
        EXPECT_EQ(monitor.connected_port_name.has_value(), keeps_port) << name;
    }
}

TEST(CaptureEndNotices, StopsWithoutANotice) {
    // Both reasons still end the link: the sender and the connected flag go, while the port name
    // stays for a reconnect. What separates them is the interrupted mark.
    for (const CaptureStopCode code : {CaptureStopCode::StopRequested, CaptureStopCode::ControlClosed}) {
        MonitorSession monitor;
        ScriptedCapture capture(monitor);
        capture.leave_outcome(ended_with(CaptureStopReason::of(code)));
        apply_capture_status(monitor);
        EXPECT_FALSE(monitor.capture_notice);
        EXPECT_FALSE(monitor.control_sender);
        EXPECT_FALSE(monitor.connected);
        EXPECT_TRUE(monitor.connected_port_name);
        // Only the operator's own stop leaves the capture uninterrupted.
        EXPECT_EQ(monitor.source_notes.capture_interrupted, code == CaptureStopCode::ControlClosed);
    }
}

TEST(CaptureEndNotices, AnUnknownByteCountAndAFirstNoticeThatStays) {
    MonitorSession monitor;
    ScriptedCapture capture(monitor);
    CaptureOutcome outcome =
        ended_with(CaptureStopReason::read_failed("gone", platform::PortErrorKind::Other));
    // The outcome still carries 4096 from the helper, yet the text must not quote it once this
    // flag is false. The other counts are written as zeros and not left out.
    outcome.byte_count_known = false;
    capture.leave_outcome(std::move(outcome));
    apply_capture_status(monitor);
    ASSERT_TRUE(monitor.capture_notice);
    EXPECT_EQ(monitor.capture_notice->text,
              "Capture stopped after a read failure: gone. Received data is retained; continuity "
              "is unknown. Received byte count unavailable. 0 records processed. 0 accounted "
              "backlog bytes. 0 host batches rejected from the inbox and retained separately.");
    // A copy, because the comparison at the end has to be with the notice as it was before the
    // second outcome, not with whatever the monitor holds by then.
    const SessionNotice first = *monitor.capture_notice;
    // A second end status for the monitor does not replace the notice.
    monitor.capture_drain->outcome.reset();
    capture.leave_outcome(ended_with(CaptureStopReason::of(CaptureStopCode::QueueFull)));
    apply_capture_status(monitor);
    EXPECT_EQ(*monitor.capture_notice, first);
}

TEST(CaptureEndNotices, AReaderThatDiedBeforeFinishingItsJournalLeavesAJournalFailureOnce) {
    MonitorSession monitor;
    ScriptedCapture capture(monitor);
    // No one has finalized this journal, so applying a WorkerStopped outcome has to write the
    // failure into the journal status, besides the notice on the monitor.
    capture.leave_outcome(ended_with(CaptureStopReason::of(CaptureStopCode::WorkerStopped)));
    apply_capture_status(monitor);
    auto snapshot = snapshot_journal_status(*capture.journal());
    EXPECT_EQ(snapshot.failure_text,
              std::optional<std::string>("Capture worker ended before raw journal finalization. "
                                         "Preserve the journal and review its recoverable "
                                         "prefix."));
    // The operator acknowledges; later calls in later frames do not take that back.
    capture.journal()->with_lock([](JournalStatusFields& f) { f.acknowledged = true; });
    // The same ended capture is looked at again. If the call recorded the journal failure afresh
    // each time, the operator's acknowledgement would be lost.
    apply_capture_status(monitor);
    EXPECT_TRUE(snapshot_journal_status(*capture.journal()).acknowledged);

    // The counterpart: with the journal finalized before the worker ended, no journal failure is
    // added. The capture notice still appears, so the two are decided separately.
    MonitorSession finished;
    ScriptedCapture finished_capture(finished);
    finished_capture.journal()->with_lock([](JournalStatusFields& f) { f.finalized = true; });
    finished_capture.leave_outcome(
        ended_with(CaptureStopReason::of(CaptureStopCode::WorkerStopped)));
    apply_capture_status(finished);
    EXPECT_FALSE(snapshot_journal_status(*finished_capture.journal()).failure_text);
    EXPECT_TRUE(finished.capture_notice);
}

TEST(CaptureEndNotices, TheBatchHighWaterMark) {
    MonitorSession monitor;
    ScriptedCapture capture(monitor);
    capture.send({"a", "b"});  // batch 0
    platform::ManualClock clock;
    // Only one of the two lines is processed, which leaves batch 0 unfinished while the mark is
    // read.
    pump_monitor_session(monitor, 1, clock);
    // A batch is current: one past it.
    EXPECT_EQ(monitor.batch_high_water, 1u);
    // The reader's count wins when it is higher than what the monitor saw...
    CaptureOutcome outcome = ended_with(CaptureStopReason::of(CaptureStopCode::StopRequested));
    // The monitor has seen batch 0 only, so its own mark is 1; the larger of 1 and 9 is kept.
    outcome.next_batch_sequence = 9;
    capture.leave_outcome(std::move(outcome));
    apply_capture_status(monitor);
    EXPECT_EQ(monitor.batch_high_water, 9u);

    // ...and the highest batch received when that is higher.
    MonitorSession other;
    ScriptedCapture other_capture(other);
    // Two sends make batches 0 and 1, which puts the monitor's own mark at 2. The helper's outcome
    // says 1, and taking it would lower the mark and let a later capture reuse number 1.
    other_capture.send({"a"});
    other_capture.send({"b"});
    pump_monitor_session(other, 2, clock);
    other_capture.leave_outcome(ended_with(CaptureStopReason::of(CaptureStopCode::StopRequested)));
    apply_capture_status(other);
    EXPECT_EQ(other.batch_high_water, 2u);
}

TEST(CaptureEndNotices, NothingWithoutACaptureLink) {
    MonitorSession monitor;
    // Set by hand on a monitor that has no capture attached: if the call ran its end-of-capture
    // steps anyway, this flag would be cleared.
    monitor.connected = true;
    apply_capture_status(monitor);
    EXPECT_TRUE(monitor.connected);
}

}  // namespace
}  // namespace morvel
