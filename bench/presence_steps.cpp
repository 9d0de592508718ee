// The presence steps of the frame (pump_presence_session and apply_presence_effects) with the
// remote view open in a tab and signed in:
//
//   idle     no lease: the link is checked and kept, nothing is started;
//   joined   a lease held, between two polls (the last request is recent), so the frame only
//            checks the link, the expiries and the timers.
//
// Reported per frame in nanoseconds and as a share of the 50 ms frame ("frame_share", goal:
// far below 0.1 %).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "app/collaboration/service_transport.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/collaboration/presence_steps.hpp"

namespace {

using namespace morvel;

constexpr double kFrameSeconds = 0.05;

std::unique_ptr<AppState> open_view_app(const platform::ManualClock& clock) {
    auto app = std::make_unique<AppState>();
    app->presence.os.clock = &clock;
    apply_monitor_defaults(app->monitor_set, MonitorDefaults{});
    app->remote_view_tab = RemoteViewTab{add_monitor_session(app->monitor_set).value(), 5};
    auto& reads = app->collaboration_reads;
    reads.service_address = validate_service_origin("https://collab.example.test/").value();
    reads.sign_in_credential = make_shared_access_token("token").value();
    Recording recording;
    recording.id = "0123456789abcdef0123456789abcdef";
    recording.organization_id = recording.project_id = recording.stream_id =
        "11111111111111111111111111111111";
    recording.epoch = 1;
    recording.can_view = true;
    reads.open_remote_view = OpenRemoteView{5, recording, {}};
    pump_presence_session(*app);
    return app;
}

void run(benchmark::State& state, bool joined) {
    const auto unix_now = std::chrono::seconds(1'800'000'000);
    platform::ManualClock clock{platform::WallTime(unix_now),
                                platform::MonotonicTime(std::chrono::seconds(1000))};
    auto app = open_view_app(clock);
    if (joined) {
        app->presence.lease = Lease{std::string(32, 'a'), std::string(32, 'b'),
                                    static_cast<std::uint64_t>(unix_now.count()) + 30};
        app->presence.last_renewal_at = app->presence.last_request_at = clock.monotonic_now();
    }
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        pump_presence_session(*app);
        apply_presence_effects(*app);
        benchmark::DoNotOptimize(app->presence.worker);
    }
    if (!app->presence.view_link || app->presence.worker)
        state.SkipWithError("the session did not stay idle");
    // Wall time per frame divided by the frame's 50 ms.
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    state.counters["frame_share"] =
        elapsed.count() / static_cast<double>(state.iterations()) / kFrameSeconds;
}

void BM_PresenceStepsIdle(benchmark::State& state) {
    run(state, false);
}
void BM_PresenceStepsJoined(benchmark::State& state) {
    run(state, true);
}

BENCHMARK(BM_PresenceStepsIdle);
BENCHMARK(BM_PresenceStepsJoined);

}  // namespace

BENCHMARK_MAIN();
