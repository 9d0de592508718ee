// Reading and checking an organization's audit page at the 2 MiB reply bound (64 events, each
// padded with an unknown key the reader skips) against nlohmann's DOM parse of the same bytes
// in the same run: the time of each, their ratio, and the peak heap each needs above what was
// live before it started (counted by this program's own operator new).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/collaboration/administration/administration_pages.hpp"
#include "app/collaboration/service_transport.hpp"
#include "bench_dom.hpp"

namespace {

std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void note_allocation(void* block) {
    const std::size_t now = live_bytes += malloc_usable_size(block);
    std::size_t peak = peak_bytes.load();
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
    }
}

}  // namespace

void* operator new(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    note_allocation(block);
    return block;
}
void operator delete(void* block) noexcept {
    if (block != nullptr) {
        live_bytes -= malloc_usable_size(block);
        std::free(block);
    }
}
void operator delete(void* block, std::size_t) noexcept {
    operator delete(block);
}

namespace {

using namespace morvel;

const std::string kOrganization(32, 'a');

// 64 member events, each padded to fill the page up to just under the bound.
std::string audit_page_body() {
    constexpr std::size_t kEvents = 64;
    std::string body =
        R"({"organization_id":")" + kOrganization + R"(","has_more":false,"events":[)";
    const std::size_t per_event = (kServiceReplyBodyLimit - body.size() - 64) / kEvents;
    for (std::size_t i = 1; i <= kEvents; ++i) {
        std::string event = R"({"mutation_id":")" + std::string(32, 'b') + R"(","revision":")" +
                            std::to_string(i) + R"(","occurred_unix_micros":"1700000000000000",)"
                            R"("actor_principal_id":")" + std::string(32, 'c') +
                            R"(","target_kind":"member","target_id":")" + kOrganization +
                            R"(","subject_principal_id":")" + std::string(32, 'd') +
                            R"(","before":{"active":true,"can_manage":false},)"
                            R"("after":{"active":true,"can_manage":true},"detail":[)";
        while (event.size() + 40 < per_event) {
            event += R"({"note":"padding text 0123456789"},)";
        }
        event += R"(null]})";
        body += event;
        body += i == kEvents ? "" : ",";
    }
    body += "]}";
    return body;
}

bool read_audit_page(const std::string& body) {
    auto page = decode_wire_page(body);
    if (!page) {
        return false;
    }
    auto checked = check_audit_page(std::move(page).value(), kOrganization, std::nullopt);
    benchmark::DoNotOptimize(checked);
    return checked.ok() && checked->items.size() == 64;
}

template <class F>
double peak_mib_of(F run) {
    peak_bytes = live_bytes.load();
    const std::size_t before = live_bytes.load();
    run();
    return static_cast<double>(peak_bytes.load() - before) / (1024.0 * 1024.0);
}

void audit_page_at_bound(benchmark::State& state) {
    const std::string body = audit_page_body();
    if (body.size() > kServiceReplyBodyLimit || !read_audit_page(body)) {
        state.SkipWithError("the audit page is not a valid page within the bound");
        return;
    }
    using Clock = std::chrono::steady_clock;
    std::vector<double> ratios;
    double wire_total = 0;
    double dom_total = 0;
    bool wire_first = true;
    for (auto _ : state) {
        double wire = 0;
        double dom = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const auto start = Clock::now();
            if ((turn == 0) == wire_first) {
                read_audit_page(body);
                wire = std::chrono::duration<double>(Clock::now() - start).count();
            } else {
                auto parsed = nlohmann::json::parse(body);
                benchmark::DoNotOptimize(parsed);
                dom = std::chrono::duration<double>(Clock::now() - start).count();
            }
        }
        wire_first = !wire_first;
        state.SetIterationTime(wire);
        wire_total += wire;
        dom_total += dom;
        ratios.push_back(wire / dom);
    }
    const double n = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(n * static_cast<double>(body.size())));
    state.counters["body_bytes"] = static_cast<double>(body.size());
    state.counters["wire_ms"] = 1e3 * wire_total / n;
    state.counters["dom_ms"] = 1e3 * dom_total / n;
    state.counters["x_dom"] = bench::median(ratios);
    state.counters["wire_peak_MiB"] = peak_mib_of([&] { read_audit_page(body); });
    state.counters["dom_peak_MiB"] = peak_mib_of([&] {
        auto parsed = nlohmann::json::parse(body);
        benchmark::DoNotOptimize(parsed);
    });
}

}  // namespace

BENCHMARK(audit_page_at_bound)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(21);

BENCHMARK_MAIN();
