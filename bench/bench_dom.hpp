// A wire reader against nlohmann::json::parse of the same reply bytes, in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace morvel::bench {

inline double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Decodes the whole body with `decode` and parses it with the DOM in every iteration, each
// `repeats` times (for replies too small to time once); reports both per read and the median
// of the ratios.
template <class F>
void against_dom(benchmark::State& state, const std::string& body, F decode, int repeats = 1) {
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    std::vector<double> ratios;
    double wire_total = 0;
    double dom_total = 0;
    bool wire_first = true;
    for (auto _ : state) {
        // The two take turns at going first, so that neither always finds the body in cache.
        Clock::duration wire{};
        Clock::duration dom{};
        for (int turn = 0; turn < 2; ++turn) {
            const auto start = Clock::now();
            if ((turn == 0) == wire_first) {
                for (int i = 0; i < repeats; ++i) {
                    auto read = decode(std::string_view(body));
                    if (!read) {
                        state.SkipWithError(read.error().message.c_str());
                        return;
                    }
                    benchmark::DoNotOptimize(read);
                }
                wire = Clock::now() - start;
            } else {
                for (int i = 0; i < repeats; ++i) {
                    auto parsed = nlohmann::json::parse(body);
                    benchmark::DoNotOptimize(parsed);
                }
                dom = Clock::now() - start;
            }
        }
        wire_first = !wire_first;
        state.SetIterationTime(seconds(wire));
        wire_total += seconds(wire);
        dom_total += seconds(dom);
        ratios.push_back(seconds(wire) / seconds(dom));
    }
    const double n = static_cast<double>(state.iterations()) * repeats;
    state.SetBytesProcessed(static_cast<std::int64_t>(n * static_cast<double>(body.size())));
    state.counters["wire_ms"] = 1e3 * wire_total / n;
    state.counters["dom_ms"] = 1e3 * dom_total / n;
    state.counters["x_dom"] = median(ratios);
}

}  // namespace morvel::bench
