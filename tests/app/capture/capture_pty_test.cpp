// The capture reader end to end over pseudo-terminals: the test plays the device on the
// master side, the reader owns a real port opened on the slave side.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <algorithm>
#include <chrono>
#include <thread>

#include "app/capture/capture_port_settings.hpp"
#include "app/capture/capture_reader.hpp"
#include "app/capture/capture_test_rig.hpp"
#include "platform/serial_port_pty.hpp"

namespace morvel {
namespace {

using namespace morvel::testing;
using namespace std::chrono_literals;

struct PtyCapture {
    PseudoTerminal pty;
    CaptureRig rig;
    std::optional<WorkerHandle<void>> reader;

    explicit PtyCapture(const std::string& name,
                        std::optional<std::chrono::nanoseconds> read_timeout = std::nullopt)
        : rig(name) {
        auto settings = capture_port_settings(platform::LineSettings{});
        if (read_timeout) {
            settings.read_timeout = *read_timeout;
        }
        auto port = platform::open_serial_port(pty.path(), settings);
        EXPECT_TRUE(port.ok()) << port.error().message;
        if (!port.ok()) {
            return;
        }
        rig.job.port = std::move(port).value();
        rig.job.clock = &platform::system_clock();
        auto handle = spawn_capture_reader(std::move(rig.job));
        EXPECT_TRUE(handle.ok());
        if (handle.ok()) {
            reader.emplace(std::move(handle).value());
        }
    }

    // The lines of the batches that arrive until `count` lines came (or ten seconds passed).
    std::vector<std::string> lines(std::size_t count) {
        std::vector<std::string> out;
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
            FramedBatch batch;
            if (rig.records.recv_for(100ms, batch) != RecvStatus::Received) {
                continue;
            }
            release_capture_backlog(*rig.backlog, batch);
            for (const auto& text : batch.text_lines) {
                out.push_back(text);
            }
        }
        return out;
    }

    // Waits until the journal was handed `count` bytes (or `limit` passed).
    bool received(std::uint64_t count, std::chrono::seconds limit = 10s) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (snapshot_journal_status(*rig.status).received_bytes < count) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::yield();
        }
        return true;
    }

    // Writes `bytes` on the device side as fast as the port takes them, until all are written
    // or the deadline passes; gives how many were written. The device side is non-blocking.
    std::size_t flood(const std::string& bytes, std::chrono::steady_clock::time_point deadline) {
        const int fd = pty.device_fd();
        std::size_t done = 0;
        while (done < bytes.size() && std::chrono::steady_clock::now() < deadline) {
            ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            pollfd entry{fd, POLLOUT, 0};
            ::poll(&entry, 1, 20);
        }
        return done;
    }

    CaptureOutcome finish() {
        if (reader) {
            reader->join();
        }
        auto outcome = rig.outcome_slot->take();
        EXPECT_TRUE(outcome);
        return outcome ? std::move(*outcome) : worker_stopped_outcome(0);
    }

    std::string journaled() const {
        std::string all;
        for (const auto& block : read_journal_frames(*rig.journal_path()).blocks) {
            all += block.data;
        }
        return all;
    }
};

