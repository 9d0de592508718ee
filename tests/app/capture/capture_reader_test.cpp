// The capture reader driven by scripted ports, on the test's own thread: every path out of
// the loop, without timing.
#include "app/capture/capture_reader.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/capture/capture_test_rig.hpp"

namespace morvel {
namespace {

using namespace morvel::testing;
using namespace std::chrono_literals;

TEST(CaptureReader, JournalsFramesAndDeliversEachRead) {
    CaptureRig rig("deliver");
    rig.job.first_batch_sequence = 7;
    auto log = rig.script({
        ReadStep::timed_out(),
        ReadStep::data("one\r\ntwo\n"),
        ReadStep::interrupted(),
        ReadStep::data("a\nb"),
        ReadStep::data("c"),  // no line ends: nothing is sent, no sequence is used
        ReadStep::then([&] { rig.stop_flag->request_stop(); }),
    });
    auto outcome = rig.run();

    EXPECT_EQ(outcome.stop_reason.code, CaptureStopCode::StopRequested);
    EXPECT_TRUE(outcome.byte_count_known);
    EXPECT_EQ(outcome.received_bytes, 13u);
    EXPECT_EQ(outcome.rejected_batches, 0u);
    auto batches = rig.drain();
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(texts_of(batches[0]), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(batches[0].batch_sequence, 7u);
    EXPECT_EQ(texts_of(batches[1]), (std::vector<std::string>{"a"}));
    EXPECT_EQ(batches[1].batch_sequence, 8u);
    // The unfinished line is flushed into the outcome, never onto the queue.
    ASSERT_EQ(outcome.undelivered.size(), 1u);
    EXPECT_EQ(texts_of(outcome.undelivered[0]), (std::vector<std::string>{"bc"}));
    EXPECT_EQ(outcome.undelivered[0].batch_sequence, 9u);
    EXPECT_EQ(outcome.next_batch_sequence, 10u);
    EXPECT_EQ(
        rig.backlog->snapshot(),
        (CaptureBacklogCounts{2, batches[0].estimated_bytes + batches[1].estimated_bytes, 3}));
    EXPECT_TRUE(log->closed);
    EXPECT_TRUE(rig.records.senders_gone());

    auto path = rig.journal_path();
    ASSERT_TRUE(path);
    auto frames = read_journal_frames(*path);
    EXPECT_TRUE(frames.well_formed);
    ASSERT_EQ(frames.blocks.size(), 3u);
    EXPECT_EQ(frames.blocks[0].data, "one\r\ntwo\n");
    EXPECT_EQ(frames.blocks[1].data, "a\nb");
    EXPECT_EQ(frames.blocks[2].data, "c");
    EXPECT_EQ(frames.blocks[2].sequence, 3u);
    EXPECT_EQ(frames.blocks[2].offset, 12u);
    EXPECT_EQ(frames.blocks[0].receive_time, 1'700'000'000'000'000u);
    EXPECT_EQ(frames.checkpoints, 4);  // the first one, then one per block
    EXPECT_EQ(frames.final_status, 1);
    auto snapshot = snapshot_journal_status(*rig.status);
    EXPECT_TRUE(snapshot.finalized);
    EXPECT_EQ(snapshot.final_status, kJournalFinalClean);
    EXPECT_EQ(snapshot.committed_position, (Position{3, 13}));
    EXPECT_FALSE(snapshot.failure_text);
}

// A capture whose last line ended drains nothing at its end: no batch in the outcome and no
// batch sequence used for it.
TEST(CaptureReader, NoPendingLineMeansNothingIsDrainedAtTheEnd) {
    CaptureRig rig("no-drain");
    rig.job.first_batch_sequence = 4;
    rig.script({
        ReadStep::data("whole\n"),
        ReadStep::then([&] { rig.stop_flag->request_stop(); }),
    });
    auto outcome = rig.run();

    EXPECT_EQ(outcome.stop_reason.code, CaptureStopCode::StopRequested);
    auto batches = rig.drain();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(texts_of(batches[0]), (std::vector<std::string>{"whole"}));
    EXPECT_TRUE(outcome.undelivered.empty());
    EXPECT_EQ(outcome.next_batch_sequence, 5u);
}

TEST(CaptureReader, AFullReadIsOneBlockAndTheClockStampsIt) {
    CaptureRig rig("full-read");
    rig.clock.set_wall(platform::WallTime(-1s));  // before 1970: stamped 0
    const std::string chunk(4096, 'x');
    rig.script({ReadStep::data(chunk + "y"),
                ReadStep::then([&] { rig.clock.set_wall(platform::WallTime(1234567891ns)); }),
                ReadStep::data("z")});
    auto outcome = rig.run();
    EXPECT_EQ(outcome.stop_reason.code, CaptureStopCode::ReadFailed);
    auto frames = read_journal_frames(*rig.journal_path());
    ASSERT_EQ(frames.blocks.size(), 3u);
    EXPECT_EQ(frames.blocks[0].data, chunk);
    EXPECT_EQ(frames.blocks[0].receive_time, 0u);
    EXPECT_EQ(frames.blocks[1].data, "y");
    EXPECT_EQ(frames.blocks[2].receive_time, 1234567u);
    EXPECT_EQ(outcome.received_bytes, 4098u);
}

TEST(CaptureReader, ReadFailuresEndTheCaptureWithAnInterruptedMarker) {
    struct Case {
        const char* name;
        ReadStep last;
        std::string message;
        platform::PortErrorKind kind;
    };
    const Case cases[] = {
        {"end of stream", ReadStep::end(), "transport returned end of stream",
         PortErrorKind::UnexpectedEof},
        {"device error", ReadStep::fail(PortErrorKind::Other, "reading /dev/ttyUSB0 failed: boom"),
         "reading /dev/ttyUSB0 failed: boom", PortErrorKind::Other},
        {"not found", ReadStep::fail(PortErrorKind::NotFound, "gone"), "gone",
         PortErrorKind::NotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureRig rig("read-failure");
        auto log = rig.script(
            {ReadStep::data("x\n"), ReadStep::timed_out(), ReadStep::interrupted(), c.last});
        auto outcome = rig.run();
        EXPECT_EQ(outcome.stop_reason, CaptureStopReason::read_failed(c.message, c.kind));
        EXPECT_EQ(log->reads, 4);
        EXPECT_EQ(rig.drain().size(), 1u);
        EXPECT_EQ(read_journal_frames(*rig.journal_path()).final_status, 0);
        EXPECT_EQ(snapshot_journal_status(*rig.status).final_status, kJournalFinalInterrupted);
    }
}

// Each pass writes what the device takes of the command being sent, and reads; a command goes
// whole, over as many passes as the device needs, before the next one is taken.
TEST(CaptureReader, WritesWhatTheDeviceTakesOfOneCommandAtATime) {
    CaptureRig rig("commands");
    const std::string big(4096, 'C');  // the largest command is written
    rig.queue_command("AT\r\n");
    rig.queue_command(big);
    auto log = rig.script({ReadStep::timed_out(), ReadStep::timed_out(), ReadStep::timed_out(),
                           ReadStep::timed_out(), ReadStep::then([&] { rig.control.reset(); })},
                          {WriteStep::up_to(1), WriteStep::fail(PortErrorKind::Interrupted, "i"),
                           WriteStep::up_to(3), WriteStep::up_to(1000)});
    auto outcome = rig.run();
    EXPECT_EQ(outcome.stop_reason.code, CaptureStopCode::ControlClosed);
    EXPECT_EQ(log->written, "AT\r\n" + big);
    const std::vector<std::string> expected = {
        "write:A",
        "read",
        "read",  // an interrupted write is tried again in the next pass
        "write:T\r\n",
        "read",
        "write:" + std::string(1000, 'C'),
        "read",
        "write:" + std::string(3096, 'C'),
        "read"};
    EXPECT_EQ(log->events, expected);
    EXPECT_FALSE(outcome.cut_command_bytes);
    // A closed control queue is not a stop the operator asked for.
    EXPECT_EQ(read_journal_frames(*rig.journal_path()).final_status, 0);
}

TEST(CaptureReader, CommandFailuresStopTheCapture) {
    struct Case {
        const char* name;
        std::string command;
        std::deque<WriteStep> writes;
        CaptureStopReason reason;
        std::string written;
        std::string journaled;  // what the device sent meanwhile
    };
    const Case cases[] = {
        {"too large",
         std::string(4097, 'x'),
         {},
         CaptureStopReason::of(CaptureStopCode::CommandTooLarge),
         "",
         ""},
        {"failed after a part",
         "reboot\r\n",
         {WriteStep::up_to(2),
          WriteStep::fail(PortErrorKind::Other, "the device at x was disconnected")},
         CaptureStopReason::write_failed("the device at x was disconnected", PortErrorKind::Other,
                                         2),
         "re",
         "ok\nbye"},
        {"write zero",
         "reboot\r\n",
         {WriteStep::up_to(5), WriteStep::up_to(0)},
         CaptureStopReason::write_failed("write zero", PortErrorKind::WriteZero, 5),
         "reboo",
         "ok\nbye"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureRig rig("command-failure");
        rig.queue_command(c.command);
        auto log = rig.script({ReadStep::data("ok\n"), ReadStep::data("bye")}, c.writes);
        auto outcome = rig.run();
        EXPECT_EQ(outcome.stop_reason, c.reason);
        EXPECT_EQ(log->written, c.written);
        // What had arrived by the failure is journaled before the capture ends.
        std::string journaled;
        const auto frames = read_journal_frames(*rig.journal_path());
        for (const auto& block : frames.blocks) {
            journaled += block.data;
        }
        EXPECT_EQ(journaled, c.journaled);
        EXPECT_EQ(frames.final_status, 0);
    }
}

// A device that takes a command slowly is waited for, not failed: the rest of the command is
// written over the following passes while the device's output is still read and journaled,
// each command goes whole before the next is taken, and the capture goes on.
TEST(CaptureReader, ADeviceSlowToTakeACommandIsWaitedForWhileReadingGoesOn) {
    CaptureRig rig("slow-device");
    rig.queue_command("first\r\n");
    rig.queue_command("second\r\n");
    auto log = rig.script({ReadStep::data("busy\n"), ReadStep::timed_out(),
                           ReadStep::data("still busy\n"), ReadStep::timed_out(),
                           ReadStep::timed_out(), ReadStep::then([&] { rig.control.reset(); })},
                          {WriteStep::up_to(2), WriteStep::waited(), WriteStep::waited(),
                           WriteStep::up_to(3), WriteStep::up_to(100)});
    auto outcome = rig.run();

    EXPECT_EQ(outcome.stop_reason.code, CaptureStopCode::ControlClosed);
    EXPECT_EQ(log->written, "first\r\nsecond\r\n");
    const std::vector<std::string> expected = {"write:fi",
                                               "read",  // two bytes taken
                                               "wait",
                                               "read",  // then no room
                                               "wait",
                                               "read",
                                               "write:rst",
                                               "read",  // three more
                                               "write:\r\n",
                                               "read",  // the rest
                                               "write:second\r\n",
                                               "read"};  // the next command
    EXPECT_EQ(log->events, expected);
    std::vector<std::string> lines;
    for (const FramedBatch& batch : rig.drain()) {
        for (const auto& text : texts_of(batch)) {
            lines.push_back(text);
        }
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"busy", "still busy"}));
}

// A stop asked while the device holds a command back ends the capture at the next pass; the
// rest of the command and the queued ones are not written, and the outcome counts what the
// device took of the command it cut.
TEST(CaptureReader, AStopWhileTheDeviceHoldsACommandBackCountsWhatItTook) {
    struct Case {
        const char* name;
        std::deque<WriteStep> writes;
        std::optional<std::uint64_t> cut;
    };
    const Case cases[] = {
        {"part taken", {WriteStep::up_to(1), WriteStep::waited(), WriteStep::waited()}, 1},
        {"nothing taken", {WriteStep::waited(), WriteStep::waited(), WriteStep::waited()}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureRig rig("slow-device-stop");
        rig.queue_command("reset\r\n");
        rig.queue_command("never\r\n");
        auto log = rig.script({ReadStep::timed_out(), ReadStep::data("tick\n"),
                               ReadStep::then([&] { rig.stop_flag->request_stop(); })},
                              c.writes);
        auto outcome = rig.run();

        EXPECT_EQ(outcome.stop_reason.code, CaptureStopCode::StopRequested);
        EXPECT_EQ(log->written, c.cut ? "r" : "");
        EXPECT_EQ(log->reads, 3);
        EXPECT_EQ(outcome.cut_command_bytes, c.cut);
        EXPECT_EQ(read_journal_frames(*rig.journal_path()).final_status, 1);
    }
}

TEST(CaptureReader, AStopRequestWinsOverQueuedCommands) {
    CaptureRig rig("stop-first");
    auto log = rig.script({ReadStep::then([&] {
        rig.queue_command("one\n");
        rig.queue_command("two\n");
        rig.stop_flag->request_stop();
    })});
    auto outcome = rig.run();
    EXPECT_EQ(outcome.stop_reason.code, CaptureStopCode::StopRequested);
    EXPECT_EQ(log->written, "");
    EXPECT_EQ(read_journal_frames(*rig.journal_path()).final_status, 1);
}

// A monitor with as many batches waiting as it may have costs no lines: the lines of the
// following reads are joined into one held batch, queued as soon as there is room (at the
// next read or the next quiet one), and lines still come in the device's order.
TEST(CaptureReader, TooManyBatchesWaitingJoinTheFollowingReadsIntoOneBatch) {
    struct Case {
        const char* name;
        std::size_t queue_capacity;
        std::uint64_t max_batches;
    };
    const Case cases[] = {
        {"batch limit", 128, 2},
        {"full queue", 2, 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureRig rig("joined");
        auto [records_tx, records_rx] = make_channel<FramedBatch>(c.queue_capacity);
        rig.job.records = std::move(records_tx);
        rig.records = std::move(records_rx);
        rig.job.limits.max_queued_batches = c.max_batches;
        std::vector<FramedBatch> taken;
        const auto take_all = [&] {
            for (FramedBatch& batch : rig.drain()) {
                release_capture_backlog(*rig.backlog, batch);
                taken.push_back(std::move(batch));
            }
        };
        rig.script({ReadStep::data("1\n"), ReadStep::data("2\n"), ReadStep::data("3\n4\n"),
                    ReadStep::data("5\n"), ReadStep::data("6"), ReadStep::then(take_all),
                    ReadStep::data("\n7\n"), ReadStep::then(take_all), ReadStep::data("8\n"),
                    ReadStep::then([&] { rig.stop_flag->request_stop(); })});
        auto outcome = rig.run();

        EXPECT_EQ(outcome.stop_reason.code, CaptureStopCode::StopRequested);
        EXPECT_EQ(outcome.lines_omitted, 0u);
        EXPECT_TRUE(outcome.undelivered.empty());
        ASSERT_EQ(taken.size(), 4u);
        EXPECT_EQ(texts_of(taken[0]), (std::vector<std::string>{"1"}));
        EXPECT_EQ(texts_of(taken[1]), (std::vector<std::string>{"2"}));
        // Reads 3 and 4 waited as one batch, queued when the device fell quiet.
        EXPECT_EQ(texts_of(taken[2]), (std::vector<std::string>{"3", "4", "5"}));
        EXPECT_EQ(taken[2].line_count, 3u);
        EXPECT_EQ(taken[2].batch_sequence, 3u);
        // The estimate is what the two batches would have counted in the backlog.
        LineFramer framer;
        EXPECT_EQ(taken[2].estimated_bytes,
                  split_device_lines(framer, bytes_of("3\n4\n"), 0, false).estimated_bytes +
                      split_device_lines(framer, bytes_of("5\n"), 0, false).estimated_bytes);
        EXPECT_EQ(taken[2].lines_omitted_before, 0u);
        EXPECT_EQ(texts_of(taken[3]), (std::vector<std::string>{"6", "7"}));
        auto last = rig.drain();
        ASSERT_EQ(last.size(), 1u);
        EXPECT_EQ(texts_of(last[0]), (std::vector<std::string>{"8"}));
        EXPECT_EQ(outcome.next_batch_sequence, 6u);
    }
}

// A capture that ends while lines are held hands them over with its outcome, then a batch of
// no lines counting the lines left out after them (the line limit was reached), then the
// unfinished line.
TEST(CaptureReader, HeldLinesAreSetAsideWhenTheCaptureEnds) {
    CaptureRig rig("held-at-end");
    rig.job.limits.max_queued_batches = 1;
    rig.job.limits.max_queued_lines = 4;
    rig.script({ReadStep::data("a\n"), ReadStep::data("b\n"), ReadStep::data("c\n"),
                ReadStep::data("d\ne\nunfinished"),
                ReadStep::then([&] { rig.stop_flag->request_stop(); })});
    auto outcome = rig.run();
    EXPECT_EQ(outcome.stop_reason.code, CaptureStopCode::StopRequested);
    ASSERT_EQ(outcome.undelivered.size(), 3u);
    EXPECT_EQ(texts_of(outcome.undelivered[0]), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(outcome.undelivered[1].line_count, 0u);
    EXPECT_EQ(outcome.undelivered[1].lines_omitted_before, 2u);  // d and e
    EXPECT_EQ(texts_of(outcome.undelivered[2]), (std::vector<std::string>{"unfinished"}));
    EXPECT_EQ(outcome.lines_omitted, 0u);
    EXPECT_EQ(rig.drain().size(), 1u);
}

// A monitor that falls behind its backlog's line or byte limit misses lines, not the capture:
// the batch that does not fit is left out and counted, reading goes on, and as soon as the
// port is quiet and the queue has room a batch of no lines says how many lines were left out.
// The journal holds every read.
TEST(CaptureReader, AMonitorThatFallsBehindMissesLinesButNotTheCapture) {
    struct Case {
        const char* name;
        CaptureLimits limits;
        int reads;  // reads of "x\ny\n" before the first one left out
        std::size_t queued;
    };
    CaptureLimits lines;
    lines.max_queued_lines = 5;  // the third batch would make 6
    CaptureLimits bytes;
    bytes.max_queued_bytes = 300;  // a batch of two one-byte lines: 2 + 4 slots × 24 + 96
    const Case cases[] = {
        {"line limit", lines, 3, 2},
        {"byte limit", bytes, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureRig rig("falls-behind");
        rig.job.limits = c.limits;
        int wakes = 0;
        rig.job.wake_frame = [&] { ++wakes; };
        std::vector<FramedBatch> taken;
        std::deque<ReadStep> reads(static_cast<std::size_t>(c.reads), ReadStep::data("x\ny\n"));
        reads.push_back(ReadStep::data("x\ny\n"));  // left out as well
        reads.push_back(ReadStep::then([&] {
            taken = rig.drain();
            for (const FramedBatch& batch : taken)
                release_capture_backlog(*rig.backlog, batch);
        }));
        reads.push_back(ReadStep::data("after\n"));
        reads.push_back(ReadStep::then([&] { rig.stop_flag->request_stop(); }));
        rig.script(std::move(reads));
        auto outcome = rig.run();

        EXPECT_EQ(outcome.stop_reason.code, CaptureStopCode::StopRequested);
        EXPECT_EQ(outcome.rejected_batches, 0u);
        EXPECT_TRUE(outcome.undelivered.empty());
        EXPECT_EQ(taken.size(), c.queued);
        auto after = rig.drain();
        ASSERT_EQ(after.size(), 2u);
        EXPECT_EQ(after[0].line_count, 0u);
        EXPECT_EQ(after[0].lines_omitted_before, 2u * (c.reads - c.queued) + 2);
        EXPECT_EQ(texts_of(after[1]), (std::vector<std::string>{"after"}));
        EXPECT_EQ(after[1].lines_omitted_before, 0u);
        EXPECT_EQ(outcome.lines_omitted, 0u);
        EXPECT_EQ(wakes, static_cast<int>(c.queued) + 2);
        // Batch sequences are used up by left-out batches too.
        EXPECT_EQ(after[0].batch_sequence, static_cast<std::uint64_t>(c.reads + 1));
        EXPECT_EQ(after[1].batch_sequence, static_cast<std::uint64_t>(c.reads + 2));
        const auto frames = read_journal_frames(*rig.journal_path());
        EXPECT_EQ(frames.blocks.size(), static_cast<std::size_t>(c.reads + 2));
        EXPECT_EQ(frames.final_status, 1);
    }
}

// Lines left out after the last queued batch are counted in the outcome, before the batch of
// the unfinished line.
TEST(CaptureReader, LinesLeftOutAtTheEndAreCountedInTheOutcome) {
    CaptureRig rig("left-out-at-end");
    rig.job.limits.max_queued_lines = 1;
    ReadStep last = ReadStep::data("b\nc\nunfinished");
    last.action = [&] { rig.stop_flag->request_stop(); };
    rig.script({ReadStep::data("a\n"), std::move(last)});
    auto outcome = rig.run();
    EXPECT_EQ(outcome.stop_reason.code, CaptureStopCode::StopRequested);
    EXPECT_EQ(outcome.lines_omitted, 2u);
    ASSERT_EQ(outcome.undelivered.size(), 1u);
    EXPECT_EQ(texts_of(outcome.undelivered[0]), (std::vector<std::string>{"unfinished"}));
    auto queued = rig.drain();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].lines_omitted_before, 0u);
}

// Without a journal nothing may be left out: a monitor that falls behind its line limit ends
// the capture, with the held lines and the refused ones set aside in order.
TEST(CaptureReader, WithoutAJournalAFullQueueEndsTheCapture) {
    CaptureRig rig("queue-full");
    rig.job.journal.reset();
    rig.job.limits.max_queued_batches = 2;
    rig.job.limits.max_queued_lines = 4;
    auto log =
        rig.script({ReadStep::data("1\n"), ReadStep::data("2\n"), ReadStep::data("3\n"),
                    ReadStep::data("4\n"), ReadStep::data("5\n"), ReadStep::data("never read\n")});
    auto outcome = rig.run();
    EXPECT_EQ(outcome.stop_reason.code, CaptureStopCode::QueueFull);
    EXPECT_EQ(capture_stop_title(outcome.stop_reason), "Capture queue full");
    EXPECT_EQ(outcome.rejected_batches, 1u);
    EXPECT_EQ(log->reads, 5);
    ASSERT_EQ(outcome.undelivered.size(), 2u);
    EXPECT_EQ(texts_of(outcome.undelivered[0]), (std::vector<std::string>{"3", "4"}));
    EXPECT_EQ(texts_of(outcome.undelivered[1]), (std::vector<std::string>{"5"}));
    EXPECT_EQ(outcome.next_batch_sequence, 5u);
    EXPECT_EQ(rig.drain().size(), 2u);
}

TEST(CaptureReader, ReleasedBacklogLetsTheCaptureGoOn) {
    CaptureRig rig("released");
    rig.job.limits.max_queued_batches = 1;
    std::vector<FramedBatch> seen;
    auto take_one = [&] {
        FramedBatch batch;
        ASSERT_EQ(rig.records.try_recv(batch), RecvStatus::Received);
        release_capture_backlog(*rig.backlog, batch);
        seen.push_back(std::move(batch));
    };
    rig.script({ReadStep::data("1\n"), ReadStep::then(take_one), ReadStep::data("2\n"),
                ReadStep::then(take_one), ReadStep::data("3\n"), ReadStep::end()});
    auto outcome = rig.run();
    EXPECT_EQ(outcome.stop_reason.code, CaptureStopCode::ReadFailed);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(rig.drain().size(), 1u);
    EXPECT_EQ(rig.backlog->snapshot().queued_batches, 1u);
}

TEST(CaptureReader, AClosedReceiverKeepsTheBatch) {
    CaptureRig rig("receiver-closed");
    rig.script({ReadStep::then([&] { rig.records.reset(); }), ReadStep::data("lost?\n")});
    auto outcome = rig.run();
    EXPECT_EQ(outcome.stop_reason.code, CaptureStopCode::ReceiverClosed);
    EXPECT_EQ(outcome.rejected_batches, 0u);
    ASSERT_EQ(outcome.undelivered.size(), 1u);
    EXPECT_EQ(texts_of(outcome.undelivered[0]), (std::vector<std::string>{"lost?"}));
}

TEST(CaptureReader, BatchIdentifiersRunOut) {
    {
        CaptureRig rig("batch-limit-now");
        rig.job.first_batch_sequence = kCaptureBatchSequenceLimit;
        auto log = rig.script({ReadStep::data("x\n")});
        auto outcome = rig.run();
        EXPECT_EQ(outcome.stop_reason.code, CaptureStopCode::BatchLimitReached);
        EXPECT_EQ(log->reads, 0);
    }
    {
        CaptureRig rig("batch-limit-later");
        rig.job.first_batch_sequence = kCaptureBatchSequenceLimit - 1;
        auto log = rig.script({ReadStep::data("x\ny"), ReadStep::data("z\n")});
        auto outcome = rig.run();
        EXPECT_EQ(outcome.stop_reason.code, CaptureStopCode::BatchLimitReached);
        EXPECT_EQ(log->reads, 1);
        ASSERT_EQ(outcome.undelivered.size(), 1u);
        EXPECT_EQ(outcome.undelivered[0].batch_sequence, kCaptureBatchSequenceLimit);
        EXPECT_EQ(outcome.next_batch_sequence, kCaptureBatchSequenceLimit + 1);
    }
}

TEST(CaptureReader, AJournalThatCannotBeCreatedReadsNothing) {
    CaptureRig rig("no-journal");
    std::filesystem::create_directories(rig.folder);
    std::ofstream(rig.folder / "captures") << "a file where the folder should be";
    auto log = rig.script({ReadStep::data("x\n")});
    auto outcome = rig.run();
    EXPECT_EQ(outcome.stop_reason.code, CaptureStopCode::StorageFailed);
    EXPECT_EQ(outcome.stop_reason.message.rfind("Raw journal I/O failed: ", 0), 0u)
        << outcome.stop_reason.message;
    EXPECT_EQ(log->reads, 0);
    EXPECT_EQ(outcome.received_bytes, 0u);
    EXPECT_EQ(snapshot_journal_status(*rig.status).failure_text, outcome.stop_reason.message);
    EXPECT_FALSE(outcome.journal_created);
}

TEST(CaptureReader, AFailedAppendKeepsTheReadAndStops) {
    CaptureRig rig("append-failure");
    rig.job.journal->quota = 127;  // room for the first checkpoint and a final marker only
    auto log = rig.script({ReadStep::data("first\nsecond"), ReadStep::data("never read\n")});
    auto outcome = rig.run();
    const std::string quota_text =
        "Raw journal reached its 127-byte disk quota; received bytes may remain unsaved.";
    EXPECT_EQ(outcome.stop_reason, CaptureStopReason::storage_failed(quota_text));
    EXPECT_EQ(log->reads, 1);
    EXPECT_EQ(outcome.received_bytes, 12u);
    ASSERT_EQ(outcome.undelivered.size(), 2u);  // the framed read, then the flushed remainder
    EXPECT_EQ(texts_of(outcome.undelivered[0]), (std::vector<std::string>{"first"}));
    EXPECT_EQ(texts_of(outcome.undelivered[1]), (std::vector<std::string>{"second"}));
    EXPECT_TRUE(rig.drain().empty());
    auto snapshot = snapshot_journal_status(*rig.status);
    EXPECT_EQ(snapshot.pending_raw_bytes, 12u);
    EXPECT_FALSE(snapshot.finalized);
    auto frames = read_journal_frames(*rig.journal_path());
    EXPECT_TRUE(frames.blocks.empty());
    EXPECT_FALSE(frames.final_status);  // the failure prevents the final marker
}

TEST(CaptureReader, AFailedFinalMarkerReplacesTheReason) {
    CaptureRig rig("finish-failure");
    int flushes = 0;
    rig.job.journal_system.files.flush =
        [&flushes](platform::File& file) -> Result<void, platform::SystemError> {
        // Creation and the one block flush; the final marker's flush fails.
        if (++flushes <= 2) {
            return file.sync_data();
        }
        return err(platform::system_error_from_code(EIO));
    };
    rig.script({ReadStep::data("x\n"), ReadStep::then([&] { rig.stop_flag->request_stop(); })});
    auto outcome = rig.run();
    EXPECT_EQ(outcome.stop_reason.code, CaptureStopCode::StorageFailed);
    EXPECT_EQ(snapshot_journal_status(*rig.status).failure_text, outcome.stop_reason.message);
}

TEST(CaptureReader, ASharingRequestIsPinnedAtTheCommittedPosition) {
    CaptureRig rig("sharing");
    rig.script({ReadStep::data("a\n"), ReadStep::then([&] {
                    auto id = next_sharing_request_id(*rig.status);
                    ASSERT_TRUE(id.ok()) << id.error();
                }),
                ReadStep::data("b\n"), ReadStep::end()});
    auto outcome = rig.run();
    auto snapshot = snapshot_journal_status(*rig.status);
    ASSERT_TRUE(snapshot.sharing_request);
    EXPECT_EQ(snapshot.sharing_request->final_position, (Position{1, 2}));
    EXPECT_EQ(snapshot.committed_position, (Position{2, 4}));
}

TEST(CaptureReader, WithoutAJournalTheReaderStillDelivers) {
    CaptureRig rig("journal-less");
    rig.job.journal.reset();
    rig.job.hex_enabled = true;
    rig.script({ReadStep::data("hi\n")});
    auto outcome = rig.run();
    EXPECT_EQ(outcome.stop_reason.code, CaptureStopCode::ReadFailed);
    auto batches = rig.drain();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].hex_lines.size(), 1u);
    EXPECT_FALSE(rig.journal_path());
}

TEST(CaptureReader, RunsOnItsNamedWorker) {
    CaptureRig rig("worker");
    rig.script({ReadStep::then([] {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        EXPECT_STREQ(name, "morvel-capture");
    })});
    auto handle = spawn_capture_reader(std::move(rig.job));
    ASSERT_TRUE(handle.ok());
    EXPECT_TRUE(handle->join().has_value());
    FramedBatch batch;
    EXPECT_EQ(rig.records.recv(batch), RecvStatus::Disconnected);
    auto outcome = rig.outcome_slot->take();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->stop_reason.code, CaptureStopCode::ReadFailed);
}

TEST(CaptureReader, AReaderThatDiesLeavesItsUnfinalizedJournalAsAFailure) {
    CaptureRig rig("dies");
    rig.script({ReadStep::data("one\n"), ReadStep::then([&] {
                    // The failure is on record before the record queue closes.
                    EXPECT_FALSE(snapshot_journal_status(*rig.status).failure_text);
                    throw std::runtime_error("reader failed");
                })});
    auto handle = spawn_capture_reader(std::move(rig.job));
    ASSERT_TRUE(handle.ok());
    FramedBatch batch;
    ASSERT_EQ(rig.records.recv(batch), RecvStatus::Received);
    ASSERT_EQ(rig.records.recv(batch), RecvStatus::Disconnected);
    EXPECT_EQ(snapshot_journal_status(*rig.status).failure_text,
              "Capture worker ended before raw journal finalization. Preserve the journal and "
              "review its recoverable prefix.");
    EXPECT_FALSE(handle->join().has_value());  // the thread's edge saw the failure
    EXPECT_FALSE(rig.outcome_slot->take());
    auto snapshot = snapshot_journal_status(*rig.status);
    EXPECT_FALSE(snapshot.finalized);
    EXPECT_EQ(snapshot.committed_position, (Position{1, 4}));
    auto frames = read_journal_frames(*rig.journal_path());
    ASSERT_EQ(frames.blocks.size(), 1u);
    EXPECT_FALSE(frames.final_status);
}

}  // namespace
}  // namespace morvel
