// Recovering a 64 MiB journal, process against process: every iteration starts
// bench_recovery_process to recover the journal (checks, replay into records within the
// recovery budget, summary) in a fresh process, then runs `sha256sum` on the same file.
//
// A recovery reads a journal only up to where it stops, so its speed is compared per byte it
// actually read (the read() bytes of a recovery run in this process, from /proc/self/io) with
// sha256sum's per byte of the whole file: `x_sha256sum_per_byte` is the median over the
// iterations of each pair's (recovery time / bytes read) / (sha256sum time / file bytes), for
// wall time and for CPU time; goal ≤ 2. Each case also reports the recovery's outcome and how
// many records it made.
//
// Two journals, each filled to the 64 MiB quota with device output in reads of 4000 bytes: one
// of 80-byte text lines, whose recovery stops at its record budget (100,000 records, outcome
// "limited") long before the end of the file, and one of plain text without any line break, cut
// into 65,536-byte fragments, which is recovered whole (its 1,007 records hold about 63 MiB).
// Both again with the generator's varied device lines (bench/device_lines.hpp), the second with
// their line breaks taken out: nearly every fragment of that one holds a byte that is not UTF-8,
// so it is held as hexadecimal text of three times its size and the recovery stops at the
// budget's byte limit (64 MiB of record cost, the recovery's memory limit, also "limited") about
// a third of the way in. The summary prints every case's ratios and how much text the records
// hold (a budget counted as held lets the records fill it). Beside them the bare verified read
// of every block of the line journal, in process, with the peak resident memory. Left out: the
// window applying the records.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bench_process.hpp"
#include "device_lines.hpp"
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

// The journals' device output: regular 80-byte lines or the generator's varied lines
// (bench/device_lines.hpp), each also without any line break.
enum class Output { Lines80, NoLineBreaks, VariedLines, VariedNoLineBreaks };

// Device output of one kind, handed out in reads of 4000 bytes (a raw block holds at most 4096):
// a line longer than the rest of a read goes on in the next one.
class DeviceOutput {
  public:
    explicit DeviceOutput(Output kind) : kind_(kind) {}

    std::vector<std::uint8_t> next_read() {
        constexpr std::size_t kReadBytes = 4000;
        while (pending_.size() < kReadBytes) {
            const std::string text = next_text();
            pending_.insert(pending_.end(), text.begin(), text.end());
        }
        std::vector<std::uint8_t> read(pending_.begin(), pending_.begin() + kReadBytes);
        pending_.erase(pending_.begin(), pending_.begin() + kReadBytes);
        return read;
    }

  private:
    std::string next_text() {
        const std::uint64_t n = counter_++;
        if (kind_ == Output::Lines80) {
            std::string text = "[12:00:00.000][INFO][sensor] sample " + std::to_string(n) +
                               " temperature=21.5 humidity=40";
            text.resize(79, '.');
            return text + '\n';
        }
        if (kind_ == Output::NoLineBreaks)
            return "sample " + std::to_string(n) + " temperature=21.5 humidity=40; ";
        std::string text = varied_.next();
        if (kind_ == Output::VariedNoLineBreaks)
            std::erase(text, '\n');
        return text;
    }

    Output kind_;
    std::uint64_t counter_ = 0;
    bench::VariedDeviceLines varied_;
    std::vector<std::uint8_t> pending_;
};

