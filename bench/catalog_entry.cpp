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

#include "app/publication/catalog_entry.hpp"
#include "support/hex.hpp"

namespace {

using namespace morvel;

constexpr std::size_t kEntries = 512;

std::string repeated(std::string_view piece, std::size_t count) {
    std::string out;
    out.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) {
        out += piece;
    }
    return out;
}

CatalogEntry largest_entry(std::size_t index) {
    const std::string wide = "\xe2\x82\xac";  // €, three bytes
    CatalogEntry e;
    std::uint8_t id_bytes[16] = {};
    id_bytes[0] = static_cast<std::uint8_t>(index >> 8);
    id_bytes[1] = static_cast<std::uint8_t>(index);
    id_bytes[15] = 1;
    e.id = encode_hex_lower(std::span<const std::uint8_t>(id_bytes));
    e.revision = 9223372036854775807ull;
    e.account = {repeated(wide, 2048), {}, repeated(wide, 512), std::string(32, 'a')};
    e.target.organization = std::string(32, 'b');
    e.target.project = std::string(32, 'c');
    e.target.project_name = repeated(wide, 256);
    e.target.title = repeated(wide, 120);
    e.target.restricted = true;
    e.target.identity.recording.fill(255);
    e.target.identity.stream.fill(254);
    e.target.identity.epoch = 18446744073709551615ull;
    e.target.first = {1000000, 10000000};
    e.original_source = "Morvel-" + std::string(186, 'o') + ".mvlraw";
    e.source = "Morvel-" + std::string(186, 's') + ".mvlraw";
    e.proof.position = {2000000, 67108864};
    e.proof.file_bytes = 67108864;
    e.proof.sha256.fill(200);
    e.proof.final_clean = true;
    e.acknowledged = e.proof.position;
    e.registered = true;
    e.receipt = SavedReceipt{
        1000000, 2000000, 67104768, 9223372036854775807ull, 4096, std::string(64, 'e')};
    e.manifest = SavedManifest{1000000, 2000000, 57108864, std::string(64, 'f'), true};
    e.state = SavedUploadState::Complete;
    // The issuer takes what room is left below the document bound.
    std::size_t issuer_chars = 2048;
    do {
        e.account.issuer = repeated(wide, issuer_chars--);
    } while (!write_catalog_entry(e).ok() && issuer_chars > 0);
    return e;
}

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
