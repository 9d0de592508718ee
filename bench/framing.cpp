// Throughput of the capture's line path against `wc -l`, process against process.
//
// The stream is 64 MiB of device log lines of about 80 bytes in a scratch file, as boards
// write them: a time, a level word or letter, a tag and a message; about one line in ten wrapped
// in ANSI colour codes, one in 64 carrying bytes that are not UTF-8 (line noise), some with a
// multi-byte character, and CR LF endings on half the lines, LF on the others. Each process
// case starts this program again in one of its stages, which reads the file in 128 KiB reads
// (as `wc` does) and hands it to the line framer in 4096-byte pushes (the size of one device
// read):
//   frame    cutting alone, with a sink that only counts lines;
//   render   cutting and rendering into the capture's batches (split_device_lines);
//   records  also what the monitor pump does per line: the record, its timestamp, its cost and
//            its place in a bounded retained history (see bench/line_stages.cpp for what it
//            leaves out).
// Every iteration runs the stage and then `wc -l` on the same file, so both see the same load;
// the summary gives the median over the iterations of each pair's ratio, for wall time and for
// the CPU time the two processes used (which a loaded machine disturbs less). Goals: frame ≤ 2,
// frame + records ≤ 5. The stage's system time is shown apart: besides the reads that `wc` makes
// too, it is the first touch of the retained history's memory (about 18 MB), whose cost on a
// virtual machine depends on whether the host still backs the pages the kernel hands out; there
// it moves by tens of milliseconds between runs of the same work.
//
// Each stage runs on two files: the regular lines above and the generator's varied device
// lines (bench/device_lines.hpp), and the summary prints the ratios of both.
//
// The in-process cases time the framer alone on 32 MiB, without process start-up or file
// reads: short lines, hex dumps on, and a stream without LF (a cut every 65,536 bytes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "bench_process.hpp"
#include "device_lines.hpp"
#include "framing/framed_batch.hpp"
#include "framing/line_framer.hpp"

namespace {

using morvel::LineFramer;

constexpr std::size_t kFileBytes = 64u << 20;
constexpr std::size_t kStreamBytes = 32u << 20;
constexpr std::size_t kPushBytes = 4096;
constexpr std::size_t kFileReadBytes = 128u << 10;

// Device log lines of about 80 bytes (see the top of the file).
std::vector<std::uint8_t> log_lines(std::size_t total) {
    static constexpr const char* kLevels[] = {"INFO", "I", "DEBUG", "WARN", "INFO", "ERROR", "D"};
    static constexpr const char* kTags[] = {"wifi", "sensor", "net", "main"};
    static constexpr const char* kColours[] = {"\x1B[0;32m", "\x1B[0;33m", "\x1B[0;31m", "\x1B[1m"};
    std::vector<std::uint8_t> bytes;
    bytes.reserve(total);
    char line[160];
    for (std::size_t n = 0; bytes.size() + 100 <= total; ++n) {
        const bool coloured = n % 10 == 3;
        const bool crlf = n / 7 % 2 == 0;
        int length = 0;
        if (coloured)
            length += std::snprintf(line, sizeof line, "%s", kColours[n / 10 % 4]);
        length += std::snprintf(line + length, sizeof line - static_cast<std::size_t>(length),
                                "[%02zu:%02zu:%02zu.%03zu][%s][%s] sample %zu value=%zu%s",
                                n / 3600000 % 24, n / 60000 % 60, n / 1000 % 60, n % 1000,
                                kLevels[n % 7], kTags[n % 4], n, n * 7919 % 100000,
                                n % 20 == 7 ? " 21.5\xC2\xB0" "C" : "");
        if (n % 64 == 17) {
            line[length++] = static_cast<char>(0xFF);  // line noise: not UTF-8
            line[length++] = static_cast<char>(0xC3);
        }
        const int body = coloured ? 74 : 78;
        while (length < body)
            line[length++] = '.';
        if (coloured)
            length += std::snprintf(line + length, sizeof line - static_cast<std::size_t>(length), "\x1B[0m");
        if (crlf)
            line[length++] = '\r';
        line[length++] = '\n';
        bytes.insert(bytes.end(), line, line + length);
    }
    bytes.resize(total, '\n');
    return bytes;
}

// Printable bytes with no LF at all: the framer cuts a fragment every 65,536 bytes.
std::vector<std::uint8_t> long_lines() {
    std::vector<std::uint8_t> bytes(kStreamBytes);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>('!' + (i * 13) % 90);
    return bytes;
}

const std::vector<std::uint8_t>& stream(bool long_kind) {
    static const std::vector<std::uint8_t> short_kind_bytes = log_lines(kStreamBytes);
    static const std::vector<std::uint8_t> long_kind_bytes = long_lines();
    return long_kind ? long_kind_bytes : short_kind_bytes;
}

// The generator's varied device lines (bench/device_lines.hpp), cut to the same size.
std::vector<std::uint8_t> varied_lines(std::size_t total) {
    const std::string text = morvel::bench::VariedDeviceLines().text(total);
    std::vector<std::uint8_t> bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(total));
    bytes.back() = '\n';
    return bytes;
}

