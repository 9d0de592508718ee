// The sign-in callback listener while it waits for the browser:
//
// - BM_CancelLatency: the time from raising the cancel flag to the listener's return, the
//   flag raised at a random point of its 10 ms poll. `polls` is the median latency in poll
//   periods; the goal is at most two, and the program's last lines say whether it was met.
// - BM_IdleWait: the processor time the listener's thread uses while it waits 10 s with no
//   connection (reported; it should be near nothing), beside what a thread that only sleeps
//   10 ms a thousand times uses: the wake-ups themselves, the floor of any 10 ms poll.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "app/authentication/sign_in_callback_listener.hpp"
#include "bench_process.hpp"

namespace morvel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kGoalPolls = 2.0;
const std::string kState(64, 'a');

std::optional<double> g_polls;
std::optional<double> g_idle_cpu_ms;
std::optional<double> g_sleep_cpu_ms;

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Runs a listener on a free port on a thread of its own until `cancel` or `wait` ends it;
// `done` runs on that thread right after, with the thread's processor seconds it used.
std::optional<std::thread> start_listener(const CancelFlag& cancel, std::chrono::seconds wait,
                                          std::function<void(double)> done) {
    auto listener = open_sign_in_callback_listener(0);
    if (!listener)
        return std::nullopt;
    return std::thread(
        [&cancel, wait, done = std::move(done), listener = std::move(listener).value()]() mutable {
            const double start = thread_cpu_seconds();
            (void)run_sign_in_callback_listener(listener, listener.port(), kState,
                                                "https://id.test", cancel, Clock::now() + wait);
            done(thread_cpu_seconds() - start);
        });
}

void BM_CancelLatency(benchmark::State& state) {
    std::mt19937 random(53);
    std::uniform_int_distribution<int> offset_us(20000, 30000);
    std::vector<double> latencies;
    for (auto _ : state) {
        CancelFlag cancel{false};
        Clock::time_point returned;
        auto runner = start_listener(cancel, std::chrono::seconds(60),
                                     [&](double) { returned = Clock::now(); });
        if (!runner) {
            state.SkipWithError("no listening socket");
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(offset_us(random)));
        const auto raised = Clock::now();
        request_cancel(cancel);
        runner->join();
        const double seconds = std::chrono::duration<double>(returned - raised).count();
        state.SetIterationTime(seconds);
        latencies.push_back(seconds);
    }
    const double poll = std::chrono::duration<double>(kCallbackPollPeriod).count();
    g_polls = bench::median(latencies) / poll;
    state.counters["polls"] = *g_polls;
}
BENCHMARK(BM_CancelLatency)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_IdleWait(benchmark::State& state) {
    for (auto _ : state) {
        CancelFlag cancel{false};
        double cpu = 0;
        auto runner =
            start_listener(cancel, std::chrono::seconds(10), [&](double used) { cpu = used; });
        if (!runner) {
            state.SkipWithError("no listening socket");
            return;
        }
        runner->join();
        g_idle_cpu_ms = cpu * 1e3;
        state.counters["cpu_ms"] = *g_idle_cpu_ms;

        std::thread sleeper([&] {
            const double start = thread_cpu_seconds();
            for (int i = 0; i < 1000; ++i)
                std::this_thread::sleep_for(kCallbackPollPeriod);
            cpu = thread_cpu_seconds() - start;
        });
        sleeper.join();
        g_sleep_cpu_ms = cpu * 1e3;
        state.counters["sleep_only_cpu_ms"] = *g_sleep_cpu_ms;
    }
}
BENCHMARK(BM_IdleWait)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace morvel

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (morvel::g_polls) {
        std::printf("Cancel to return: %.2f polls of %lld ms (median); goal at most %.0f: %s\n",
                    *morvel::g_polls, static_cast<long long>(morvel::kCallbackPollPeriod.count()),
                    morvel::kGoalPolls, *morvel::g_polls <= morvel::kGoalPolls ? "met" : "NOT met");
    }
    if (morvel::g_idle_cpu_ms) {
        std::printf(
            "Waiting 10 s without a connection: %.1f ms of processor time (a thread that "
            "only sleeps 10 ms a thousand times: %.1f ms)\n",
            *morvel::g_idle_cpu_ms, morvel::g_sleep_cpu_ms.value_or(0));
    }
    return 0;
}
