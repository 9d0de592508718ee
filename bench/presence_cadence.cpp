// The presence rhythm of one joined viewer against the test service, on real clocks: an
// application signed in with a static token opens a sealed recording, joins, and runs its
// frames every 50 ms for one minute. Reported:
//   refreshes_per_min   the viewer's reads of the participants (one per refresh) in the minute;
//   cadence_ratio       refreshes_per_min against the 60 a one-second poll gives (goal: near 1,
//                       a little below since each poll waits for the last reply);
//   renewals_per_min    lease renewals (PUT presence/{lease}) in the minute (5 or 6 by phase);
//   renewal_interval_ms the mean interval between the session's renewal instants (goal: 10 s);
//   renewal_jitter_ms   the largest distance of a renewal interval, as the session's own
//                       renewal instants show it, from 10 s (goal: at most one 50 ms frame).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/app_frame.hpp"
#include "app/shell/collaboration/presence_steps.hpp"
#include "app/shell/startup_fixtures.hpp"
#include "collaboration/service_fixture.hpp"
#include "e2e/static_sign_in.hpp"

namespace {

using namespace morvel;
using Clock = std::chrono::steady_clock;

constexpr auto kFrame = std::chrono::milliseconds(50);

// Frames every 50 ms until `done` holds or `limit` passes; `each` runs after every frame.
template <typename Done, typename Each>
bool frames_until(AppState& app, Done done, std::chrono::milliseconds limit, Each each) {
    const auto give_up = Clock::now() + limit;
    auto next = Clock::now();
    while (Clock::now() < give_up) {
        testing::run_frame(app);
        each();
        if (done())
            return true;
        next += kFrame;
        std::this_thread::sleep_until(next);
    }
    return false;
}

[[noreturn]] void fail(benchmark::State& state, const char* what) {
    state.SkipWithError(what);
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

void BM_JoinedViewerForOneMinute(benchmark::State& state) {
    testing::CollaborationService service;
    const std::string organization = service.add_organization();
    const std::string project =
        service.add_project({{"organization_id", organization}, {"name", "Bench"}});
    const std::string recording_id =
        service
            .add_recording({{"project_id", project}, {"text", "a\nb\nc\n"}, {"sealed", true}})["id"]
            .get<std::string>();
    auto recording = fetch_recording(testing::service_call(service, 0), recording_id);
    auto app = testing::app_state_from(testing::startup_without_folders());
    if (!recording || !testing::sign_in_with_static_token(*app, service))
        fail(state, "no sign-in");
    const auto nothing = [] {};
    if (!frames_until(
            *app, [&] { return app->collaboration_reads.principal.has_value(); },
            std::chrono::seconds(20), nothing))
        fail(state, "no account");
    update_app_frame(*app, {});
    app->frame.collaboration_commands.push_back(
        collaboration_command::OpenRemoteView{recording.value()});
    finish_app_frame(*app);
    if (!frames_until(
            *app, [&] { return app->presence.view_link != nullptr; }, std::chrono::seconds(20),
            nothing) ||
        !run_presence_command(*app, {PresenceCommand::JoinCollaboration{}}))
        fail(state, "no view to join");
    if (!frames_until(
            *app, [&] { return app->presence.lease.has_value(); }, std::chrono::seconds(20),
            nothing))
        fail(state, "no lease");

    const std::string presence = "/v1/recordings/" + recording_id + "/presence";
    const std::string renewal = presence + "/" + app->presence.lease->lease_id;
    for (auto _ : state) {
        service.clear_request_log();
        std::vector<platform::MonotonicTime> renewals;
        std::optional<platform::MonotonicTime> last = app->presence.last_renewal_at;
        frames_until(
            *app, [] { return false; }, std::chrono::minutes(1),
            [&] {
                const auto at = app->presence.last_renewal_at;
                if (at && at != last)
                    renewals.push_back(*at);
                last = at;
            });
        const auto log = service.request_log();
        const auto count = [&](const char* method, const std::string& target) {
            return static_cast<double>(std::count_if(log.begin(), log.end(), [&](const auto& e) {
                return e["method"] == method && e["target"] == target;
            }));
        };
        double jitter_ms = 0;
        double total_ms = 0;
        for (std::size_t i = 1; i < renewals.size(); ++i) {
            const auto interval = renewals[i] - renewals[i - 1];
            const double off =
                std::chrono::duration<double, std::milli>(interval - std::chrono::seconds(10))
                    .count();
            jitter_ms = std::max(jitter_ms, std::abs(off));
            total_ms += std::chrono::duration<double, std::milli>(interval).count();
        }
        const double refreshes = count("GET", presence);
        state.counters["refreshes_per_min"] = refreshes;
        state.counters["cadence_ratio"] = refreshes / 60.0;
        state.counters["renewals_per_min"] = count("PUT", renewal);
        state.counters["renewal_jitter_ms"] = jitter_ms;
        state.counters["renewal_interval_ms"] =
            renewals.size() > 1 ? total_ms / static_cast<double>(renewals.size() - 1) : 0.0;
    }
}
BENCHMARK(BM_JoinedViewerForOneMinute)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
