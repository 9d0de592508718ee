// The collaboration transport against the test service (tests/service/), in one run:
//
// - BM_TwentyLargeGets: 20 sequential GETs of a 2 MiB JSON reply through send_get_request
//   (the decoder takes only the body's length), the client built on the first, paired in each
//   iteration with one `curl` process that fetches the same URL 20 times over one connection
//   with the same headers. `x_curl` is the median of the pairs' ratios; the goal is at most
//   1.5, and the program's last line says whether it was met.
// - BM_ThousandSmallGets: 1,000 small GETs with one token; `connections` is the number of TCP
//   connections that the service saw carry them (one is the goal) and `median_us` the median
//   latency of one request.
//
// The token reaches curl through a header file of mode 0600, never its command line.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/collaboration/service_transport.hpp"
#include "bench_process.hpp"
#include "collaboration/service_fixture.hpp"

namespace morvel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLargeGets = 20;
constexpr std::size_t kLargeReply = 2 * 1024 * 1024;
constexpr int kSmallGets = 1000;
constexpr double kGoal = 1.5;

WireRead<std::size_t> body_length(std::string_view body) {
    return body.size();
}

std::optional<double> g_ratio;
std::string g_failure;

// The URL of /v1/me and the service that answers it with a 2 MiB body.
struct LargeReplyService {
    LargeReplyService() {
        service.add_fault({{"kind", "oversize"}, {"size", kLargeReply}, {"framing", "length"}});
        url = service.address() + "v1/me";
        header_file = service.folder() / "curl-headers";
        std::ofstream out(header_file);
        out << "Accept: application/json\n"
            << "Authorization: Bearer " << service.static_token() << "\n";
        out.close();
        ::chmod(header_file.c_str(), 0600);
    }
    testing::CollaborationService service;
    std::string url;
    std::filesystem::path header_file;
};

// Twenty GETs through the transport with a fresh token holder (so the client and its
// connection are made inside the timing, as curl's are). False when one failed.
bool twenty_gets(const LargeReplyService& s) {
    auto token = make_shared_access_token(s.service.static_token());
    auto address = validate_service_origin(s.service.address());
    if (!token || !address)
        return false;
    auto call = prepare_service_call(address.value(), token.value(), make_cancel_flag());
    if (!call)
        return false;
    for (int i = 0; i < kLargeGets; ++i) {
        auto reply = send_get_request(call.value(), {"v1", "me"}, {}, body_length);
        if (!reply || reply.value() != kLargeReply)
            return false;
    }
    return true;
}

void BM_TwentyLargeGets(benchmark::State& state) {
    LargeReplyService s;
    std::vector<std::string> curl = {
        "curl", "-s", "--http1.1", "--noproxy", "*", "-H", "@" + s.header_file.string()};
    for (int i = 0; i < kLargeGets; ++i)
        curl.push_back(s.url);

    std::vector<double> ours, theirs, ratios;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!twenty_gets(s)) {
            state.SkipWithError("a GET through the transport failed");
            g_failure = "a GET through the transport failed";
            return;
        }
        const double ours_s = std::chrono::duration<double>(Clock::now() - start).count();
        const auto reference = bench::time_process(curl);
        if (!reference) {
            state.SkipWithError("curl could not fetch the URL");
            g_failure = "curl could not fetch the URL (is curl installed?)";
            return;
        }
        state.SetIterationTime(ours_s);
        ours.push_back(ours_s);
        theirs.push_back(reference->wall);
        ratios.push_back(ours_s / reference->wall);
    }
    g_ratio = bench::median(ratios);
    state.SetBytesProcessed(state.iterations() * kLargeGets *
                            static_cast<std::int64_t>(kLargeReply));
    state.counters["ours_ms"] = 1e3 * bench::median(ours);
    state.counters["curl_ms"] = 1e3 * bench::median(theirs);
    state.counters["x_curl"] = *g_ratio;
}
BENCHMARK(BM_TwentyLargeGets)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

void BM_ThousandSmallGets(benchmark::State& state) {
    testing::CollaborationService service;
    auto token = make_shared_access_token(service.static_token()).value();
    auto call = prepare_service_call(validate_service_origin(service.address()).value(), token,
                                     make_cancel_flag());
    if (!call) {
        state.SkipWithError("the client could not be built");
        return;
    }
    std::vector<double> latencies;
    latencies.reserve(kSmallGets);
    for (auto _ : state) {
        for (int i = 0; i < kSmallGets; ++i) {
            const auto start = Clock::now();
            auto reply = send_get_request(call.value(), {"v1", "me"}, {}, body_length);
            latencies.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            if (!reply) {
                state.SkipWithError("a small GET failed");
                return;
            }
        }
    }
    state.counters["requests"] = static_cast<double>(latencies.size());
    state.counters["connections"] = static_cast<double>(service.connection_count());
    state.counters["median_us"] = 1e6 * bench::median(latencies);
}
BENCHMARK(BM_ThousandSmallGets)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace morvel

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (morvel::g_ratio) {
        std::printf("20 GETs of 2 MiB: %.2fx curl's time; goal at most %.1fx: %s\n",
                    *morvel::g_ratio, morvel::kGoal,
                    *morvel::g_ratio <= morvel::kGoal ? "met" : "NOT met");
    } else if (!morvel::g_failure.empty()) {
        std::printf("20 GETs of 2 MiB against curl not measured: %s\n", morvel::g_failure.c_str());
    }
    return 0;
}
