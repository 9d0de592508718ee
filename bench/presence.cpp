// Presence on the morvel-presence worker.
//
//   participants   a participants reply at its bound of 64 leases, read by the wire reader,
//                  against nlohmann::json::parse of the same bytes; goal: ratio at most 1.0;
//   presenter      a presenter reply with an anchor and filters at their bounds (a query of 512
//                  characters, six levels), the same comparison;
//   locate         a location lookup over 100,000 loaded and 100,000 filtered rows in its worst
//                  case: the record is the last loaded one and no filtered row shows it, so both
//                  scans run to their end; reported as a share of the one-second presence
//                  cadence (goal: well below 10 %).
//
// Each reply pair runs 2,000 reads of each kind per iteration, taking turns at going first
// (times per read in wire_ms and dom_ms); x_dom is the median of the ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/collaboration/presence/presence_operations.hpp"
#include "app/wire/presence/presence_records.hpp"
#include "bench_dom.hpp"
#include "domain/log/log_record.hpp"

namespace {

using namespace morvel;
using Clock = std::chrono::steady_clock;

constexpr int kReadsPerIteration = 2000;

std::string id_of(int n) {
    std::string text = std::to_string(n);
    return std::string(32 - text.size(), 'a') + text;
}

std::string participants_body() {
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < 64; ++i) {
        list.push_back({{"lease_id", id_of(i)},
                        {"principal_id", id_of(1000 + i)},
                        {"expires_unix_seconds", "1700000030"}});
    }
    return nlohmann::json{{"participants", list}}.dump();
}

std::string presenter_body() {
    std::string query;
    for (int i = 0; i < 512; ++i) {
        query += "\xE2\x82\xAC";  // three bytes each
    }
    return nlohmann::json{
        {"principal_id", id_of(1)},
        {"presence_lease_id", id_of(2)},
        {"fence_id", id_of(3)},
        {"revision", "41"},
        {"expires_unix_seconds", "1700000030"},
        {"anchor",
         {{"recording_id", id_of(4)},
          {"stream_id", id_of(5)},
          {"epoch", "1"},
          {"parser_version", "morvel-line-v1"},
          {"record_sequence", "123456"}}},
        {"filters",
         {{"query", query}, {"levels", {"Error", "Warn", "Info", "Debug", "Verbose", "Log"}}}}}
        .dump();
}

void participants(benchmark::State& state) {
    bench::against_dom(state, participants_body(), decode_participants, kReadsPerIteration);
}

void presenter(benchmark::State& state) {
    bench::against_dom(state, presenter_body(), decode_presenter, kReadsPerIteration);
}

void locate(benchmark::State& state) {
    constexpr std::uint64_t kRows = 100000;
    auto rows = std::make_shared<std::vector<SharedLogRecord>>();
    for (std::uint64_t id = 0; id < kRows; ++id) {
        rows->push_back(std::make_shared<const LogRecord>(
            build_log_record(id, "[12:00:00.000][INFO][sensor] sample " + std::to_string(id))));
    }
    auto window = std::make_shared<LoadedWindowSnapshot>();
    window->rows = rows;
    window->row_count = kRows;
    auto positions = std::make_shared<std::vector<std::uint64_t>>();
    for (std::uint64_t p = 0; p < kRows; ++p) {
        positions->push_back(p % (kRows - 1));  // every row but the last, shown
    }
    auto snapshot = std::make_shared<LoadedFilterResult>();
    snapshot->search_text = "sample";
    snapshot->levels = LogLevelSet::all();
    snapshot->window = window;
    snapshot->positions = positions;
    const PresenterFilterKey filter{"sample", LogLevelSet::all()};
    const PresenceViewLink link;
    const SharedCancelFlag cancel = make_cancel_flag();

    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto answer = run_presence_operation(
            link, {PresenceOperation::Locate{kRows, filter, snapshot}}, cancel);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const auto* reply = std::get_if<PresenceReply>(&answer);
        if (reply == nullptr ||
            !std::holds_alternative<LocateOutcome::FilteredOut>(
                std::get<PresenceReply::Located>(reply->value).outcome.value)) {
            state.SkipWithError("the worst case did not end filtered out");
        }
        state.SetIterationTime(seconds);
        total += seconds;
    }
    state.counters["share_of_cadence_pct"] = 100.0 * total / static_cast<double>(state.iterations());
}

BENCHMARK(participants)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(31);
BENCHMARK(presenter)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(31);
BENCHMARK(locate)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(31);

}  // namespace

BENCHMARK_MAIN();
