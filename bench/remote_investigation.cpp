// The remote view's investigation work.
//
// Filter: 10,000 loaded records of about 80 bytes (ASCII, Greek, Cyrillic) filtered for a
// text in another letter case, paired in every iteration with `grep -ci` over the same lines
// written to a file; "grep_ms" is grep's median wall time as a process and "ratio" the median
// of the pairs' ratios (ours / grep). Refilter: one frame's refilter_loaded_window over a
// window of 10,000 records that did not change, and one whose newest record is new (snapshot
// and queued job; the filter worker stays busy, so nothing starts). Inspection: one page of a
// record whose raw line is 1 MiB, and the time from raising the cancel flag of such a page
// request to its answer.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/collaboration/investigation/loaded_record_filter.hpp"
#include "app/collaboration/service_transport.hpp"
#include "bench_process.hpp"

namespace {

using namespace morvel;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kRecords = 10'000;
constexpr std::size_t kLineBytes = 80;

struct Script {
    const char* word;    // in each line
    const char* needle;  // the same word, upper-cased
};
constexpr Script kAscii{"sensor", "SENSOR 42"};
constexpr Script kGreek{"αισθητήρας", "ΑΙΣΘΗΤΉΡΑΣ 42"};
constexpr Script kCyrillic{"датчик", "ДАТЧИК 42"};

std::string make_line(const Script& script, std::size_t i) {
    const char* levels[] = {"INFO", "WARN", "ERROR", "DEBUG", "INFO"};
    char head[96];
    std::snprintf(head, sizeof head, "%s (%zu) app: %s %zu ", levels[i % 5], i * 7, script.word,
                  i % 97);
    std::string line = head;
    while (line.size() < kLineBytes)
        line += static_cast<char>('a' + line.size() % 26);
    return line;
}

RemoteRows make_rows(const Script& script) {
    RemoteRows rows;
    for (std::size_t i = 0; i < kRecords; ++i)
        rows.push_back(
            std::make_shared<const LogRecord>(build_log_record(i, make_line(script, i))));
    return rows;
}

SharedLoadedWindow snapshot_of(const RemoteRows& rows) {
    return take_loaded_window_snapshot(LoadedRemoteWindow{&rows, 1, 0, {}, {}}, nullptr);
}

void filter_against_grep(benchmark::State& state, const Script& script) {
    setenv("LC_ALL", "C.UTF-8", 1);  // grep's case folding of Greek and Cyrillic
    const RemoteRows rows = make_rows(script);
    std::string text;
    for (const auto& row : rows) {
        text += row->raw();
        text += '\n';
    }
    const bench::ScratchFile file(
        "/tmp", std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    const LoadedRecordFilterJob job{{script.needle, LogLevelSet::all()}, snapshot_of(rows)};
    const CancelFlag cancel{false};
    std::vector<double> grep_seconds, ratios;
    std::uint64_t matches = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const LoadedFilterAnswer answer = filter_loaded_records(job, cancel);
        const double ours = std::chrono::duration<double>(Clock::now() - start).count();
        matches = std::get<SharedFilterResult>(answer)->match_count;
        const auto grep = bench::time_process({"grep", "-ci", script.needle, file.path()});
        if (!grep) {
            state.SkipWithError("grep failed");
            return;
        }
        state.SetIterationTime(ours);
        grep_seconds.push_back(grep->wall);
        ratios.push_back(ours / grep->wall);
    }
    state.counters["matches"] = static_cast<double>(matches);
    state.counters["grep_ms"] = bench::median(grep_seconds) * 1e3;
    state.counters["ratio"] = bench::median(ratios);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRecords));
}

void BM_FilterAscii(benchmark::State& state) {
    filter_against_grep(state, kAscii);
}
void BM_FilterGreek(benchmark::State& state) {
    filter_against_grep(state, kGreek);
}
void BM_FilterCyrillic(benchmark::State& state) {
    filter_against_grep(state, kCyrillic);
}

