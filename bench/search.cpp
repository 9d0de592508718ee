// A background search over 100,000 retained records of 80-byte lines: case-insensitive, with
// the WARN toggle off, for a phrase that about one line in a hundred holds. "scan" is the worker's scan body on its own; "worker" submits the job
// to a running "morvel-query" worker and takes its published result, as a monitor does (the
// snapshot of record handles included). The "mixed" variants give every tenth line a
// non-ASCII word, so those lines go through the Unicode lower case; the "varied" ones search
// the generator's varied device lines (bench/device_lines.hpp) instead. The records are built
// in a record pool's blocks, as a monitor builds its history.
//
// BM_SearchAtLineRate: a monitor searching while its history grows by 60,000 varied lines a
// second, for kRateSeconds. Every 8 ms (the window's shortest frame interval) a frame appends
// the lines due and runs the monitor's search step (submit_background_search, which also takes
// a finished result), so each scan reads the lines that arrived since the last one and extends
// the result. The history only grows (no eviction). Cases: "none" searches for a text that no
// line holds, "overflow" for a word of the generator's lines (about a third of them hold it);
// the results pane is open, including. Reported: the CPU time of the "morvel-query" thread
// (its own CPU clock) and of the frame thread per wall second, the results the worker
// published that wake the window per second, the frames and the matches at the end.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/session/monitors/background_search.hpp"
#include "app/session/monitors/monitor_session.hpp"
#include "app/session/search/background_search_worker.hpp"
#include "device_lines.hpp"
#include "domain/log/log_record_block.hpp"
#include "framing/line_framer.hpp"
#include "framing/line_rendering.hpp"

namespace {

using namespace morvel;

constexpr std::size_t kRecords = 100'000;
constexpr std::size_t kLineBytes = 80;
constexpr std::string_view kTimestamp = "12:34:56.789";

// Regular 80-byte lines, the same with a non-ASCII word in every tenth, or the generator's
// varied device lines (bench/device_lines.hpp).
enum class Input { Regular, Mixed, Varied };

// The generator's varied device lines, framed and rendered as a capture does.
std::vector<std::shared_ptr<const LogRecord>> varied_records() {
    std::vector<std::shared_ptr<const LogRecord>> records;
    records.reserve(kRecords);
    const std::string text = bench::VariedDeviceLines().text(kRecords * 400);
    LogRecordPool pool;
    LineFramer framer;
    std::string rendered;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    framer.push(std::span<const std::uint8_t>(bytes, text.size()), [&](const FramedLine& line) {
        if (records.size() == kRecords)
            return;
        rendered.clear();
        append_line_text(line, rendered);
        records.push_back(pool.build(records.size(), kTimestamp, rendered));
    });
    return records;
}

std::vector<std::shared_ptr<const LogRecord>> make_records(Input input) {
    if (input == Input::Varied)
        return varied_records();
    const bool mixed = input == Input::Mixed;
    const char* levels[] = {"I", "W", "E", "D", "I"};
    std::vector<std::shared_ptr<const LogRecord>> records;
    records.reserve(kRecords);
    LogRecordPool pool;
    for (std::size_t i = 0; i < kRecords; ++i) {
        char head[64];
        std::snprintf(head, sizeof head, "%s (%zu) app: Sensor %zu reading ", levels[i % 5],
                      i * 7, i % 97);
        std::string line = head;
        if (mixed && i % 10 == 0)
            line += "Température ";
        while (line.size() < kLineBytes)
            line += static_cast<char>('a' + line.size() % 26);
        line.resize(kLineBytes);
        records.push_back(pool.build(i, kTimestamp, line));
    }
    return records;
}

SearchJob make_job(Input input) {
    SearchJob job;
    // A phrase that about one line in a hundred holds, so that matches are made and kept.
    const char* text = input == Input::Varied ? "sensor ready" : "sensor 42 reading";
    job.query = SearchQuery{text, true, false, true};
    job.records = make_records(input);
    job.id = 1;
    return job;
}

void scan(benchmark::State& state, Input input) {
    const SearchJob job = make_job(input);
    const std::atomic<std::uint64_t> revision{1};
    std::size_t matches = 0;
    for (auto _ : state) {
        std::optional<SearchResult> result = scan_search_job(job, revision, 1);
        matches = result->matches.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["matches"] = static_cast<double>(matches);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRecords));
}

void through_worker(benchmark::State& state, Input input) {
    const SearchJob job = make_job(input);
    Result<SearchWorker, std::string> worker = spawn_background_search();
    if (!worker) {
        state.SkipWithError(worker.error().c_str());
        return;
    }
    for (auto _ : state) {
        SearchJob copy;
        copy.query = job.query;
        copy.records = job.records;  // the monitor's snapshot: one reference per record
        copy.id = job.id;
        if (!submit_search_job(*worker, std::move(copy))) {
            state.SkipWithError("submission refused");
            return;
        }
        for (;;) {
            SearchPoll poll = take_search_result(*worker);
            if (poll.stopped) {
                state.SkipWithError("worker stopped");
                return;
            }
            if (poll.result)
                break;
            std::this_thread::yield();
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRecords));
}

