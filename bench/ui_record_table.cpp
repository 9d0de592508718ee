// One frame of a monitor's record table with 1,000, 10,000 and 100,000 retained records, and
// one frame of the remote recording window's record list with 1,000, 100,000 and 1,000,000
// matching records at the same view height, on a headless toolkit context (layout and draw
// lists, no rendering). Only the visible rows are built, so neither cost should grow with the
// number of records.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "bench_toolkit.hpp"
#include "domain/log/record_handles.hpp"
#include "app/collaboration/investigation/investigation_scope.hpp"
#include "ui/collaboration/remote/remote_recording_window.hpp"
#include "ui/monitor/record_table.hpp"

namespace {

using namespace morvel;

// Builds `count` records with ids from 1, while the level cycles through six values: index 7 gives
// id 8 and level value 1. The index at the end of the message keeps the texts distinct; the
// timestamp text is the same throughout.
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

// The records are built before the timing loop, so their cost stays out of the result and an
// iteration covers one frame from NewFrame to Render. The toolkit comes first because ImGui::GetIO
// needs a current context.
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
    // These pointers refer to the locals above, which live outside the loop, so whatever the table
    // writes through them in one frame is what it finds in the next.
    in.view = {&selection, &follow, &newest, &jump, &jump_frames};

    for (auto _ : state) {
        ImGui::NewFrame();
        // Position and size set this way apply to the next Begin alone, so they are given again in
        // each frame.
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

// An open remote view whose loaded window holds `count` records, all matching the filter.
struct RemoteList {
    // Fills the state by hand. The view, its parked cursor and the request scope are built from
    // the same recording and the same number 1, so a change to one has to be made in the others.
    explicit RemoteList(std::size_t count) {
        Recording recording;
        recording.id = "0123456789abcdef0123456789abcdef";
        recording.title = "Bench rig";
        recording.state = "sealed";
        recording.final_clean = true;
        recording.can_view = true;
        recording.can_download = true;
        OpenRemoteView view{1, recording, {}};
        view.snapshot.has_more = false;
        view.snapshot.sealed_verified = true;  // no page reads
        reads.open_remote_view = std::move(view);
        reads.parked_cursor = open_remote_view_cursor(recording, 1);
        auto scope = std::make_shared<const InvestigationScope>(
            InvestigationScope{RemoteViewRequestScope{1, "", {}, 1, recording}, Url{}});
        // `rows` and `positions` run in parallel: the entry at index i of `positions` is i itself,
        // so with 3 records it holds 0, 1, 2 and the filter result leaves no row out.
        auto rows = std::make_shared<std::vector<SharedLogRecord>>();
        auto positions = std::make_shared<std::vector<std::uint64_t>>();
        rows->reserve(count);
        positions->reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::string message = "I (1234) wifi: station connected, rssi -61, record " +
                                        std::to_string(i);
            rows->push_back(std::make_shared<const LogRecord>(
                i, kUnknownTimestamp, static_cast<LogLevel>(i % 6), std::nullopt, message, message));
            positions->push_back(i);
        }
        // The counts are set by hand and must equal the length of `rows`. The filter result below
        // points to this same snapshot, so its positions index the rows that
        // `investigation.window` holds.
        auto window = std::make_shared<LoadedWindowSnapshot>();
        window->rows = rows;
        window->row_count = count;
        window->loaded_record_count = count;
        window->scope = scope;
        investigation.window = window;
        investigation.filter_result = std::make_shared<const LoadedFilterResult>(
            LoadedFilterResult{"", LogLevelSet::all(), window, positions, count});
    }

    CollaborationReadState reads;
    InvestigationState investigation;
    PresenceSessionState presence;
    DownloadRequestState downloads;
    CollaborationViewState view;
};

// `in` keeps plain pointers into `list`, so `list` has to outlive the loop. Up to a million
// records are allocated before timing starts.
void BM_RemoteRecordListFrame(benchmark::State& state) {
    const bench::HeadlessToolkit toolkit(1200, 800);
    ImGuiIO& io = ImGui::GetIO();
    RemoteList list(static_cast<std::size_t>(state.range(0)));
    ui::RemoteWindowInputs in;
    in.reads = &list.reads;
    in.investigation = &list.investigation;
    in.presence = &list.presence;
    in.downloads = &list.downloads;

    for (auto _ : state) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration);
        benchmark::DoNotOptimize(ui::remote_recording_window(list.view, in));
        ImGui::End();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData());
    }
    state.counters["records"] = static_cast<double>(state.range(0));
}
// The largest argument is a thousand times the smallest, so work done per record in a frame would
// show plainly between the runs.
BENCHMARK(BM_RemoteRecordListFrame)
    ->Arg(1'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

// Stands outside the unnamed namespace because it defines the program's `main`, which must be
// global.
BENCHMARK_MAIN();
