// One frame of the "Share live logs" window's teammate list with 10 and with 10,000 loaded
// members, on a headless toolkit context (layout and draw lists, no rendering): only the
// visible rows are built, so the two should cost about the same. Beside it, the cost of one
// untick in a selection list of 50 and of 10,000 principal ids.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <deque>
#include <string>
#include <vector>

#include "bench_toolkit.hpp"
#include "ui/collaboration/live/share_live_rules.hpp"
#include "ui/collaboration/live/teammate_picker.hpp"

namespace {

using namespace morvel;

std::string principal(std::size_t n) {
    std::string id = std::to_string(n);
    return std::string(32 - id.size(), '0') + id;
}

std::deque<StreamMember> make_members(std::size_t count) {
    std::deque<StreamMember> members;
    for (std::size_t n = 0; n < count; ++n)
        members.push_back({principal(n), "Teammate " + std::to_string(n)});
    return members;
}

void BM_TeammatePickerFrame(benchmark::State& state) {
    const bench::HeadlessToolkit toolkit(1200, 800);
    ImGuiIO& io = ImGui::GetIO();
    const auto members = make_members(static_cast<std::size_t>(state.range(0)));
    std::vector<std::string> selected = {principal(1), principal(3)};
    for (auto _ : state) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration);
        ui::teammate_rows_viewport(ui::kTeammateRowHeight, members, selected, 50);
        ImGui::End();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData());
    }
    state.counters["members"] = static_cast<double>(members.size());
}
BENCHMARK(BM_TeammatePickerFrame)->Arg(10)->Arg(10'000)->Unit(benchmark::kMicrosecond);

void BM_TeammateUntick(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<std::string> full;
    for (std::size_t n = 0; n < count; ++n)
        full.push_back(principal(n));
    const std::string middle = principal(count / 2);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> selected = full;
        state.ResumeTiming();
        ui::apply_teammate_tick(selected, middle, false);
        benchmark::DoNotOptimize(selected.data());
    }
    state.counters["selected"] = static_cast<double>(count);
}
BENCHMARK(BM_TeammateUntick)->Arg(50)->Arg(10'000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