void BM_SearchScan(benchmark::State& state) {
    scan(state, Input::Regular);
}
void BM_SearchScanMixed(benchmark::State& state) {
    scan(state, Input::Mixed);
}
void BM_SearchScanVaried(benchmark::State& state) {
    scan(state, Input::Varied);
}
void BM_SearchWorker(benchmark::State& state) {
    through_worker(state, Input::Regular);
}
void BM_SearchWorkerMixed(benchmark::State& state) {
    through_worker(state, Input::Mixed);
}
void BM_SearchWorkerVaried(benchmark::State& state) {
    through_worker(state, Input::Varied);
}

constexpr double kRateSeconds = 5.0;
constexpr std::uint64_t kLinesPerSecond = 60'000;
constexpr auto kFrameInterval = std::chrono::milliseconds(8);

double cpu_seconds(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void at_line_rate(benchmark::State& state, const char* text) {
    const std::vector<std::shared_ptr<const LogRecord>> lines = make_records(Input::Varied);
    // The worker's thread is started through this, which notes the thread's CPU clock.
    auto worker_clock = std::make_shared<std::atomic<clockid_t>>(0);
    auto clock_known = std::make_shared<std::atomic<bool>>(false);
    platform::SpawnThread spawn = [worker_clock, clock_known](std::string name,
                                                              std::function<void()> body) {
        return platform::spawn_thread(std::move(name), [worker_clock, clock_known,
                                                        body = std::move(body)] {
            clockid_t clock{};
            if (::pthread_getcpuclockid(::pthread_self(), &clock) == 0) {
                worker_clock->store(clock);
                clock_known->store(true);
            }
            body();
        });
    };
    double worker_cores = 0, frame_cores = 0, wakes_per_second = 0;
    std::uint64_t frames = 0, matches = 0;
    for (auto _ : state) {
        MonitorSession monitor;
        monitor.id = 1;
        monitor.search_text = text;
        monitor.search_panel_open = true;
        auto wakes = std::make_shared<std::atomic<std::uint64_t>>(0);
        bool wake_counted = false;
        clockid_t frame_clock{};
        ::pthread_getcpuclockid(::pthread_self(), &frame_clock);
        const double frame_cpu_before = cpu_seconds(frame_clock);
        double worker_cpu_before = 0;
        const auto start = std::chrono::steady_clock::now();
        auto next_frame = start;
        std::size_t next_line = 0;
        std::uint64_t due = 0;
        frames = 0;
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            const double elapsed = std::chrono::duration<double>(now - start).count();
            if (elapsed >= kRateSeconds)
                break;
            const auto lines_due = static_cast<std::uint64_t>(elapsed * kLinesPerSecond);
            for (; due < lines_due; ++due) {
                monitor.retained.push_back(lines[next_line]);
                next_line = (next_line + 1) % lines.size();
            }
            submit_background_search(monitor, spawn);
            ++frames;
            if (!wake_counted && monitor.search_worker && clock_known->load()) {
                worker_cpu_before = cpu_seconds(worker_clock->load());
                std::scoped_lock lock(monitor.search_worker->shared().lock);
                monitor.search_worker->shared().wake_window = [wakes] { ++*wakes; };
                wake_counted = true;
            }
            next_frame += kFrameInterval;
            std::this_thread::sleep_until(next_frame);
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!clock_known->load()) {
            state.SkipWithError("the search worker did not start");
            return;
        }
        worker_cores = (cpu_seconds(worker_clock->load()) - worker_cpu_before) / seconds;
        frame_cores = (cpu_seconds(frame_clock) - frame_cpu_before) / seconds;
        wakes_per_second = static_cast<double>(wakes->load()) / seconds;
        matches = monitor.current_result ? monitor.current_result->matches.size() : 0;
    }
    state.counters["query_thread_cores"] = worker_cores;
    state.counters["frame_thread_cores"] = frame_cores;
    state.counters["query_wakes_per_s"] = wakes_per_second;
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["matches"] = static_cast<double>(matches);
}

void BM_SearchAtLineRate_none(benchmark::State& state) {
    at_line_rate(state, "no line holds this");
}
void BM_SearchAtLineRate_overflow(benchmark::State& state) {
    at_line_rate(state, "overflow");
}

BENCHMARK(BM_SearchScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchScanMixed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchScanVaried)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchWorker)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchWorkerMixed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchWorkerVaried)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchAtLineRate_none)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_SearchAtLineRate_overflow)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
