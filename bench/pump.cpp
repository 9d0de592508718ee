// The monitor pump at line rate: a monitor whose history is at its 100,000-row limit, with an
// intact live journal, takes full device reads (4096 bytes of 80-byte log lines, 51 lines per
// batch) from its record queue, so the oldest journal-backed records are evicted as new ones
// come in (an eighth of the history per eviction).
//
// Each iteration is one frame: the queue is topped up outside the timing, then one pump with
// the whole frame budget (256 lines) is timed. Reported: the frame's cost, the records admitted
// per second of pump time, and the costliest frame (the one that evicts a slice).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/capture/capture_handle.hpp"
#include "app/session/monitors/monitor_pump.hpp"
#include "app/session/monitors/monitor_session.hpp"
#include "framing/framed_batch.hpp"
#include "framing/line_framer.hpp"
#include "platform/clock.hpp"
#include "support/channel.hpp"

namespace {

using namespace morvel;

constexpr std::size_t kPushBytes = 4096;
constexpr std::uint64_t kRowLimit = 100'000;

// The bytes of one full device read: 4096 bytes of 80-byte log lines, numbered from `first`.
std::vector<std::uint8_t> device_read(std::size_t& line) {
    static constexpr const char* kLevels[] = {"INFO", "I", "DEBUG", "WARN", "ERROR"};
    std::vector<std::uint8_t> bytes;
    char text[96];
    while (bytes.size() < kPushBytes) {
        int length = std::snprintf(text, sizeof text, "[12:00:%02zu.%03zu][%s][sensor] sample %zu",
                                   line / 1000 % 60, line % 1000, kLevels[line % 5], line);
        while (length < 79)
            text[length++] = '.';
        text[79] = '\n';
        bytes.insert(bytes.end(), text, text + 80);
        ++line;
    }
    bytes.resize(kPushBytes);
    return bytes;
}

// A monitor with a capture link fed by hand, its journal intact, as a capture start leaves it.
class FedMonitor {
  public:
    FedMonitor() {
        auto [sender, receiver] = make_channel<FramedBatch>(128);
        sender_.emplace(std::move(sender));
        auto [control_tx, control_rx] = make_channel<CaptureControl>(16);
        control_rx_.emplace(std::move(control_rx));
        backlog_ = std::make_shared<CaptureBacklog>();
        journal_ = make_journal_status();
        journal_->with_lock([](JournalStatusFields& f) {
            f.identity = JournalIdentity{};
            f.committed_position = Position{3, 300};
            f.proof = JournalProof{};
            f.proof->position = f.committed_position;
        });
        monitor.capture_drain.emplace(CaptureHandle{std::move(receiver), backlog_,
                                                    std::make_shared<CaptureOutcomeSlot>(),
                                                    std::nullopt, journal_, {}, 0});
        monitor.control_sender.emplace(std::move(control_tx));
        monitor.stop_state = std::make_shared<CaptureStopFlag>();
        monitor.journal_status = journal_;
        monitor.window_journal = journal_;
        monitor.journal_first_id = 0;
        monitor.journal_record_count = 0;
        monitor.connected = true;
        monitor.preview_row_limit = kRowLimit;
    }

    // Queues framed device reads until at least `lines` lines wait.
    void top_up(std::uint64_t lines) {
        while (queued_ < lines) {
            std::vector<std::uint8_t> bytes = device_read(next_line_);
            FramedBatch batch = split_device_lines(framer_, bytes, ++sequence_, false);
            backlog_->with_lock([&](CaptureBacklogCounts& counts) {
                counts.queued_batches += 1;
                counts.queued_bytes += batch.estimated_bytes;
                counts.queued_lines += batch.line_count;
            });
            queued_ += batch.line_count;
            if (sender_->try_send(batch) != SendStatus::Sent)
                std::abort();
        }
    }
    void taken(std::uint64_t lines) { queued_ -= lines; }

    MonitorSession monitor;

  private:
    std::optional<Sender<FramedBatch>> sender_;
    std::optional<Receiver<CaptureControl>> control_rx_;
    std::shared_ptr<CaptureBacklog> backlog_;
    SharedJournalStatus journal_;
    LineFramer framer_;
    std::uint64_t sequence_ = 0;
    std::uint64_t queued_ = 0;
    std::size_t next_line_ = 0;
};

void BM_PumpFrameAtRowLimit(benchmark::State& state) {
    const platform::Clock& clock = platform::system_clock();
    FedMonitor fed;
    // Fill the history to its limit first.
    while (fed.monitor.retained_count < kRowLimit) {
        fed.top_up(kPumpFrameBudget);
        fed.taken(pump_monitor_session(fed.monitor, kPumpFrameBudget, clock));
    }
    std::uint64_t records = 0;
    double worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fed.top_up(kPumpFrameBudget);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const std::uint64_t taken = pump_monitor_session(fed.monitor, kPumpFrameBudget, clock);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, seconds);
        fed.taken(taken);
        records += taken;
        if (taken != kPumpFrameBudget || fed.monitor.capture_stopped) {
            state.SkipWithError("the pump took less than its budget");
            break;
        }
    }
    state.counters["records_per_s"] =
        benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
    state.counters["worst_frame_ms"] = worst * 1e3;
    state.counters["retained"] = static_cast<double>(fed.monitor.retained.size());
    state.counters["evicted"] = static_cast<double>(fed.monitor.rows_outside_memory);
}
// Enough frames that every run evicts several slices (one per 12,500 / 256 ≈ 49 frames).
BENCHMARK(BM_PumpFrameAtRowLimit)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
