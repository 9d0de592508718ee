// Recovering a 64 MiB journal: the full recovery (checks, replay into records within the
// recovery budget, summary) and the bare verified read of every block, with the process's
// peak resident memory (ru_maxrss) before the first recovery and after the last.
//
// The journal holds device-like text lines, so the recovery stops at its record budget
// (100,000 records) long before the end of the file; the read benchmark walks all of it.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

// A journal filled to its 64 MiB quota with text lines, written without flushes to disk.
class SampleJournalFile {
  public:
    SampleJournalFile() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "morvel-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        folder_ = pattern;
        platform::OsSeam os;
        os.files.flush = [](platform::File&) -> Result<void, platform::SystemError> { return {}; };
        auto writer = create_raw_journal(folder_, kJournalMaxQuota, make_journal_status(), os);
        if (!writer) {
            return;
        }
        std::vector<std::uint8_t> chunk;
        std::uint64_t line = 0;
        for (std::uint64_t time = 1;; ++time) {
            chunk.clear();
            while (chunk.size() < 4000) {
                std::string text = "I (" + std::to_string(line) +
                                   ") sensor: temperature=21.5 humidity=40 status=ok\n";
                chunk.insert(chunk.end(), text.begin(), text.end());
                ++line;
            }
            // Stop while the quota still holds this block, its checkpoint and the final marker.
            const std::uint64_t frame = kJournalFrameOverhead + kJournalPayloadHead + chunk.size();
            if (writer->core().file_offset + frame + kJournalBlockReserve > kJournalMaxQuota) {
                break;
            }
            if (!append_raw_block(*writer, chunk, time)) {
                return;
            }
        }
        if (!finish_raw_journal(*writer, true)) {
            return;
        }
        path_ = writer->path();
        bytes_ = std::filesystem::file_size(path_);
    }
    ~SampleJournalFile() {
        std::error_code ignored;
        if (!folder_.empty()) {
            std::filesystem::remove_all(folder_, ignored);
        }
    }
    const std::filesystem::path& path() const { return path_; }
    std::uint64_t bytes() const { return bytes_; }

  private:
    std::filesystem::path folder_;
    std::filesystem::path path_;
    std::uint64_t bytes_ = 0;
};

const SampleJournalFile& sample() {
    static SampleJournalFile journal;
    return journal;
}

void BM_RecoverJournal(benchmark::State& state) {
    const SampleJournalFile& journal = sample();
    if (journal.path().empty()) {
        state.SkipWithError("could not write the sample journal");
        return;
    }
    // Benchmark runs this function more than once: the peak before the very first recovery.
    static const double before = peak_rss_mib();
    std::size_t records = 0;
    for (auto _ : state) {
        RecoveryResult result = recover_journal_file(journal.path());
        if (auto* capture = std::get_if<RecoveredCapture>(&result)) {
            records = capture->recovered_records.size();
        }
        benchmark::DoNotOptimize(result);
    }
    state.counters["journal_MiB"] = static_cast<double>(journal.bytes()) / (1024.0 * 1024.0);
    state.counters["records"] = static_cast<double>(records);
    state.counters["peak_rss_before_MiB"] = before;
    state.counters["peak_rss_after_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_RecoverJournal)->Unit(benchmark::kMillisecond);

void BM_ReadEveryBlock(benchmark::State& state) {
    const SampleJournalFile& journal = sample();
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
            if (!block || !*block) {
                break;
            }
            raw += (*block)->data.size();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * journal.bytes()));
    state.counters["raw_MiB"] = static_cast<double>(raw) / (1024.0 * 1024.0);
    state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_ReadEveryBlock)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
