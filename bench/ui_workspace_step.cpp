// The frame's collaboration workspace step (the workspace panel drawn on a headless toolkit
// context, then what it recorded carried out) and the remote view's drain
// (drain_remote_view_results), with a remote view open on a recording of the test service and
// every worker idle, against the same two steps of an application signed in to the same
// service with no remote view, in the same run. The two applications take turns in every
// iteration, so both see the same load. Reported per frame: the two steps of each, and
// `x_no_view`, the median of the pairs' ratios (view open / no view).
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/app_frame.hpp"
#include "app/shell/collaboration/remote_view_results.hpp"
#include "app/shell/startup_fixtures.hpp"
#include "bench_process.hpp"
#include "bench_toolkit.hpp"
#include "collaboration/service_fixture.hpp"
#include "e2e/static_sign_in.hpp"
#include "ui/collaboration/workspace_panel.hpp"

namespace {

using namespace morvel;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kLines = 10'000;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

// Frames every 10 ms until `done` holds; false after `limit`.
template <typename Done>
bool frames_until(AppState& app, Done done, std::chrono::seconds limit) {
    const auto give_up = Clock::now() + limit;
    while (Clock::now() < give_up) {
        testing::run_frame(app);
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::unique_ptr<AppState> signed_in(const testing::CollaborationService& service) {
    auto app = testing::app_state_from(testing::startup_without_folders());
    if (!testing::sign_in_with_static_token(*app, service))
        fail("no sign-in");
    if (!frames_until(
            *app, [&] { return app->collaboration_reads.principal.has_value(); },
            std::chrono::seconds(20)))
        fail("no account");
    return app;
}

bool workers_idle(const AppState& app) {
    const InvestigationState& i = app.investigation;
    return !app.collaboration_reads.pending_read && !i.filter_worker && !i.inspection_worker &&
           !i.search_worker && !i.export_worker;
}

// The workspace step of one frame in a toolkit frame of its own, then the drain; the times of
// the two.
struct StepTimes {
    double workspace = 0;
    double drain = 0;
};
StepTimes time_steps(AppState& app) {
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    ImGui::NewFrame();
    const auto start = Clock::now();
    ui::handle_remote_view_command(app, 0, 0, 1200, 800);
    const auto drawn = Clock::now();
    drain_remote_view_results(app);
    const auto drained = Clock::now();
    ImGui::Render();
    return {seconds(drawn - start), seconds(drained - drawn)};
}

void BM_WorkspaceStepWithAndWithoutView(benchmark::State& state) {
    testing::CollaborationService service;
    const std::string organization = service.add_organization();
    const std::string project =
        service.add_project({{"organization_id", organization}, {"name", "Bench"}});
    std::string text;
    for (std::size_t i = 0; i < kLines; ++i)
        text += "[12:00:00.000][INFO][sensor] sample " + std::to_string(i) +
                " temperature=21.5 humidity=40\n";
    const std::string recording_id =
        service.add_recording({{"project_id", project}, {"text", text}, {"sealed", true}})["id"]
            .get<std::string>();
    auto recording = fetch_recording(testing::service_call(service, 0), recording_id);
    if (!recording)
        fail("no recording");

    auto viewing = signed_in(service);
    auto plain = signed_in(service);
    update_app_frame(*viewing, {});
    viewing->frame.collaboration_commands.push_back(
        collaboration_command::OpenRemoteView{recording.value()});
    finish_app_frame(*viewing);
    const auto loaded = [&] {
        const auto& view = viewing->collaboration_reads.open_remote_view;
        return view && !view->snapshot.rows.empty() && workers_idle(*viewing) &&
               viewing->remote_view_tab.has_value();
    };
    if (!frames_until(*viewing, loaded, std::chrono::seconds(30)))
        fail("the remote view did not load");
    // A few frames more, so that the view settles (filter snapshot, notices).
    frames_until(
        *viewing, [] { return false; }, std::chrono::seconds(1));
    if (!loaded() || !workers_idle(*plain))
        fail("a worker still runs");

    const bench::HeadlessToolkit toolkit(1200, 800);

    std::vector<double> view_workspace, view_drain, plain_workspace, plain_drain, ratios;
    bool view_first = true;
    for (auto _ : state) {
        StepTimes with{}, without{};
        if (view_first) {
            with = time_steps(*viewing);
            without = time_steps(*plain);
        } else {
            without = time_steps(*plain);
            with = time_steps(*viewing);
        }
        view_first = !view_first;
        view_workspace.push_back(with.workspace);
        view_drain.push_back(with.drain);
        plain_workspace.push_back(without.workspace);
        plain_drain.push_back(without.drain);
        const double both = with.workspace + with.drain;
        const double neither = without.workspace + without.drain;
        ratios.push_back(neither > 0 ? both / neither : 0);
    }
    if (!loaded() || !workers_idle(*viewing))
        state.SkipWithError("the view closed or a worker started while measuring");
    state.counters["rows_loaded"] =
        static_cast<double>(viewing->collaboration_reads.open_remote_view->snapshot.rows.size());
    state.counters["view_workspace_ns"] = 1e9 * bench::median(view_workspace);
    state.counters["view_drain_ns"] = 1e9 * bench::median(view_drain);
    state.counters["plain_workspace_ns"] = 1e9 * bench::median(plain_workspace);
    state.counters["plain_drain_ns"] = 1e9 * bench::median(plain_drain);
    state.counters["x_no_view"] = bench::median(ratios);
}
BENCHMARK(BM_WorkspaceStepWithAndWithoutView)->Iterations(20'000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
