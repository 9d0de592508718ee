// A publication of a capture journal through the application's frame loop against the test
// service, on real clocks, with the window's frame pacing modelled headless: a frame starts
// when the repaint that the last frame asked for falls due (at most one pacing period after
// it started: 50 ms for 20 Hz, the frame's own repaint interval, or 16.7 ms for 60 Hz, a
// display refresh while the operator moves the mouse; never for 0 Hz, a window at rest),
// sooner when a worker wakes the loop (set_worker_end_wake, as the window installs it), never
// sooner than 8 ms after the previous frame. Of the frame, its collaboration step runs
// (pump_collaboration_client, which drives the publication); the monitor pump and the drawing
// are left out, as nothing is captured through a port here and the publication does not wait
// for them.
//
// BM_PublicationThroughput/<block bytes>/<Hz>/<wake>: a journal of kBlocks blocks, shared
// with the entire retained journal and ended right after the start, published until every
// block is acknowledged (and then sealed). <wake>: 0 frames come only at the pacing; 1 a
// worker's wake starts the next frame (once the 8 ms are over); 2 as the window runs: besides,
// a wake within the 8 ms runs the publication's steps at once (the runner's between-frames
// work, advance_publication_between_frames). Counters:
//   blocks_per_s          acknowledged blocks per second from the start to the last one;
//   frames_per_block      frames run per acknowledged block;
//   send_ms, catalog_ms, read_ms, frame_ms  where a block's time goes, per block: the
//                         publish request's round trip (until its thread ended), the catalog's
//                         checkpoint (until the frame that takes its answer: the catalog worker
//                         puts the answer in a channel, which wakes the loop when <wake> is 1
//                         or 2), the journal read (likewise), and the rest (the frame wait with
//                         every answer in and the frames' own work);
//   seal_ms               from the last acknowledgement to the sealed recording;
//   protocol_blocks_per_s the same blocks sent one PUT each, back to back, through
//                         run_publish_request into a recording of their own, in the same run,
//                         with protocol_rtt_ms its median round trip and x_protocol_rate the
//                         publication's rate over it.
//
// BM_PublicationFollowsDevice/<lines per s>/<Hz>: a device writes one 64-byte line (one
// journal block) at a fixed rate for kDeviceFor into a journal that the publication follows
// (wake on, as in the window). Counters: device_blocks_per_s and acknowledged_blocks_per_s
// while it writes, behind_blocks when it stops, catch_up_ms from the capture's end to the last
// acknowledgement, seal_ms from there to the sealed recording, and kept_up (1 when the
// publication was at most one second of device lines behind when the device stopped).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/collaboration/publishing/publication_controller.hpp"
#include "app/collaboration/publishing/publish_request.hpp"
#include "app/shell/collaboration/collaboration_publication.hpp"
#include "app/shell/collaboration/collaboration_pump.hpp"
#include "app/shell/collaboration/publication_steps.hpp"
#include "bench_folders.hpp"
#include "bench_process.hpp"
#include "bench_publish.hpp"
#include "bench_sharing.hpp"
#include "collaboration/service_fixture.hpp"
#include "collaboration/signed_in_app.hpp"
#include "domain/journal/journal_writer.hpp"
#include "platform/folders.hpp"
#include "support/hex.hpp"
#include "support/worker.hpp"

