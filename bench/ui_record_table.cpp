// One frame of a monitor's record table with 1,000, 10,000 and 100,000 retained records, on a
// headless toolkit context (layout and draw lists, no rendering). Only the visible rows are
// built, so the cost should not grow with the history.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "bench_toolkit.hpp"
#include "domain/log/record_handles.hpp"
#include "ui/monitor/record_table.hpp"

namespace {

using namespace morvel;

RecordHandles make_records(std::size_t count) {
    RecordHandles out;
    for (std::size_t i = 0; i < count; ++i) {
        LogRecord r;
        r.id = i + 1;
        r.set_timestamp("10:00:00.123");
        r.level = static_cast<LogLevel>(i % 6);
        r.set_message("I (1234) wifi: station connected, rssi -61, channel 6, record " + std::to_string(i));
        out.push_back(std::make_shared<const LogRecord>(std::move(r)));
    }
    return out;
}

void BM_RecordTableFrame(benchmark::State& state) {
    const bench::HeadlessToolkit toolkit(1200, 800);
    ImGuiIO& io = ImGui::GetIO();

    const auto records = make_records(static_cast<std::size_t>(state.range(0)));
    std::unordered_set<std::uint64_t> selection;
    bool follow = true;
    std::uint8_t newest = 0, jump_frames = 0;
    std::optional<std::uint64_t> jump;
    ui::RecordTableInputs in;
    in.monitor_id = 1;
    in.records = &records;
    in.table_height = 600;
    in.view = {&selection, &follow, &newest, &jump, &jump_frames};

    for (auto _ : state) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration);
        ui::show_record_table(in);
        ImGui::End();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData());
    }
    state.counters["records"] = static_cast<double>(records.size());
}
BENCHMARK(BM_RecordTableFrame)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