const morvel::bench::ScratchFile& log_file(bool varied) {
    static const morvel::bench::ScratchFile regular("/tmp", log_lines(kFileBytes));
    if (!varied)
        return regular;
    static const morvel::bench::ScratchFile mixed("/tmp", varied_lines(kFileBytes));
    return mixed;
}

void process_stage(benchmark::State& state, const char* stage, bool varied) {
    const std::string& path = log_file(varied).path();
    const std::string stages = morvel::bench::sibling_path("bench_line_stages");
    morvel::bench::PairedRuns runs;
    for (auto _ : state) {
        if (auto failed = runs.add({stages, std::string("--stage=") + stage, path}, {"wc", "-l", path})) {
            state.SkipWithError(failed->c_str());
            break;
        }
        state.SetIterationTime(runs.last_wall());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
    if (runs.size() != 0) {
        state.counters["pairs"] = static_cast<double>(runs.size());
        state.counters["median_ms"] = 1e3 * runs.wall();
        state.counters["wc_ms"] = 1e3 * runs.reference_wall();
        state.counters["x_wc"] = runs.wall_ratio();
        state.counters["cpu_ms"] = 1e3 * runs.cpu();
        state.counters["sys_ms"] = 1e3 * runs.system();
        state.counters["wc_cpu_ms"] = 1e3 * runs.reference_cpu();
        state.counters["cpu_x_wc"] = runs.cpu_ratio();
    }
}

BENCHMARK_CAPTURE(process_stage, frame, "frame", false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK_CAPTURE(process_stage, render, "render", false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK_CAPTURE(process_stage, records, "records", false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK_CAPTURE(process_stage, frame_varied, "frame", true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK_CAPTURE(process_stage, render_varied, "render", true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK_CAPTURE(process_stage, records_varied, "records", true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

// ---- The framer in process ---------------------------------------------------------------

void frame_batches(benchmark::State& state, bool long_kind, bool hex) {
    const auto& bytes = stream(long_kind);
    std::uint64_t lines = 0;
    for (auto _ : state) {
        LineFramer framer;
        std::uint64_t sequence = 0;
        for (std::size_t at = 0; at < bytes.size(); at += kPushBytes) {
            const auto push = std::span(bytes).subspan(at, std::min(kPushBytes, bytes.size() - at));
            morvel::FramedBatch batch = morvel::split_device_lines(framer, push, ++sequence, hex);
            lines += batch.line_count;
            benchmark::DoNotOptimize(batch);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["lines"] =
        benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kAvgIterations);
}

// Cutting alone, with a sink that only counts, to set apart the cost of rendering.
void frame_only(benchmark::State& state, bool long_kind) {
    const auto& bytes = stream(long_kind);
    std::uint64_t lines = 0;
    for (auto _ : state) {
        LineFramer framer;
        for (std::size_t at = 0; at < bytes.size(); at += kPushBytes) {
            framer.push(std::span(bytes).subspan(at, std::min(kPushBytes, bytes.size() - at)),
                        [&lines](const morvel::FramedLine&) { ++lines; });
        }
    }
    benchmark::DoNotOptimize(lines);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK_CAPTURE(frame_batches, short_lines, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame_batches, short_lines_hex, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame_only, short_lines, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame_batches, long_lines, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame_only, long_lines, true)->Unit(benchmark::kMillisecond);

// The console report, plus the ratio to `wc -l` of every process case kept for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto value = [&run](const char* name) {
                const auto found = run.counters.find(name);
                return found == run.counters.end() ? 0.0 : found->second.value;
            };
            if (!run.error_occurred && run.counters.count("x_wc") != 0) {
                rows_.push_back({run.benchmark_name(), value("median_ms"), value("wc_ms"),
                                 value("x_wc"), value("cpu_ms"), value("sys_ms"),
                                 value("wc_cpu_ms"), value("cpu_x_wc")});
            }
        }
    }
    struct Row {
        std::string name;
        double ms;
        double wc_ms;
        double ratio;
        double cpu_ms;
        double sys_ms;
        double wc_cpu_ms;
        double cpu_ratio;
    };
    const std::vector<Row>& rows() const { return rows_; }

  private:
    std::vector<Row> rows_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n64 MiB of device lines, process against `wc -l`, medians of paired runs "
                "(goals: frame <= 2x, frame + records <= 5x); *_varied: the generator's varied "
                "lines, the others the regular 80-byte lines:\n");
    for (const auto& row : reporter.rows()) {
        std::printf("  %-40s wall %6.1f ms / wc -l %5.1f ms: %.2fx   cpu %6.1f ms (system %5.1f) / "
                    "%5.1f ms: %.2fx\n",
                    row.name.c_str(), row.ms, row.wc_ms, row.ratio, row.cpu_ms, row.sys_ms,
                    row.wc_cpu_ms, row.cpu_ratio);
    }
    return 0;
}
