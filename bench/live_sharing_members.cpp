// Stream members loaded page by page through the frame's live-sharing step: 101 pages of 100
// members, so the last page meets the 10,000-member cap and drops the oldest 100. Reported: the
// mean time per page below the cap, the time of the page at the cap, and their ratio (near 1
// when dropping at the front is cheap).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "app/collaboration/live/live_sharing_pump.hpp"
#include "app/collaboration/service_transport.hpp"

namespace {

using namespace morvel;

// Pads n in hexadecimal to the 32 characters of an id, so ids sort in the order of their numbers:
// 100 ends in "064". The 33rd byte holds the terminator.
ResourceId numbered_id(std::size_t n) {
    char digits[33];
    std::snprintf(digits, sizeof digits, "%032zx", n);
    return digits;
}

void BM_MembersPagesUpToTheCap(benchmark::State& bench) {
    const ResourceId project(32, 'a');
    CollaborationReadState reads;
    reads.service_address = validate_service_origin("http://127.0.0.1:9/").value();
    reads.sign_in_credential = make_shared_access_token("token").value();
    reads.principal = Principal{ResourceId(32, 'f'), "https://id", "me"};
    platform::OsSeam os;
    // Every spawn fails, so the pump cannot start a thread through this seam and the results
    // placed by hand below are the ones it gets.
    os.spawn = [](std::string, std::function<void()>) -> Result<WorkerHandle<void>, std::string> {
        return err(std::string("no threads here"));
    };
    constexpr std::size_t kPages = 101;
    constexpr std::size_t kPerPage = 100;
    double below_seconds = 0;
    double at_cap_seconds = 0;
    std::size_t below_pages = 0;
    std::size_t at_cap_pages = 0;
    for (auto _ : bench) {
        LiveSharingState state;
        state.members_project_id = project;
        state.next_poll_at = os.clock->monotonic_now() + std::chrono::hours(1);
        for (std::size_t page = 0; page < kPages; ++page) {
            // The third field is the id of this page's last member, the fourth that of the
            // previous page's last member, empty on the first page. Page 1 holds members 101 to
            // 200 and carries 200 and 100.
            StreamMembersResult result{
                project,
                {},
                numbered_id((page + 1) * kPerPage),
                page == 0 ? std::nullopt : std::optional(numbered_id(page * kPerPage))};
            for (std::size_t n = 1; n <= kPerPage; ++n)
                result.members.push_back({numbered_id(page * kPerPage + n), "Member"});
            // The worker's result slot is filled before the pump sees it and its handle stays
            // empty, so one pump call can take the page without waiting. Building it here keeps
            // that cost out of the timed span.
            state.members_worker =
                LiveSharingWorker{make_cancel_flag(),
                                  {},
                                  std::make_shared<std::optional<LiveSharingResult>>(
                                      LiveSharingResult(StreamMembersOutcome(std::move(result)))),
                                  reads.request_generation};
            // Must be read before the pump changes the size. With the cap at 10,000, page 99 gives
            // 9,900 + 100, which is not above it; page 100 gives 10,100, so each iteration has one
            // page at the cap.
            const bool at_cap = state.members.size() + kPerPage > kLiveSharingMembersCap;
            const auto start = std::chrono::steady_clock::now();
            pump_live_sharing(state, reads, false, false, os);
            const double took =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            (at_cap ? at_cap_seconds : below_seconds) += took;
            ++(at_cap ? at_cap_pages : below_pages);
        }
        benchmark::DoNotOptimize(state.members.size());
        // Without a truncated list of exactly the cap's size, the at-cap time would not measure
        // dropping.
        if (!state.members_truncated || state.members.size() != kLiveSharingMembersCap)
            bench.SkipWithError("the cap was not reached");
    }
    const double below = below_seconds / static_cast<double>(below_pages);
    const double at_cap = at_cap_seconds / static_cast<double>(at_cap_pages);
    bench.counters["below_cap_us_per_page"] = below * 1e6;
    bench.counters["at_cap_us_per_page"] = at_cap * 1e6;
    bench.counters["at_cap_over_below"] = at_cap / below;
}
// The benchmark's own time also includes building the pages; the counters cover the pump calls
// alone.
BENCHMARK(BM_MembersPagesUpToTheCap)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
