// Throughput of the line framer on capture-sized pushes, next to `wc -l` over the same bytes.
//
// Each case frames the same 32 MiB in 4096-byte pushes (the size of one device read). The
// `wc -l` cases write those bytes to a temporary file once and time running `wc -l` on it; the
// summary at the end prints both throughputs side by side.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "framing/framed_batch.hpp"
#include "framing/line_framer.hpp"

extern char** environ;

namespace {

using morvel::LineFramer;

constexpr std::size_t kStreamBytes = 32u << 20;
constexpr std::size_t kPushBytes = 4096;

// 80-byte lines: 79 printable bytes and an LF.
std::vector<std::uint8_t> short_lines() {
    std::vector<std::uint8_t> bytes(kStreamBytes);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = i % 80 == 79 ? '\n' : static_cast<std::uint8_t>('!' + (i * 7 + i / 80) % 90);
    }
    return bytes;
}

// Printable bytes with no LF at all: the framer cuts a fragment every 65,536 bytes.
std::vector<std::uint8_t> long_lines() {
    std::vector<std::uint8_t> bytes(kStreamBytes);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>('!' + (i * 13) % 90);
    }
    return bytes;
}

const std::vector<std::uint8_t>& stream(bool long_kind) {
    static const std::vector<std::uint8_t> short_kind_bytes = short_lines();
    static const std::vector<std::uint8_t> long_kind_bytes = long_lines();
    return long_kind ? long_kind_bytes : short_kind_bytes;
}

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

// The stream written once to a temporary file, removed at exit.
class TempFile {
  public:
    explicit TempFile(const std::vector<std::uint8_t>& bytes) {
        char name[] = "/tmp/morvel-bench-framing-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) {
            std::perror("mkstemp");
            std::exit(1);
        }
        path_ = name;
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                std::perror("write");
                std::exit(1);
            }
            done += static_cast<std::size_t>(n);
        }
        close(fd);
    }
    ~TempFile() { unlink(path_.c_str()); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Runs `wc -l path` with its output to /dev/null; false when it could not run or failed.
bool run_wc(const std::string& path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::string arg0 = "wc", arg1 = "-l", arg2 = path;
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "wc", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void wc_lines(benchmark::State& state, bool long_kind) {
    const auto& bytes = stream(long_kind);
    static TempFile short_file(stream(false));
    static TempFile long_file(stream(true));
    const std::string& path = long_kind ? long_file.path() : short_file.path();
    for (auto _ : state) {
        if (!run_wc(path)) {
            state.SkipWithError("wc -l could not run");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK_CAPTURE(frame_batches, short_lines, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame_batches, short_lines_hex, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame_only, short_lines, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(wc_lines, short_lines, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(frame_batches, long_lines, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame_only, long_lines, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(wc_lines, long_lines, true)->Unit(benchmark::kMillisecond)->UseRealTime();

// The console report, plus the bytes per second of every case kept for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto found = run.counters.find("bytes_per_second");
            if (!run.error_occurred && found != run.counters.end()) {
                rates_[run.benchmark_name()] = found->second.value;
            }
        }
    }
    const std::map<std::string, double>& rates() const { return rates_; }

  private:
    std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nThroughput in MiB/s (same bytes, 4096-byte pushes for the framer):\n");
    for (const char* kind : {"short_lines", "long_lines"}) {
        std::printf("  %-12s", kind);
        for (const char* bench : {"frame_batches", "frame_only", "wc_lines"}) {
            std::string prefix = std::string(bench) + "/" + kind;
            for (const auto& [name, rate] : reporter.rates()) {
                if (name.rfind(prefix, 0) == 0 && name.size() >= prefix.size() &&
                    (name.size() == prefix.size() || name[prefix.size()] == '/')) {
                    std::printf("  %s %.0f", bench, rate / (1024.0 * 1024.0));
                }
            }
        }
        std::printf("\n");
    }
    return 0;
}