// A signed-in read state with an addressed view, whose filter worker is held busy until the
// end, so that refilter only takes snapshots and queues jobs.
struct RefilterSetup {
    RefilterSetup() {
        read.service_address = validate_service_origin("https://collab.example.test").value();
        read.sign_in_credential = make_shared_access_token("token").value();
        Recording recording;
        recording.id = recording.organization_id = recording.project_id = recording.stream_id =
            "11111111111111111111111111111111";
        recording.can_view = true;
        read.open_remote_view = OpenRemoteView{1, recording};
        state.spawn = [gate = gate.get_future().share()](std::string name,
                                                         std::function<void()> body) {
            return platform::spawn_thread(std::move(name), [gate, body = std::move(body)] {
                gate.wait();
                body();
            });
        };
        refilter_loaded_window(state, read, window());
    }
    ~RefilterSetup() {
        gate.set_value();
        if (state.filter_worker)
            static_cast<void>(state.filter_worker->thread.join());
    }
    LoadedRemoteWindow window() const { return {&rows, ordinal, evicted, {}, {}}; }

    RemoteRows rows = make_rows(kAscii);
    std::uint64_t ordinal = 1;
    std::uint64_t evicted = 0;
    CollaborationReadState read;
    InvestigationState state;
    std::promise<void> gate;
};

void BM_RefilterUnchanged(benchmark::State& state) {
    RefilterSetup setup;
    for (auto _ : state)
        refilter_loaded_window(setup.state, setup.read, setup.window());
}

void BM_RefilterChanged(benchmark::State& state) {
    RefilterSetup setup;
    std::uint64_t next_id = kRecords;
    for (auto _ : state) {
        state.PauseTiming();
        setup.rows.pop_front();
        setup.rows.push_back(
            std::make_shared<const LogRecord>(build_log_record(next_id++, make_line(kAscii, 1))));
        ++setup.evicted;
        ++setup.ordinal;
        state.ResumeTiming();
        refilter_loaded_window(setup.state, setup.read, setup.window());
    }
}

SharedLogRecord mebibyte_record(bool mixed) {
    std::string raw;
    while (raw.size() < (1u << 20))
        raw += mixed ? "Wert\t\"ΟΔΟΣ\" e\u0301 \u202E ok\r\n" : "value=42 status ok; ";
    raw.resize(1u << 20);
    if (mixed) {
        while ((static_cast<unsigned char>(raw.back()) & 0xC0) == 0x80)
            raw.pop_back();
        raw.pop_back();
    }
    return std::make_shared<const LogRecord>(1, "12:00:00.000", LogLevel::Info, std::nullopt,
                                             "status", std::move(raw));
}

void inspect_page(benchmark::State& state, bool mixed) {
    const auto request = RecordInspectionRequest::page_of(nullptr, mebibyte_record(mixed), 40);
    const CancelFlag cancel{false};
    for (auto _ : state) {
        InspectionAnswer answer = inspect_remote_record(request, cancel);
        benchmark::DoNotOptimize(answer);
    }
}

void BM_InspectPageAscii(benchmark::State& state) {
    inspect_page(state, false);
}
void BM_InspectPageMixed(benchmark::State& state) {
    inspect_page(state, true);
}

// The flag is raised once the worker has begun the request. On a loaded machine the worker
// may finish the page before the flag is raised: such runs are counted as "finished_first"
// and left out of "latency_us", the median over the runs that were cancelled.
void BM_InspectCancelLatency(benchmark::State& state) {
    const auto request = RecordInspectionRequest::page_of(nullptr, mebibyte_record(true), 40);
    std::vector<double> latencies;
    double finished_first = 0;
    for (auto _ : state) {
        auto started = std::make_shared<std::atomic<bool>>(false);
        auto worker = start_investigation_worker<InspectionAnswer>(
            platform::spawn_thread, kRecordInspectionWorkerName, nullptr,
            [request, started](const CancelFlag& cancel) {
                started->store(true);
                return inspect_remote_record(request, cancel);
            });
        while (!started->load()) {
        }
        const auto raised = Clock::now();
        request_cancel(*worker->cancel);
        InspectionAnswer answer;
        static_cast<void>(worker->answer.recv(answer));
        const double latency = std::chrono::duration<double>(Clock::now() - raised).count();
        state.SetIterationTime(latency);
        if (std::holds_alternative<InvestigationError>(answer))
            latencies.push_back(latency);
        else
            ++finished_first;
        static_cast<void>(worker->thread.join());
    }
    state.counters["latency_us"] = bench::median(latencies) * 1e6;
    state.counters["finished_first"] = finished_first;
}

BENCHMARK(BM_FilterAscii)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_FilterGreek)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_FilterCyrillic)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_RefilterUnchanged)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_RefilterChanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InspectPageAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InspectPageMixed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InspectCancelLatency)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