// A journal filled to its 64 MiB quota, written without flushes to disk.
class SampleJournalFile {
  public:
    explicit SampleJournalFile(Output kind) {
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
        DeviceOutput output(kind);
        for (std::uint64_t time = 1;; ++time) {
            const std::vector<std::uint8_t> chunk = output.next_read();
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

const SampleJournalFile& sample(Output kind) {
    static SampleJournalFile lines(Output::Lines80);
    if (kind == Output::Lines80)
        return lines;
    if (kind == Output::NoLineBreaks) {
        static SampleJournalFile unbroken(Output::NoLineBreaks);
        return unbroken;
    }
    if (kind == Output::VariedLines) {
        static SampleJournalFile varied(Output::VariedLines);
        return varied;
    }
    static SampleJournalFile varied_unbroken(Output::VariedNoLineBreaks);
    return varied_unbroken;
}


struct RecoveryFacts {
    std::uint64_t bytes_read = 0;
    std::size_t records = 0;
    std::uint64_t text_bytes = 0;  // the records' display texts
    RecoveryOutcome outcome = RecoveryOutcome::Incomplete;
    bool recovered = false;
};

// One recovery in this process, for what it read and how it ended.
RecoveryFacts recovery_facts(const std::filesystem::path& path) {
    RecoveryFacts facts;
    const std::uint64_t before = bench::bytes_read_so_far();
    RecoveryResult result = recover_journal_file(path);
    facts.bytes_read = bench::bytes_read_so_far() - before;
    if (const auto* capture = std::get_if<RecoveredCapture>(&result)) {
        facts.recovered = true;
        facts.records = capture->recovered_records.size();
        for (const auto& record : capture->recovered_records)
            facts.text_bytes += record->raw().size();
        facts.outcome = capture->outcome;
    }
    return facts;
}

struct Summary {
    std::string name;
    RecoveryFacts facts;
    std::uint64_t file_bytes = 0;
    double wall_ms = 0, sha_ms = 0, cpu_ms = 0, sha_cpu_ms = 0, wall_ratio = 0, cpu_ratio = 0;
};
std::vector<Summary> g_summaries;

void BM_RecoverJournalProcess(benchmark::State& state, Output kind, const char* name) {
    const SampleJournalFile& journal = sample(kind);
    if (journal.path().empty()) {
        state.SkipWithError("could not write the sample journal");
        return;
    }
    const RecoveryFacts facts = recovery_facts(journal.path());
    if (!facts.recovered || facts.bytes_read == 0) {
        state.SkipWithError("the journal was not recovered");
        return;
    }
    const std::string recoverer = bench::sibling_path("bench_recovery_process");
    const double file_bytes = static_cast<double>(journal.bytes());
    const double read_bytes = static_cast<double>(facts.bytes_read);
    // Per byte: (recovery time / bytes read) / (sha256sum time / file bytes).
    const double per_byte = file_bytes / read_bytes;
    bench::PairedRuns runs;
    for (auto _ : state) {
        if (auto failed = runs.add({recoverer, journal.path().string()},
                                   {"sha256sum", journal.path().string()})) {
            state.SkipWithError(failed->c_str());
            return;
        }
        state.SetIterationTime(runs.last_wall());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * facts.bytes_read));
    state.counters["journal_MiB"] = file_bytes / (1024.0 * 1024.0);
    state.counters["read_MiB"] = read_bytes / (1024.0 * 1024.0);
    state.counters["records"] = static_cast<double>(facts.records);
    state.counters["sha256sum_ms"] = 1e3 * runs.reference_wall();
    state.counters["x_sha256sum_per_byte"] = per_byte * runs.wall_ratio();
    state.counters["cpu_x_sha256sum_per_byte"] = per_byte * runs.cpu_ratio();
    // The library runs a case more than once while it settles the iterations; the last run counts.
    std::erase_if(g_summaries, [&](const Summary& s) { return s.name == name; });
    g_summaries.push_back(Summary{name, facts,
                                  journal.bytes(), 1e3 * runs.wall(), 1e3 * runs.reference_wall(),
                                  1e3 * runs.cpu(), 1e3 * runs.reference_cpu(),
                                  per_byte * runs.wall_ratio(), per_byte * runs.cpu_ratio()});
}
BENCHMARK_CAPTURE(BM_RecoverJournalProcess, lines_80_bytes, Output::Lines80, "lines_80_bytes")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7);
BENCHMARK_CAPTURE(BM_RecoverJournalProcess, no_line_breaks, Output::NoLineBreaks,
                  "no_line_breaks")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7);
BENCHMARK_CAPTURE(BM_RecoverJournalProcess, varied_lines, Output::VariedLines, "varied_lines")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7);
BENCHMARK_CAPTURE(BM_RecoverJournalProcess, varied_no_line_breaks, Output::VariedNoLineBreaks,
                  "varied_no_line_breaks")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7);

void BM_ReadEveryBlock(benchmark::State& state) {
    const SampleJournalFile& journal = sample(Output::Lines80);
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
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_summaries.empty()) {
        std::printf("\nRecovery against sha256sum, per byte read, medians of paired runs (goal <= 2x):\n");
        for (const Summary& s : g_summaries) {
            const bool limited = s.facts.outcome == RecoveryOutcome::Limited;
            const char* why = s.facts.records >= kRecoveryMaxRecords
                                  ? " (stopped at the 100,000-record budget; the rest was not read)"
                                  : " (stopped at the 64 MiB memory limit; the rest was not read)";
            std::printf("  %-44s outcome %s%s, %zu records holding %.1f MiB of text, read %.1f "
                        "of %.1f MiB\n"
                        "  %-44s wall %.1f ms (sha256sum %.1f ms of the whole file): %.2fx per byte;"
                        " cpu %.1f ms (%.1f ms): %.2fx per byte\n",
                        s.name.c_str(), std::string(recovery_outcome_name(s.facts.outcome)).c_str(),
                        limited ? why : "",
                        s.facts.records, static_cast<double>(s.facts.text_bytes) / (1024.0 * 1024.0),
                        static_cast<double>(s.facts.bytes_read) / (1024.0 * 1024.0),
                        static_cast<double>(s.file_bytes) / (1024.0 * 1024.0), "", s.wall_ms,
                        s.sha_ms, s.wall_ratio, s.cpu_ms, s.sha_cpu_ms, s.cpu_ratio);
        }
    }
    return 0;
}
