// One frame of the "Share live logs" window with its teammate list of 10 and of 10,000 loaded
// members, on a headless toolkit context (layout and draw lists, no rendering): only the
// visible rows are built, so the two should cost about the same. The members are a project
// team on the test service, loaded the way the window has them loaded: an application signed
// in to the service carries out "load teammates" and then "more teammates" until the last
// page, and the window draws from its live-sharing state. Beside it, the cost of one untick in
// a selection of 50 and of 10,000 of those members' principal ids.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/collaboration/live/live_share_draft.hpp"
#include "app/shell/collaboration/live_sharing_actions.hpp"
#include "bench_toolkit.hpp"
#include "collaboration/service_fixture.hpp"
#include "collaboration/signed_in_app.hpp"
#include "ui/collaboration/live/share_live_logs_window.hpp"
#include "ui/collaboration/live/share_live_rules.hpp"

namespace {

using namespace morvel;
using morvel::testing::CollaborationService;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

// A project open to the whole organization of `members` teammates besides the signed-in
// sharer, who publishes into it; the application signed in as the sharer with the project
// loaded and the whole team loaded page by page.
class LoadedTeam {
  public:
    explicit LoadedTeam(int members) {
        const auto& me = service_.static_principal();
        const std::string organization = service_.add_organization("Lab");
        project_ = service_.add_project({{"organization_id", organization},
                                         {"name", "Bench"},
                                         {"publishers", {{{"issuer", me.issuer},
                                                          {"subject", me.subject}}}}});
        if (service_.control("POST", "administration/member-batch",
                             {{"organization_id", organization},
                              {"issuer", "https://batch-issuer.morvel.test"},
                              {"count", members}})
                .status != 201)
            fail("the team could not be seeded");
        signed_in_ = std::make_unique<morvel::testing::SignedInApp>(
            service_, std::vector<Project>{{project_, organization, "Bench", true}});
        AppState& app = signed_in_->app;
        load(live_sharing_action::LoadTeammates{project_});
        while (app.live_sharing.members_next_after)
            load(live_sharing_action::LoadMoreTeammates{project_});
        if (app.live_sharing.members.size() != static_cast<std::size_t>(members))
            fail("the team did not load: " + std::to_string(app.live_sharing.members.size()) +
                 " of " + std::to_string(members) + " members");
    }

    const AppState& app() const { return signed_in_->app; }
    const std::string& project() const { return project_; }

  private:
    void load(const LiveSharingAction& action) {
        AppState& app = signed_in_->app;
        carry_out_live_sharing_action(app, action);
        if (app.live_sharing.error_text)
            fail(*app.live_sharing.error_text);
        if (!morvel::testing::pump_frames_until(app, [&] { return !app.live_sharing.members_worker; }) ||
            app.live_sharing.error_text)
            fail("a teammates page did not load");
    }

    CollaborationService service_;
    std::string project_;
    std::unique_ptr<morvel::testing::SignedInApp> signed_in_;
};

const LoadedTeam& team(int members) {
    static const LoadedTeam small(10);
    static const LoadedTeam large(10'000);
    return members == 10 ? small : large;
}

void BM_TeammatePickerFrame(benchmark::State& state) {
    const LoadedTeam& loaded = team(static_cast<int>(state.range(0)));
    const AppState& app = loaded.app();
    const LiveSharingState& live = app.live_sharing;
    const bench::HeadlessToolkit toolkit(1200, 800);
    ImGuiIO& io = ImGui::GetIO();

    // The window for a monitor whose capture is unchanged, the project chosen and its team
    // asked for, two teammates ticked.
    const LiveCaptureSource source{std::string(32, 'a'), std::string(32, 'b'), 1, 1, true};
    LiveShareDraft draft;
    draft.monitor_title = "Monitor 1";
    draft.capture_source = source;
    draft.selected_project_id = loaded.project();
    draft.teammates_requested_for = loaded.project();
    draft.selected_teammates = {live.members[1].principal_id, live.members[3].principal_id};
    const float width = ui::share_live_content_width(io.DisplaySize.x);
    for (auto _ : state) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(width + 32.0f, io.DisplaySize.y));
        ImGui::Begin("Share live logs", nullptr, ImGuiWindowFlags_NoDecoration);
        LiveSharingWindowAction slot;
        bool close_request = false;
        ui::share_live_logs_window(io.DisplaySize.y, live, draft, source, app.collaboration_reads,
                                   slot, close_request);
        ImGui::End();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData());
        if (!std::holds_alternative<std::monostate>(slot) || close_request)
            state.SkipWithError("the window asked for something");
    }
    state.counters["members"] = static_cast<double>(live.members.size());
}
BENCHMARK(BM_TeammatePickerFrame)->Arg(10)->Arg(10'000)->Unit(benchmark::kMicrosecond);

void BM_TeammateUntick(benchmark::State& state) {
    const auto& members = team(10'000).app().live_sharing.members;
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<std::string> ticked;
    for (std::size_t n = 0; n < count; ++n)
        ticked.push_back(members[n].principal_id);
    const std::string middle = ticked[count / 2];
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> selected = ticked;
        state.ResumeTiming();
        ui::apply_teammate_tick(selected, middle, false);
        benchmark::DoNotOptimize(selected.data());
    }
    state.counters["selected"] = static_cast<double>(count);
}
BENCHMARK(BM_TeammateUntick)->Arg(50)->Arg(10'000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
