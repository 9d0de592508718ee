// The line scan that record parsing rests on, in process: 10,000 device lines of 78 bytes
// (time and level in brackets, a tag, a message; one in ten wrapped in colour codes, one in 64
// carrying a byte beyond ASCII), scanned as the record parser scans them: up to the first ESC,
// and a coloured line once more after cleaning. One case for each form of the scan and one for
// `scan_line` (the widest form, called as the parser calls it). The lines stay in the
// processor's caches, so this times the scan alone; the framing and the record around it are
// in bench/line_stages.cpp.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "domain/log/line_scan.hpp"
#include "domain/log/log_record.hpp"

namespace {

using namespace morvel;

constexpr std::size_t kLines = 10'000;
constexpr std::size_t kLineBytes = 78;

struct Line {
    std::string raw;
    std::string cleaned;  // what the parser scans again when `raw` holds an ESC
};

std::vector<Line> make_lines() {
    const char* levels[] = {"INFO", "I", "DEBUG", "WARN", "INFO", "ERROR", "D"};
    const char* tags[] = {"wifi", "sensor", "net", "main"};
    std::vector<Line> lines;
    lines.reserve(kLines);
    for (std::size_t n = 0; n < kLines; ++n) {
        std::string text = "[00:00:" + std::to_string(10 + n % 50) + "." +
                           std::to_string(100 + n % 900) + "][" + levels[n % 7] + "][" +
                           tags[n % 4] + "] sample " + std::to_string(n) +
                           " value=" + std::to_string(n * 7919 % 100000);
        if (n % 64 == 17)
            text += "\xC2\xB0";
        const bool coloured = n % 10 == 3;
        text.resize(kLineBytes - (coloured ? 11 : 0), '.');
        if (coloured)
            text = "\x1B[0;32m" + text + "\x1B[0m";
        std::string cleaned = clean_log_line(text);
        lines.push_back({std::move(text), std::move(cleaned)});
    }
    return lines;
}

const std::vector<Line>& lines() {
    static const std::vector<Line> made = make_lines();
    return made;
}

template <class Scan>
void scan_lines(benchmark::State& state, Scan&& scan) {
    std::uint64_t found = 0;
    for (auto _ : state) {
        for (const Line& line : lines()) {
            LineScan result = scan(line.raw, true);
            if (result.escape)
                result = scan(line.cleaned, false);
            found += result.level_word + result.last_bracket + (result.tag ? 1 : 0);
        }
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kLines));
}

void form(benchmark::State& state, LineScanWidth width) {
    if (!line_scan_width_available(width)) {
        state.SkipWithError("this processor does not run the form");
        return;
    }
    scan_lines(state, [width](std::string_view text, bool stop_at_escape) {
        return scan_line_with(width, text, stop_at_escape);
    });
}

void widest(benchmark::State& state) {
    scan_lines(state, [](std::string_view text, bool stop_at_escape) {
        return scan_line(text, stop_at_escape);
    });
}

BENCHMARK_CAPTURE(form, bytes, LineScanWidth::Bytes);
BENCHMARK_CAPTURE(form, sse2, LineScanWidth::Sse2);
BENCHMARK_CAPTURE(form, avx2, LineScanWidth::Avx2);
BENCHMARK_CAPTURE(form, avx512, LineScanWidth::Avx512);
BENCHMARK(widest);

}  // namespace

BENCHMARK_MAIN();
