// Capture intake while a command waits: a device that streams its output into a pseudo-terminal
// at a fixed line rate and reads nothing of what the capture sends it (a busy device holding its
// flow control, or a slow line), so that a queued command waits in the capture for room.
//
// Cases, at 20,000 and 60,000 lines a second (the lines of 20 to 200 bytes that the other
// capture benchmarks write), each for kSeconds:
//   idle      no command is sent: the rate a capture takes in by itself;
//   waiting   the device's input is filled first and commands stay queued for the whole run;
// each through the capture reader as it is (`now`: one wait per pass, for input or for room)
// and through the passes the reader made before (`before`: a write that waits up to the read
// time-out for room, then a read), which a port wrapper plays over the same reader.
//
// Counters: journal_Bps, the bytes a second that reached the journal; device_Bps, what the
// device managed to write (a capture that falls behind fills the terminal and holds the device
// back); unsent_bytes, the device's output still in the terminal when the run ended.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include <sys/ioctl.h>

#include "app/capture/capture_limits.hpp"
#include "app/capture/capture_port_settings.hpp"
#include "app/capture/capture_reader.hpp"
#include "bench_folders.hpp"
#include "bench_pty.hpp"
#include "domain/journal/journal_status.hpp"
#include "line_rate_device.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using morvel::bench::Pty;

constexpr auto kSeconds = 4s;

// The passes of the reader before it waited once per pass: the command's write waits up to
// the port's time-out for room, again and again while the device takes part of it, and only
// then does the pass read, waiting up to the time-out for input.
class WriteThenReadPort final : public morvel::platform::SerialPort {
  public:
    explicit WriteThenReadPort(std::unique_ptr<morvel::platform::SerialPort> port)
        : port_(std::move(port)) {}

    morvel::Result<std::size_t, morvel::platform::PortError> read(
        std::span<std::uint8_t> buffer) override {
        return port_->read(buffer);
    }
    morvel::Result<std::size_t, morvel::platform::PortError> write(
        std::span<const std::uint8_t> bytes) override {
        return port_->write(bytes);
    }
    morvel::platform::PortExchange exchange(std::span<std::uint8_t> buffer,
                                            std::span<const std::uint8_t> outgoing) override {
        morvel::platform::PortExchange io;
        while (io.written < outgoing.size()) {
            auto written = port_->write(outgoing.subspan(io.written));
            if (!written) {
                if (written.error().kind == morvel::platform::PortErrorKind::Interrupted)
                    continue;
                if (written.error().kind != morvel::platform::PortErrorKind::TimedOut)
                    io.write_error = written.error();
                break;
            }
            io.written += *written;
        }
        io.read = port_->read(buffer);
        return io;
    }
    morvel::Result<void, morvel::platform::PortError> flush() override { return port_->flush(); }

  private:
    std::unique_ptr<morvel::platform::SerialPort> port_;
};

struct Case {
    std::string key;
    std::uint64_t lines_per_second = 0;
    bool command_waits = false;
    bool before = false;
};

void run_case(benchmark::State& state, Case c) {
    for (auto _ : state) {
        Pty pty;
        const auto folder = morvel::bench::scratch("command-wait");
        auto opened = morvel::platform::open_serial_port(
            pty.path, morvel::capture_port_settings(morvel::platform::LineSettings{}));
        if (!opened) {
            state.SkipWithError(opened.error().message.c_str());
            return;
        }
        std::unique_ptr<morvel::platform::SerialPort> port = std::move(opened).value();
        if (c.before)
            port = std::make_unique<WriteThenReadPort>(std::move(port));

        auto [control_tx, control_rx] =
            morvel::make_channel<morvel::CaptureControl>(morvel::kCaptureControlQueueCapacity);
        auto [records_tx, records_rx] =
            morvel::make_channel<morvel::FramedBatch>(morvel::kCaptureRecordQueueCapacity);
        auto status = morvel::make_journal_status();
        auto backlog = std::make_shared<morvel::CaptureBacklog>();
        auto stop = std::make_shared<morvel::CaptureStopFlag>();
        auto slot = std::make_shared<morvel::CaptureOutcomeSlot>();
        morvel::CaptureJob job;
        job.control = std::move(control_rx);
        job.records = std::move(records_tx);
        job.journal = morvel::CaptureJournalSettings{folder / "captures"};
        job.journal_status = status;
        job.port = std::move(port);
        job.stop_flag = stop;
        job.backlog = backlog;
        job.outcome_slot = slot;

        // Commands enough to fill the device's input and keep the queue full for the run.
        if (c.command_waits) {
            for (std::size_t i = 0; i < morvel::kCaptureControlQueueCapacity; ++i) {
                control_tx.try_send(morvel::CaptureControl{std::vector<std::uint8_t>(4000, 'C')});
            }
        }
        auto reader = morvel::spawn_capture_reader(std::move(job));
        if (!reader) {
            state.SkipWithError(reader.error().c_str());
            return;
        }
        // The monitor: takes every batch as it comes.
        std::atomic<bool> draining{true};
        std::thread monitor([&] {
            morvel::FramedBatch batch;
            while (draining) {
                if (records_rx.recv_for(20ms, batch) == morvel::RecvStatus::Received)
                    morvel::release_capture_backlog(*backlog, batch);
            }
        });

        morvel::bench::LineRateDevice device;
        std::thread writer([&] { device.run(pty.master, c.lines_per_second, 0); });
        const auto started = Clock::now();
        const std::uint64_t journal_before =
            morvel::snapshot_journal_status(*status).received_bytes;
        std::this_thread::sleep_for(kSeconds);
        const std::uint64_t journal_after = morvel::snapshot_journal_status(*status).received_bytes;
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        device.stop = true;
        writer.join();
        int unsent = 0;
        ::ioctl(pty.slave, FIONREAD, &unsent);

        stop->request_stop();
        control_tx.reset();
        reader->join();
        draining = false;
        monitor.join();

        std::uint64_t device_bytes = 0;
        const auto& lines = morvel::bench::rate_device_lines();
        for (std::uint64_t i = 0; i < device.lines_written; ++i)
            device_bytes += lines[i % lines.size()].size();
        state.counters["journal_Bps"] =
            static_cast<double>(journal_after - journal_before) / seconds;
        state.counters["device_Bps"] = static_cast<double>(device_bytes) / seconds;
        state.counters["unsent_bytes"] = static_cast<double>(unsent);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Case> cases;
    for (std::uint64_t rate : {20'000u, 60'000u}) {
        for (bool before : {false, true}) {
            for (bool waits : {false, true}) {
                cases.push_back({"rate:" + std::to_string(rate) + "/" +
                                     (before ? "before" : "now") + "/" +
                                     (waits ? "waiting" : "idle"),
                                 rate, waits, before});
            }
        }
    }
    return morvel::bench::run_line_rate_cases<Case>(argc, argv, "BM_CommandWait/",
                                                    std::span<const Case>(cases), run_case);
}
