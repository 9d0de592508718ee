// One frame of the "Inspect record" window's body with a page of 64 KiB against the same
// frame with a page of 1 KiB, on a headless toolkit context (layout and draw lists, no
// rendering). A page is laid out into rows once and only the rows in view are drawn, so the
// two frames should cost about the same; the goal is within 2x. Beside them, the one-off
// layout of each page.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_toolkit.hpp"
#include "ui/collaboration/remote/record_inspector.hpp"
#include "ui/theme/fonts.hpp"

namespace {

using namespace morvel;

// A projected record of about `bytes` bytes: one long line of frame bytes with escapes, as a
// raw record at the parser's line bound looks.
std::string projected_text(std::size_t bytes) {
    std::string text;
    for (int n = 0; text.size() < bytes; ++n)
        text += "rx " + std::to_string(n) + " 7e 11 a4 00 ff 12 9c 42 \\u{0}\\t01 fe 80 ";
    text.resize(bytes);
    return text;
}

struct InspectedPage {
    explicit InspectedPage(std::size_t bytes) {
        record = std::make_shared<const LogRecord>(41, kUnknownTimestamp, LogLevel::Warn,
                                                   std::nullopt, "frame", "frame");
        auto p = std::make_shared<InspectionPage>();
        p->page_text = projected_text(bytes);
        p->time_text = "unknown";
        p->record = record;
        p->page_count = 2;
        p->first_raw_page = 1;
        p->large_record = bytes >= 65535;
        investigation.inspection_page = p;
        target = InspectedRecord{nullptr, record};
    }
    SharedLogRecord record;
    InvestigationState investigation;
    InspectedRecord target;
};

void BM_RecordInspectorFrame(benchmark::State& state) {
    const bench::HeadlessToolkit toolkit(1200, 800);
    ImGuiIO& io = ImGui::GetIO();
    InspectedPage page(static_cast<std::size_t>(state.range(0)));
    CollaborationViewState view;
    std::vector<RemoteViewCommand> commands;
    bool close = false;
    for (auto _ : state) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(200, 40));
        ImGui::SetNextWindowSize(ImVec2(760, 0));
        ImGui::Begin("Inspect record", nullptr, ImGuiWindowFlags_NoSavedSettings);
        ui::record_inspector_frame(view, page.target, page.investigation, io.DisplaySize.y,
                                   commands, close);
        ImGui::End();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData());
    }
    state.counters["page_bytes"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_RecordInspectorFrame)->Arg(1024)->Arg(65536)->Unit(benchmark::kMicrosecond);

// The layout a new page costs once, in the frame it arrives.
void BM_RecordInspectorPageLayout(benchmark::State& state) {
    const bench::HeadlessToolkit toolkit(1200, 800);
    const std::string text = projected_text(static_cast<std::size_t>(state.range(0)));
    ImFont* font = ui::find_font(ui::TextStyle::Monospace);
    const float points = ui::text_style_font(ui::TextStyle::Monospace).points;
    for (auto _ : state) {
        auto rows = ui::inspector_text_rows(text, 700.0f, font, points);
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["page_bytes"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_RecordInspectorPageLayout)->Arg(1024)->Arg(65536)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
