// The rhythm of a live share's requests as the test service receives them, on real clocks:
// the frame's live-sharing step runs every 50 ms for a signed-in operator whose share is
// ready, while the service notes each request's arrival (its request clock, routes_bulk.py).
//   sends       PUT live-invitations: resent 30 s after each successful send;
//   polls       GET me/live-invitations: every 3 s while the operator shares;
//   revocations DELETE live-invitations after the stop: the service refuses the first four
//               with 409, each retried 5 s after its failure arrives.
// Reported per kind: the gaps' count, their smallest and largest value, and `over_ms`, the
// largest amount by which a gap exceeds its interval (goal: within one 50 ms frame). A send's
// and a revocation's timer starts in the frame that applies the previous reply, so their gaps
// also hold that reply's round trip and up to one frame until it is applied; a poll's timer
// starts as the poll starts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/collaboration/live/live_sharing_pump.hpp"
#include "app/collaboration/live/live_sharing_state.hpp"
#include "app/collaboration/live/live_sharing_workers.hpp"
#include "app/wire/principal.hpp"
#include "bench_sharing.hpp"
#include "collaboration/service_fixture.hpp"

namespace morvel {
namespace {

using Clock = std::chrono::steady_clock;
using testing::CollaborationService;

constexpr auto kFrame = std::chrono::milliseconds(50);
constexpr int kRefusedRevocations = 4;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

// Frames every 50 ms until `done` holds or `limit` passes.
template <typename Done>
void frames_until(LiveSharingState& state, const CollaborationReadState& reads, Done done,
                  std::chrono::seconds limit) {
    const auto give_up = Clock::now() + limit;
    auto next = Clock::now();
    while (Clock::now() < give_up) {
        pump_live_sharing(state, reads, false, true);
        if (done())
            return;
        next += kFrame;
        std::this_thread::sleep_until(next);
    }
}

struct Gaps {
    std::vector<double> seconds;
    void report(benchmark::State& state, const std::string& name, double interval) const {
        state.counters[name + "_gaps"] = static_cast<double>(seconds.size());
        if (seconds.empty())
            return;
        const auto [low, high] = std::minmax_element(seconds.begin(), seconds.end());
        state.counters[name + "_min_s"] = *low;
        state.counters[name + "_max_s"] = *high;
        state.counters[name + "_over_ms"] = 1e3 * (*high - interval);
    }
};

// The gaps between the noted arrivals of `method` on paths ending in `suffix`.
Gaps gaps_of(const nlohmann::json& notes, const std::string& method, const std::string& suffix) {
    Gaps gaps;
    std::optional<double> last;
    for (const auto& note : notes) {
        const std::string path = note["path"];
        if (note["method"] != method || path.size() < suffix.size() ||
            path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const double at = note["at"];
        if (last)
            gaps.seconds.push_back(at - *last);
        last = at;
    }
    return gaps;
}

void BM_LiveShareRhythm(benchmark::State& state) {
    bench::SharingService sharing;
    CollaborationService& service = sharing.service;
    const Principal& me = sharing.me;
    const Principal& bob = sharing.bob;
    const std::string& organization = sharing.organization;
    const std::string& project = sharing.project;

    CollaborationReadState reads;
    reads.service_address = validate_service_origin(service.address()).value();
    reads.sign_in_credential = make_shared_access_token(service.static_token(0)).value();
    reads.principal = me;
    reads.request_generation = 1;
    LiveSharingState live;
    live.members_project_id = project;
    live.members = {StreamMember{bob.principal_id, "Bob"}};
    const std::string journal(32, 'a');
    const std::string stream(32, 'b');
    if (!start_live_share(reads, live_sharing_account(reads), live, {journal, stream, 1, 1},
                          {project, organization, "Bench", 0}, {bob.principal_id})
             .ok())
        fail("the share did not start");
    const auto clock = service.control("PUT", "request-clock",
                                       {{"refuse",
                                         {{{"method", "DELETE"},
                                           {"path", "/v1/recordings/*/live-invitations"},
                                           {"count", kRefusedRevocations},
                                           {"status", 409},
                                           {"code", "conflict"}}}}});
    if (clock.status != 200)
        fail("the service has no request clock");

    // Four sends (three gaps of 30 s), the polls meanwhile, then the stop and its revocations.
    Clock::duration sends_time{}, revocations_time{};
    for (auto _ : state) {
        const auto started = Clock::now();
        frames_until(
            live, reads, [] { return false; }, std::chrono::seconds(93));
        sends_time = Clock::now() - started;
        if (!live.share || live.share->sent_invitations.empty())
            fail("no invitation was sent: " + live.error_text.value_or("") +
                 live.send_retry_text.value_or(""));
        request_live_sharing_stop(live);
        const auto stopping = Clock::now();
        frames_until(
            live, reads, [&] { return !live.share.has_value(); }, std::chrono::seconds(60));
        revocations_time = Clock::now() - stopping;
        if (live.share)
            fail("the share did not end: " + live.error_text.value_or(""));
    }
    const auto notes = service.control("GET", "request-clock").body["requests"];
    const Gaps sends = gaps_of(notes, "PUT", "");  // every PUT is a send
    const Gaps polls = gaps_of(notes, "GET", "/v1/me/live-invitations");
    const Gaps revocations = gaps_of(notes, "DELETE", "/live-invitations");
    sends.report(state, "send", 30.0);
    polls.report(state, "poll", 3.0);
    revocations.report(state, "revoke", 5.0);
    state.counters["sends_phase_s"] = std::chrono::duration<double>(sends_time).count();
    state.counters["revoke_phase_s"] = std::chrono::duration<double>(revocations_time).count();
    std::printf("\nGaps between arrivals (s): sends");
    for (double g : sends.seconds)
        std::printf(" %.3f", g);
    std::printf("\n  revocations");
    for (double g : revocations.seconds)
        std::printf(" %.3f", g);
    std::printf("\n  polls");
    for (double g : polls.seconds)
        std::printf(" %.3f", g);
    std::printf("\n");
}
BENCHMARK(BM_LiveShareRhythm)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace morvel

BENCHMARK_MAIN();
