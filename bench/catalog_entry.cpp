// Reading and checking a full catalog list: 512 entries at their largest (texts at their
// character bounds in three-byte characters, the issuer as long as the 16,384-byte document
// bound allows, with receipt and manifest), each through read_catalog_entry. In the same iterations
// the same texts are parsed into nlohmann's DOM (no checks). Counters: ours_ms and dom_ms per list,
// x_dom = ours / dom, and doc_bytes, the size of one document.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/local_publication/catalog_entry.hpp"
#include "catalog_entry_samples.hpp"

namespace {

using namespace morvel;
using namespace morvel::bench;

void BM_CatalogListAgainstDom(benchmark::State& state) {
    std::vector<std::string> texts;
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < kEntries; ++i) {
        const CatalogEntry e = largest_entry(i);
        auto text = write_catalog_entry(e);
        if (!text.ok() || !read_catalog_entry(e.id, 9223372036854775807, *text).ok()) {
            state.SkipWithError("the sample entry does not round-trip");
            return;
        }
        texts.push_back(std::move(text).value());
        ids.push_back(e.id);
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{};
    Clock::duration dom{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (std::size_t i = 0; i < kEntries; ++i) {
            auto entry = read_catalog_entry(ids[i], 9223372036854775807, texts[i]);
            benchmark::DoNotOptimize(entry);
        }
        const auto t1 = Clock::now();
        for (std::size_t i = 0; i < kEntries; ++i) {
            auto json = nlohmann::json::parse(texts[i]);
            benchmark::DoNotOptimize(json);
        }
        const auto t2 = Clock::now();
        ours += t1 - t0;
        dom += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    const double ours_ms = std::chrono::duration<double, std::milli>(ours).count() / n;
    const double dom_ms = std::chrono::duration<double, std::milli>(dom).count() / n;
    state.counters["ours_ms"] = ours_ms;
    state.counters["dom_ms"] = dom_ms;
    state.counters["x_dom"] = ours_ms / dom_ms;
    state.counters["doc_bytes"] = static_cast<double>(texts.front().size());
}
BENCHMARK(BM_CatalogListAgainstDom)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