TEST(CapturePty, DeviceOutputArrivesCommandsReachTheDeviceAndStopIsClean) {
    PtyCapture capture("pty-run");
    ASSERT_TRUE(capture.reader);
    ASSERT_TRUE(capture.pty.device_write("boot\r\nready\n"));
    EXPECT_EQ(capture.lines(2), (std::vector<std::string>{"boot", "ready"}));

    capture.rig.queue_command("status\r\n");
    EXPECT_EQ(capture.pty.device_read(8), "status\r\n");

    ASSERT_TRUE(capture.pty.device_write("ok\npartial"));
    EXPECT_EQ(capture.lines(1), (std::vector<std::string>{"ok"}));
    ASSERT_TRUE(capture.received(22));
    capture.rig.stop_flag->request_stop();
    auto outcome = capture.finish();

    EXPECT_EQ(outcome.stop_reason.code, CaptureStopCode::StopRequested);
    EXPECT_EQ(outcome.received_bytes, 22u);
    ASSERT_EQ(outcome.undelivered.size(), 1u);
    EXPECT_EQ(texts_of(outcome.undelivered[0]), (std::vector<std::string>{"partial"}));
    EXPECT_EQ(capture.journaled(), "boot\r\nready\nok\npartial");
    auto frames = read_journal_frames(*capture.rig.journal_path());
    EXPECT_TRUE(frames.well_formed);
    EXPECT_EQ(frames.final_status, 1);
    EXPECT_GT(frames.blocks.front().receive_time, 1'700'000'000'000'000u);
}

TEST(CapturePty, ADeviceHangUpIsEndOfStreamWithAnInterruptedMarker) {
    PtyCapture capture("pty-hangup");
    ASSERT_TRUE(capture.reader);
    ASSERT_TRUE(capture.pty.device_write("last words\n"));
    EXPECT_EQ(capture.lines(1), (std::vector<std::string>{"last words"}));
    capture.pty.close_device();
    auto outcome = capture.finish();

    EXPECT_EQ(outcome.stop_reason,
              CaptureStopReason::read_failed("transport returned end of stream",
                                             platform::PortErrorKind::UnexpectedEof));
    EXPECT_EQ(capture_stop_title(outcome.stop_reason), "Device read failed");
    EXPECT_EQ(read_journal_frames(*capture.rig.journal_path()).final_status, 0);
    EXPECT_EQ(capture.journaled(), "last words\n");
}

TEST(CapturePty, AnOversizedCommandIsRefusedUnwritten) {
    PtyCapture capture("pty-oversized");
    ASSERT_TRUE(capture.reader);
    capture.rig.queue_command(std::string(4097, 'x'));
    auto outcome = capture.finish();
    EXPECT_EQ(outcome.stop_reason.code, CaptureStopCode::CommandTooLarge);
    EXPECT_EQ(capture.pty.device_read(1, 0ms), "");
    EXPECT_EQ(read_journal_frames(*capture.rig.journal_path()).final_status, 0);
}

// A device that reads nothing for a while (on hardware a slow line, or flow control held back
// while the device is busy): the port's buffer fills and the commands wait, but the capture
// goes on reading the device's output into its one journal, and once the device reads again
// every command arrives whole and in order. A stop asked while a command waits ends the
// capture cleanly.
TEST(CapturePty, ADeviceThatReadsNothingForAWhileGetsEveryCommandLaterInOrder) {
    PtyCapture capture("pty-slow-device");
    ASSERT_TRUE(capture.reader);
    std::string sent;
    for (char c = 'A'; c < 'G'; ++c) {
        const std::string command = std::string(3990, c) + "\r\n";
        capture.rig.queue_command(command);
        sent += command;
    }
    // While the device does not read, each of its lines still reaches the monitor.
    std::string output;
    for (int i = 0; i < 20; ++i) {
        const std::string line = "busy " + std::to_string(i);
        output += line + "\n";
        ASSERT_TRUE(capture.pty.device_write(line + "\n"));
        ASSERT_EQ(capture.lines(1), std::vector<std::string>{line});
    }
    int pending = 0;
    ASSERT_EQ(::ioctl(capture.pty.device_fd(), FIONREAD, &pending), 0);
    ASSERT_LT(static_cast<std::size_t>(pending), sent.size()) << "the port took every command";

    EXPECT_EQ(capture.pty.device_read(sent.size()), sent);
    EXPECT_FALSE(capture.rig.outcome_slot->take().has_value()) << "the capture ended";

    // The port's buffer fills again; a stop while the command waits ends the capture.
    const std::string last = std::string(4000, 'Z') + "\r\n";
    for (int i = 0; i < 6; ++i) {
        capture.rig.queue_command(last);
    }
    ASSERT_TRUE(capture.pty.device_write("done\n"));
    ASSERT_EQ(capture.lines(1), std::vector<std::string>{"done"});
    capture.rig.stop_flag->request_stop();
    auto outcome = capture.finish();

    EXPECT_EQ(outcome.stop_reason.code, CaptureStopCode::StopRequested);
    EXPECT_EQ(capture.journaled(), output + "done\n");
    EXPECT_EQ(read_journal_frames(*capture.rig.journal_path()).final_status, 1);
    std::size_t journals = 0;
    for (const auto& entry : std::filesystem::directory_iterator(capture.rig.folder / "captures")) {
        journals += entry.path().extension() == ".mvlraw" ? 1 : 0;
    }
    EXPECT_EQ(journals, 1u);
}

// A device that streams its output while it holds a command back (it reads nothing: on
// hardware a busy device holding its flow control, or a slow line): the capture takes the
// output in as it comes, one read per arrival, not one per wait for room, and the commands
// still arrive whole and in order once the device reads again. The port's read time-out is
// long here, so that a reader that waits for room before it reads is caught by the test's
// deadline rather than by a rate: it would take in one read per time-out.
TEST(CapturePty, ADeviceThatHoldsACommandBackIsReadAsFastAsItWrites) {
    PtyCapture capture("pty-held-command", 30s);
    ASSERT_TRUE(capture.reader);
    int fd = capture.pty.device_fd();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

    // More command bytes than the port holds: the device reads none of them yet.
    std::string sent;
    for (char c = 'A'; c < 'A' + 16; ++c) {
        const std::string command = std::string(3000, c) + "\r\n";
        capture.rig.queue_command(command);
        sent += command;
    }
    // 2 MiB of output, written as fast as the port takes it.
    std::string line = "[INFO][app] streaming while the command waits\n";
    std::string output;
    while (output.size() < (2u << 20)) {
        output += line;
    }
    const std::size_t done = capture.flood(output, std::chrono::steady_clock::now() + 10s);
    ASSERT_EQ(done, output.size()) << "the capture stopped taking the device's output";
    ASSERT_TRUE(capture.received(output.size()));
    int pending = 0;
    ASSERT_EQ(::ioctl(fd, FIONREAD, &pending), 0);
    ASSERT_LT(static_cast<std::size_t>(pending), sent.size()) << "the port took every command";

    // The device reads again: every command, whole and in order.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    EXPECT_EQ(capture.pty.device_read(sent.size()), sent);
    EXPECT_FALSE(capture.rig.outcome_slot->take().has_value()) << "the capture ended";

    // A stop is noticed at the next pass; the device's next byte ends the pass's wait.
    capture.rig.stop_flag->request_stop();
    ASSERT_TRUE(capture.pty.device_write("x"));
    auto outcome = capture.finish();
    EXPECT_EQ(outcome.stop_reason.code, CaptureStopCode::StopRequested);
    EXPECT_EQ(capture.journaled().substr(0, output.size()), output);
}

// A monitor that never drains its queue: the reader holds what the queue has no room for up to
// the backlog's line limit, leaves out the rest, keeps reading, and every byte reaches the
// journal.
TEST(CapturePty, AnUndrainedRecordQueueLeavesLinesOutButKeepsCapturing) {
    PtyCapture capture("pty-flood");
    ASSERT_TRUE(capture.reader);
    int fd = capture.pty.device_fd();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string flood;
    for (int i = 0; i < 512; ++i) {
        flood += "line " + std::to_string(i) + "\n";
    }
    const std::size_t rounds = (1 << 20) / flood.size() + 1;  // over 128 reads of 4 KiB
    std::string written;
    auto deadline = std::chrono::steady_clock::now() + 30s;
    for (std::size_t round = 0; round < rounds && std::chrono::steady_clock::now() < deadline;) {
        const std::size_t done = capture.flood(flood, deadline);
        written.append(flood, 0, done);
        if (done == flood.size())
            ++round;
    }
    ASSERT_TRUE(capture.received(written.size()));
    EXPECT_FALSE(capture.rig.records.senders_gone());
    capture.rig.stop_flag->request_stop();
    auto outcome = capture.finish();

    EXPECT_EQ(outcome.stop_reason.code, CaptureStopCode::StopRequested);
    EXPECT_EQ(outcome.rejected_batches, 0u);
    EXPECT_EQ(capture.journaled(), written);
    // Every line is on the queue, held and set aside at the end, or counted as left out.
    std::uint64_t left_out = outcome.lines_omitted;
    std::uint64_t kept = 0;
    auto batches = capture.rig.drain();
    batches.insert(batches.end(), outcome.undelivered.begin(), outcome.undelivered.end());
    for (const FramedBatch& batch : batches) {
        kept += batch.line_count;
        left_out += batch.lines_omitted_before;
    }
    EXPECT_GT(left_out, 0u);
    EXPECT_LE(kept, CaptureLimits{}.max_queued_lines);
    EXPECT_EQ(kept + left_out,
              static_cast<std::uint64_t>(std::count(written.begin(), written.end(), '\n')));
}

}  // namespace
}  // namespace morvel