namespace morvel {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kBlocks = 160;
constexpr auto kShortestFrame = 8ms;
constexpr auto kSlice = 250us;
constexpr auto kDeviceFor = 8s;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The loop's wake: what a worker's end posts to the window's event queue.
std::mutex g_wake_mutex;
std::condition_variable g_wake;
bool g_woken = false;

void wake_frames() {
    {
        std::lock_guard lock(g_wake_mutex);
        g_woken = true;
    }
    g_wake.notify_all();
}

// What the publication waits on between two frames.
enum Waiting { Send, Catalog, Read, Other, kWaitingKinds };

Waiting waiting_on(const AppState& app) {
    const auto& worker = app.publish_request.worker;
    if (worker && !worker->thread.is_finished())
        return Send;
    if (!app.publication)
        return Other;
    const PublicationControllerState& p = *app.publication;
    if (p.catalog && p.catalog->request_in_flight)
        return Catalog;
    if (p.reader.busy)
        return Read;
    return Other;
}

// The window's frame loop without a window: frames of the application at the pacing above,
// with the time between them charged to what the publication waits on.
class HeadlessFrames {
  public:
    // `wake` as the benchmark's argument: 0, 1 or 2.
    HeadlessFrames(AppState& app, Clock::duration period, std::int64_t wake)
        : app_(app), period_(period), between_(wake == 2) {
        set_worker_end_wake(wake != 0 ? &wake_frames : nullptr);
    }
    ~HeadlessFrames() { set_worker_end_wake(nullptr); }
    HeadlessFrames(const HeadlessFrames&) = delete;
    HeadlessFrames& operator=(const HeadlessFrames&) = delete;

    // Runs frames until `done` holds after one, for at most `limit`.
    template <typename Done>
    bool until(Done done, Clock::duration limit) {
        const auto give_up = Clock::now() + limit;
        while (Clock::now() < give_up) {
            frame();
            if (done())
                return true;
            wait();
        }
        return false;
    }

    std::uint64_t frames = 0;
    Clock::duration spent[kWaitingKinds] = {};

  private:
    void frame() {
        take_frame_wake();
        {
            std::lock_guard lock(g_wake_mutex);
            g_woken = false;
        }
        started_ = Clock::now();
        pump_collaboration_client(app_);
        ++frames;
        spent[Other] += Clock::now() - started_;
    }

    // Until the next frame may start, in slices, charging each to what is awaited.
    void wait() {
        const auto due = started_ + period_;
        const auto earliest = started_ + kShortestFrame;
        Waiting what = waiting_on(app_);
        auto now = Clock::now();
        bool evented = false;  // a wake came within the shortest interval
        for (;;) {
            if (now >= due || (evented && now >= earliest))
                break;
            const auto slice_end =
                std::min(due, now + std::chrono::duration_cast<Clock::duration>(kSlice));
            if (now < earliest && between_) {
                // The runner's wait for the shortest interval: each wake runs the
                // publication's steps at once.
                std::unique_lock lock(g_wake_mutex);
                if (g_wake.wait_until(lock, std::min(slice_end, earliest),
                                      [] { return g_woken; })) {
                    g_woken = false;
                    lock.unlock();
                    take_frame_wake();
                    advance_publication_between_frames(app_);
                    evented = true;
                    what = waiting_on(app_);
                }
            } else if (now < earliest) {
                std::this_thread::sleep_until(std::min(slice_end, earliest));
            } else {
                std::unique_lock lock(g_wake_mutex);
                if (g_woken)
                    break;
                g_wake.wait_until(lock, slice_end, [] { return g_woken; });
            }
            const auto after = Clock::now();
            spent[what] += after - now;
            now = after;
            // The round trip ends with the request's thread; what follows is frame wait.
            if (what == Send && waiting_on(app_) != Send)
                what = Other;
        }
    }

    AppState& app_;
    Clock::duration period_;
    bool between_;
    Clock::time_point started_;
};

// 0 Hz: a window at rest, whose next frame comes only with a wake (or after a second, so that
// a missing wake shows as a slow figure rather than a stuck run).
Clock::duration period_of(std::int64_t hz) {
    if (hz == 0)
        return std::chrono::seconds(1);
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / static_cast<double>(hz)));
}

std::vector<std::uint8_t> block_bytes(std::size_t i, std::size_t size) {
    std::vector<std::uint8_t> data(size);
    for (std::size_t k = 0; k < size; ++k)
        data[k] = static_cast<std::uint8_t>(k + 1 == size ? '\n' : 'a' + (i * 7 + k) % 26);
    return data;
}

