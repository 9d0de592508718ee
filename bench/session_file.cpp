// Saving and opening a session of 100,000 records (about 110 bytes of line each), through the
// workers' own bodies, on a real disk (/var/tmp, flushed) and on tmpfs (/dev/shm). Bytes are
// the file's size. peak_heap_MB is the most heap memory live at once during an iteration
// beyond what was live before it (for a save: besides the records; for an open: including the
// records it builds), counted by this program's allocation functions.
//
// The open also runs as a process against `cat` of the same file (output to /dev/null), each
// iteration one pair on the tmpfs copy: the program bench_session_open_process (which counts no
// allocations) opens the file, then `cat` reads it; `x_cat` is the median of the pairs' ratios,
// for wall time and for CPU time. Goal ≤ 5. Left out: handing the records to the window.
// `sys_ms` is the opener's system time: the read, and the first touch of the memory of the
// records it builds, whose cost on a virtual machine moves between runs with the host's backing
// of the pages the kernel hands out.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "app/session/files/session_save_worker.hpp"
#include "app/session/monitors/session_open_worker.hpp"
#include "bench_process.hpp"

namespace {

std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

void note_allocation(std::int64_t size) {
    const std::int64_t now = g_live.fetch_add(size, std::memory_order_relaxed) + size;
    std::int64_t peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

}  // namespace

// Every allocation carries its size in front of it, so that frees can be counted too.
void* operator new(std::size_t size) {
    void* block = std::malloc(size + 16);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    *static_cast<std::size_t*>(block) = size;
    note_allocation(static_cast<std::int64_t>(size));
    return static_cast<char*>(block) + 16;
}
void operator delete(void* p) noexcept {
    if (p == nullptr) {
        return;
    }
    void* block = static_cast<char*>(p) - 16;
    g_live.fetch_sub(static_cast<std::int64_t>(*static_cast<std::size_t*>(block)),
                     std::memory_order_relaxed);
    std::free(block);
}
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace {

using namespace morvel;

constexpr std::size_t kRecords = 100000;

class ScratchFolder {
  public:
    explicit ScratchFolder(const std::filesystem::path& base) {
        std::string pattern = (base / "morvel-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path_.empty()) {
            std::filesystem::remove_all(path_, ignored);
        }
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

SessionRecordList sample_records() {
    SessionRecordList out;
    for (std::size_t i = 0; i < kRecords; ++i) {
        LogRecord r;
        r.id = i;
        r.set_timestamp("12:34:56." + std::to_string(100 + i % 900));
        r.level = kLogLevels[i % kLogLevels.size()];
        r.set_tag("sensor");
        r.set_message("reading " + std::to_string(i) + " temperature=21.5 humidity=40 \"ok\"");
        r.set_raw("[" + std::string(r.timestamp()) + "][I][sensor] " + std::string(r.message()));
        out.push_back(std::make_shared<const LogRecord>(std::move(r)));
    }
    return out;
}

void start_peak() {
    g_peak.store(g_live.load());
}

void save(benchmark::State& state, const std::filesystem::path& base) {
    ScratchFolder folder(base);
    const SessionRecordList records = sample_records();
    std::int64_t file_bytes = 0;
    std::int64_t peak = 0;
    int n = 0;
    for (auto _ : state) {
        const auto target = folder.path() / ("s" + std::to_string(n++) + ".morvel");
        auto owner = make_session_record_owner(records);
        auto [sender, receiver] = make_channel<SessionSaveReply>(1);
        const std::int64_t before = g_live.load();
        start_peak();
        write_session_file(SessionSaveJob{std::move(sender), target, SaveSession{}, owner, true});
        peak = std::max(peak, g_peak.load() - before);
        SessionSaveReply reply;
        if (receiver.try_recv(reply) != RecvStatus::Received || reply.error) {
            state.SkipWithError("save failed");
            break;
        }
        state.PauseTiming();
        file_bytes = static_cast<std::int64_t>(std::filesystem::file_size(target));
        std::filesystem::remove(target);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * file_bytes);
    state.counters["file_MB"] = static_cast<double>(file_bytes) / 1e6;
    state.counters["peak_heap_MB"] = static_cast<double>(peak) / 1e6;
}

void open(benchmark::State& state, const std::filesystem::path& base) {
    ScratchFolder folder(base);
    const auto target = folder.path() / "s.morvel";
    {
        auto owner = make_session_record_owner(sample_records());
        auto [sender, receiver] = make_channel<SessionSaveReply>(1);
        write_session_file(SessionSaveJob{std::move(sender), target, SaveSession{}, owner, true});
    }
    const auto file_bytes = static_cast<std::int64_t>(std::filesystem::file_size(target));
    std::int64_t peak = 0;
    for (auto _ : state) {
        auto [sender, receiver] = make_channel<SessionOpenReply>(1);
        const std::int64_t before = g_live.load();
        start_peak();
        read_session_file(SessionOpenJob{std::move(sender), target});
        peak = std::max(peak, g_peak.load() - before);
        SessionOpenReply reply;
        if (receiver.try_recv(reply) != RecvStatus::Received ||
            !std::holds_alternative<OpenedSession>(reply) ||
            std::get<OpenedSession>(reply).records.size() != kRecords) {
            state.SkipWithError("open failed");
            break;
        }
        state.PauseTiming();
        reply = SessionOpenReply{};
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * file_bytes);
    state.counters["file_MB"] = static_cast<double>(file_bytes) / 1e6;
    state.counters["peak_heap_MB"] = static_cast<double>(peak) / 1e6;
}

void BM_SessionSave100kDisk(benchmark::State& state) {
    save(state, "/var/tmp");
}
void BM_SessionSave100kTmpfs(benchmark::State& state) {
    save(state, "/dev/shm");
}
void BM_SessionOpen100kDisk(benchmark::State& state) {
    open(state, "/var/tmp");
}
void BM_SessionOpen100kTmpfs(benchmark::State& state) {
    open(state, "/dev/shm");
}
void BM_SessionOpen100kProcessVsCat(benchmark::State& state) {
    ScratchFolder folder("/dev/shm");
    const auto target = folder.path() / "s.morvel";
    {
        auto owner = make_session_record_owner(sample_records());
        auto [sender, receiver] = make_channel<SessionSaveReply>(1);
        write_session_file(SessionSaveJob{std::move(sender), target, SaveSession{}, owner, true});
    }
    const std::string opener = bench::sibling_path("bench_session_open_process");
    bench::PairedRuns runs;
    for (auto _ : state) {
        if (auto failed = runs.add({opener, target.string()}, {"cat", target.string()})) {
            state.SkipWithError(failed->c_str());
            return;
        }
        state.SetIterationTime(runs.last_wall());
    }
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(target)) / 1e6;
    state.counters["median_ms"] = 1e3 * runs.wall();
    state.counters["cat_ms"] = 1e3 * runs.reference_wall();
    state.counters["x_cat"] = runs.wall_ratio();
    state.counters["cpu_ms"] = 1e3 * runs.cpu();
    state.counters["sys_ms"] = 1e3 * runs.system();
    state.counters["cat_cpu_ms"] = 1e3 * runs.reference_cpu();
    state.counters["cpu_x_cat"] = runs.cpu_ratio();
}

BENCHMARK(BM_SessionSave100kDisk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SessionSave100kTmpfs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SessionOpen100kDisk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SessionOpen100kTmpfs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SessionOpen100kProcessVsCat)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(7);

}  // namespace

BENCHMARK_MAIN();
