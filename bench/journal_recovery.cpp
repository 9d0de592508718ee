// Recovering a 64 MiB journal, process against process: every iteration starts this program
// again to recover the journal (checks, replay into records within the recovery budget,
// summary) in a fresh process, then runs `sha256sum` on the same file; `x_sha256sum` is the
// recovery's wall time over sha256sum's (goal ≤ 2), `cpu_x_sha256sum` the same for the CPU
// time the two processes used.
//
// Two journals, each filled to the 64 MiB quota: one of 80-byte text lines, whose recovery
// stops at its record budget (100,000 records) long before the end of the file, and one without
// any line break, which is replayed to its end. Beside them the bare verified read of every
// block of the line journal, in process, with the peak resident memory.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bench_process.hpp"
#include "domain/journal/journal_reader.hpp"
#include "domain/journal/journal_writer.hpp"
#include "domain/journal/raw_recovery.hpp"

namespace {

using namespace morvel;

double peak_rss_mib() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

// Device output of one kind, a read of about 4000 bytes at a time.
std::vector<std::uint8_t> next_read(bool line_breaks, std::uint64_t& counter) {
    std::vector<std::uint8_t> chunk;
    while (chunk.size() < 4000) {
        std::string text;
        if (line_breaks) {
            text = "[12:00:00.000][INFO][sensor] sample " + std::to_string(counter) +
                   " temperature=21.5 humidity=40";
            text.resize(79, '.');
            text += '\n';
        } else {
            text = "sample " + std::to_string(counter) + " temperature=21.5 humidity=40; ";
        }
        chunk.insert(chunk.end(), text.begin(), text.end());
        ++counter;
    }
    return chunk;
}

// A journal filled to its 64 MiB quota, written without flushes to disk.
class SampleJournalFile {
  public:
    explicit SampleJournalFile(bool line_breaks) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "morvel-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            return;
        folder_ = pattern;
        platform::OsSeam os;
        os.files.flush = [](platform::File&) -> Result<void, platform::SystemError> { return {}; };
        auto writer = create_raw_journal(folder_, kJournalMaxQuota, make_journal_status(), os);
        if (!writer)
            return;
        std::uint64_t counter = 0;
        for (std::uint64_t time = 1;; ++time) {
            const std::vector<std::uint8_t> chunk = next_read(line_breaks, counter);
            // Stop while the quota still holds this block, its checkpoint and the final marker.
            const std::uint64_t frame = kJournalFrameOverhead + kJournalPayloadHead + chunk.size();
            if (writer->core().file_offset + frame + kJournalBlockReserve > kJournalMaxQuota)
                break;
            if (!append_raw_block(*writer, chunk, time))
                return;
        }
        if (!finish_raw_journal(*writer, true))
            return;
        path_ = writer->path();
        bytes_ = std::filesystem::file_size(path_);
    }
    ~SampleJournalFile() {
        std::error_code ignored;
        if (!folder_.empty())
            std::filesystem::remove_all(folder_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    std::uint64_t bytes() const { return bytes_; }

  private:
    std::filesystem::path folder_;
    std::filesystem::path path_;
    std::uint64_t bytes_ = 0;
};

const SampleJournalFile& sample(bool line_breaks) {
    static SampleJournalFile lines(true);
    static SampleJournalFile unbroken(false);
    return line_breaks ? lines : unbroken;
}

// The recovery in this process, as the fresh process of a benchmark runs it: prints the count
// of records and the peak memory; fails when the journal was not recovered.
int run_recovery(const char* path) {
    RecoveryResult result = recover_journal_file(path);
    const auto* capture = std::get_if<RecoveredCapture>(&result);
    if (capture == nullptr) {
        std::fprintf(stderr, "recovery failed\n");
        return 1;
    }
    std::printf("%zu records, peak %.1f MiB\n", capture->recovered_records.size(), peak_rss_mib());
    return 0;
}

void BM_RecoverJournalProcess(benchmark::State& state, bool line_breaks) {
    const SampleJournalFile& journal = sample(line_breaks);
    if (journal.path().empty()) {
        state.SkipWithError("could not write the sample journal");
        return;
    }
    const std::string self = bench::self_path();
    double recovery = 0;
    double sha = 0;
    double recovery_cpu = 0;
    double sha_cpu = 0;
    for (auto _ : state) {
        const auto ours = bench::time_process({self, "--recover", journal.path().string()});
        const auto reference = bench::time_process({"sha256sum", journal.path().string()});
        if (!ours || !reference) {
            state.SkipWithError(ours ? "sha256sum could not run" : "the recovery process failed");
            return;
        }
        recovery += ours->wall;
        sha += reference->wall;
        recovery_cpu += ours->cpu;
        sha_cpu += reference->cpu;
        state.SetIterationTime(ours->wall);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * journal.bytes()));
    state.counters["journal_MiB"] = static_cast<double>(journal.bytes()) / (1024.0 * 1024.0);
    state.counters["sha256sum_ms"] = 1e3 * sha / static_cast<double>(state.iterations());
    state.counters["x_sha256sum"] = recovery / sha;
    state.counters["cpu_ms"] = 1e3 * recovery_cpu / static_cast<double>(state.iterations());
    state.counters["sha256sum_cpu_ms"] = 1e3 * sha_cpu / static_cast<double>(state.iterations());
    state.counters["cpu_x_sha256sum"] = sha_cpu > 0 ? recovery_cpu / sha_cpu : 0;
}
BENCHMARK_CAPTURE(BM_RecoverJournalProcess, lines_80_bytes, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK_CAPTURE(BM_RecoverJournalProcess, no_line_breaks, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

void BM_ReadEveryBlock(benchmark::State& state) {
    const SampleJournalFile& journal = sample(true);
    if (journal.path().empty()) {
        state.SkipWithError("could not write the sample journal");
        return;
    }
    std::uint64_t raw = 0;
    for (auto _ : state) {
        auto file = platform::open_file(journal.path(), platform::FileAccess::Read);
        auto reader = read_journal_header(std::move(*file));
        raw = 0;
        for (;;) {
            auto block = read_journal_frame(*reader);
            if (!block || !*block)
                break;
            raw += (*block)->data.size();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * journal.bytes()));
    state.counters["raw_MiB"] = static_cast<double>(raw) / (1024.0 * 1024.0);
    state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_ReadEveryBlock)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--recover") == 0)
        return run_recovery(argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