// A signed-in application with one monitor whose capture journal the test writes.
struct PublishingRig {
    explicit PublishingRig(bench::SharingService& sharing)
        : s(sharing.service, {{sharing.project, sharing.organization, "Bench", true}}),
          status(make_journal_status()) {
        auto created = create_raw_journal(platform::captures_folder_of(s.local_data),
                                          kJournalMaxQuota, status);
        if (!created)
            fail("the journal could not be created");
        writer.emplace(std::move(created).value());
        MonitorSession& monitor = s.app.monitor_set.monitors.emplace_back();
        monitor.id = 1;
        monitor.connected = true;
        monitor.journal_status = status;
    }

    void append(std::size_t size) {
        const auto bytes = block_bytes(written, size);
        if (!append_raw_block(*writer, bytes, 1'700'000'000'000'000 + written * 1000))
            fail("a block could not be appended");
        ++written;
    }

    // The share dialog's "Entire retained raw journal" into the sharer's project.
    void start(const bench::SharingService& sharing) {
        const JournalIdentity identity = *snapshot_journal_status(*status).identity;
        const ShareRequest request{encode_hex_lower(identity.recording),
                                   encode_hex_lower(identity.stream),
                                   1,
                                   identity.epoch,
                                   sharing.project,
                                   sharing.organization,
                                   "Rig",
                                   false,
                                   false};
        if (auto started = start_sharing_from_monitor(s.app, request, 0, 0, false); !started)
            fail("the publication did not start: " + started.error());
    }

    std::uint64_t acknowledged() const {
        return s.app.publication ? s.app.publication->acknowledged.blocks : 0;
    }
    // Runs frames until the recording is sealed, its last checkpoint stored and every thread
    // of the publication joined.
    void frames_until_sealed(HeadlessFrames& frames) const {
        if (!frames.until([&] {
                check();
                const auto& p = s.app.publication;
                return p->sealed && p->catalog && p->catalog->paused &&
                       !has_pending_background_work(s.app);
            }, 60s))
            fail("the publication did not seal");
    }
    void check() const {
        if (!s.app.publication)
            fail("the publication is gone");
        if (s.app.publication->status_text)
            fail("the publication stopped: " + *s.app.publication->status_text);
    }

    testing::SignedInApp s;
    SharedJournalStatus status;
    std::optional<RawJournalWriter> writer;
    std::size_t written = 0;
};

void BM_PublicationThroughput(benchmark::State& state) {
    static bench::SharingService sharing;
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::int64_t hz = state.range(1);
    const std::int64_t wake = state.range(2);
    double rate = 0, per_block[kWaitingKinds] = {}, frames_per_block = 0, seal_ms = 0;
    for (auto _ : state) {
        PublishingRig rig(sharing);
        for (std::size_t i = 0; i < kBlocks; ++i)
            rig.append(size);
        rig.start(sharing);
        if (!finish_raw_journal(*rig.writer, true))
            fail("the journal could not be finished");
        HeadlessFrames frames(rig.s.app, period_of(hz), wake);
        const auto started = Clock::now();
        if (!frames.until([&] {
                rig.check();
                return rig.acknowledged() == kBlocks;
            }, 120s))
            fail("the blocks were not acknowledged in time");
        const auto acknowledged = Clock::now();
        const std::uint64_t frames_then = frames.frames;
        Clock::duration spent[kWaitingKinds];
        std::copy(std::begin(frames.spent), std::end(frames.spent), spent);
        rig.frames_until_sealed(frames);
        seal_ms = ms(Clock::now() - acknowledged);
        rate = static_cast<double>(kBlocks) /
               std::chrono::duration<double>(acknowledged - started).count();
        frames_per_block = static_cast<double>(frames_then) / kBlocks;
        for (int k = 0; k < kWaitingKinds; ++k)
            per_block[k] = ms(spent[k]) / kBlocks;
    }

    // The protocol alone: the same blocks, one PUT each, back to back.
    auto folder = bench::scratch("publication-run-protocol");
    auto journal = testing::write_journal(folder, std::vector<std::size_t>(kBlocks, size));
    const auto sent = bench::send_blocks_in_runs(testing::service_call(sharing.service, 0),
                                                 sharing.project, sharing.organization, journal,
                                                 1, "Protocol alone");
    std::filesystem::remove_all(folder);
    if (!sent)
        fail("the protocol alone was refused");
    state.counters["blocks_per_s"] = rate;
    state.counters["frames_per_block"] = frames_per_block;
    state.counters["send_ms"] = per_block[Send];
    state.counters["catalog_ms"] = per_block[Catalog];
    state.counters["read_ms"] = per_block[Read];
    state.counters["frame_ms"] = per_block[Other];
    state.counters["seal_ms"] = seal_ms;
    state.counters["protocol_blocks_per_s"] = sent->blocks_per_s;
    state.counters["protocol_rtt_ms"] = sent->median_run_ms;
    state.counters["x_protocol_rate"] = sent->blocks_per_s > 0 ? rate / sent->blocks_per_s : 0;
}
void throughput_cases(benchmark::internal::Benchmark* b) {
    for (std::int64_t bytes : {4096, 64}) {
        // A window at rest has frames only with wakes.
        b->Args({bytes, 0, 1});
        b->Args({bytes, 0, 2});
        for (std::int64_t hz : {20, 60})
            for (std::int64_t wake : {0, 1, 2})
                b->Args({bytes, hz, wake});
    }
}
BENCHMARK(BM_PublicationThroughput)
    ->ArgNames({"bytes", "hz", "wake"})
    ->Apply(throughput_cases)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_PublicationFollowsDevice(benchmark::State& state) {
    static bench::SharingService sharing;
    const std::int64_t lines_per_s = state.range(0);
    const std::int64_t hz = state.range(1);
    double device_rate = 0, acknowledged_rate = 0, behind = 0, catch_up_ms = 0, seal_ms = 0;
    for (auto _ : state) {
        PublishingRig rig(sharing);
        rig.append(64);
        rig.start(sharing);
        HeadlessFrames frames(rig.s.app, period_of(hz), 2);
        std::atomic<bool> writing{true};
        std::atomic<std::size_t> lines{1};
        std::optional<Clock::time_point> ended;
        std::thread device([&] {
            const auto every = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(1.0 / static_cast<double>(lines_per_s)));
            auto next = Clock::now();
            const auto stop = next + kDeviceFor;
            while (Clock::now() < stop) {
                rig.append(64);
                lines = rig.written;
                next += every;
                std::this_thread::sleep_until(next);
            }
            if (!finish_raw_journal(*rig.writer, true))
                fail("the journal could not be finished");
            ended = Clock::now();
            writing = false;
        });
        const auto started = Clock::now();
        std::uint64_t acknowledged_at_end = 0;
        bool device_ended = false;
        const bool done = frames.until([&] {
            rig.check();
            if (!device_ended && !writing) {
                device_ended = true;
                acknowledged_at_end = rig.acknowledged();
            }
            return device_ended && rig.acknowledged() == lines;
        }, kDeviceFor + 90s);
        device.join();
        if (!done)
            fail("the publication did not catch up in time");
        const auto caught_up = Clock::now();
        const double device_s = std::chrono::duration<double>(*ended - started).count();
        device_rate = static_cast<double>(lines) / device_s;
        acknowledged_rate = static_cast<double>(acknowledged_at_end) / device_s;
        behind = static_cast<double>(lines - acknowledged_at_end);
        catch_up_ms = ms(caught_up - *ended);
        rig.frames_until_sealed(frames);
        seal_ms = ms(Clock::now() - caught_up);
    }
    state.counters["device_blocks_per_s"] = device_rate;
    state.counters["acknowledged_blocks_per_s"] = acknowledged_rate;
    state.counters["behind_blocks"] = behind;
    state.counters["catch_up_ms"] = catch_up_ms;
    state.counters["seal_ms"] = seal_ms;
    state.counters["kept_up"] = behind <= static_cast<double>(lines_per_s) ? 1 : 0;
}
BENCHMARK(BM_PublicationFollowsDevice)
    ->ArgNames({"lines_per_s", "hz"})
    ->ArgsProduct({{2, 5, 10, 20}, {20, 60}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvel

BENCHMARK_MAIN();
