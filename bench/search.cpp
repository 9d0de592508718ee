// A background search over 100,000 retained records of 80-byte lines: case-insensitive, with
// the WARN toggle off, for a phrase that about one line in a hundred holds. "scan" is the worker's scan body on its own; "worker" submits the job
// to a running "morvel-query" worker and takes its published result, as a monitor does (the
// snapshot of record handles included). The "mixed" variants give every tenth line a
// non-ASCII word, so those lines go through the Unicode lower case; the "varied" ones search
// the generator's varied device lines (bench/device_lines.hpp) instead. The records are built
// in a record pool's blocks, as a monitor builds its history.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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

BENCHMARK(BM_SearchScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchScanMixed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchScanVaried)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchWorker)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchWorkerMixed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchWorkerVaried)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
