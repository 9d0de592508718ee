// Verified raw downloads against the test service (tests/service/), in one run:
//
// Transfer: a sealed recording of 64 MiB in parts of 4,096 bytes is downloaded into a new
//   folder (every part checked, written and receipted, the job read twice and released),
//   against one `curl` process that fetches the same 16,384 part URLs over one connection with
//   the same headers. Reported: parts per second, MB/s and `x_curl`, the ratio of the times.
// Part decoding: the CPU time of decoding one part reply (a 4,096-byte JSON byte array) into a
//   Chunk, against nlohmann's DOM parse of the same body. `x_dom` is the ratio.
// Memory: the peak resident size after the 64 MiB download and after one at the size bound
//   (1 GiB in 262,144 parts; MORVEL_BENCH_DOWNLOAD_BOUND=0 skips it): one part is held at a
//   time, so the two should differ by no more than noise.
//
// The token reaches curl through a header file of mode 0600, never its command line.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/collaboration/investigation/download_worker.hpp"
#include "app/collaboration/service_transport.hpp"
#include "bench_process.hpp"
#include "collaboration/service_fixture.hpp"

namespace morvel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kPartBytes = 4096;
constexpr std::size_t kTransferBytes = 64u << 20;
constexpr std::size_t kBoundBytes = 1u << 30;

std::optional<double> g_x_curl;
std::optional<long> g_rss_64, g_rss_bound;

long peak_resident_kib() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A service holding one sealed recording of `bytes` bytes of device text.
struct SeededService {
    explicit SeededService(std::size_t bytes) {
        const std::string organization = service.add_organization();
        const std::string project = service.add_project({{"organization_id", organization}});
        // The service makes the bytes itself (routes_bulk.py), 128 MiB per request, so each
        // control request ends well inside the fixture's time-out.
        constexpr std::size_t kSlice = 128u << 20;
        std::string id;
        for (std::size_t start = 0; start < bytes; start += kSlice) {
            nlohmann::json fill = {{"bytes", std::min(kSlice, bytes - start)},
                                   {"chunk_size", kPartBytes},
                                   {"sealed", start + kSlice >= bytes}};
            if (id.empty())
                fill["project_id"] = project;
            else
                fill["recording_id"] = id;
            const auto reply = service.control("POST", "bulk-recordings", fill);
            if (reply.status != 201) {
                std::fprintf(stderr, "bulk fill refused: %s\n", reply.body.dump().c_str());
                std::exit(1);
            }
            id = reply.body.at("id");
        }
        auto call = prepare_service_call(validate_service_origin(service.address()).value(),
                                         make_shared_access_token(service.static_token()).value(),
                                         make_cancel_flag());
        recording = send_get_request(call.value(), {"v1", "recordings", id}, {}, decode_recording)
                        .value();
    }

    // Downloads the recording into a new folder below the service's; the time taken.
    std::optional<double> download(const std::string& name) {
        auto [sender, receiver] = make_channel<DownloadOutcome>(1);
        const auto start = Clock::now();
        run_download_worker({validate_service_origin(service.address()).value(),
                             make_shared_access_token(service.static_token()).value(),
                             make_cancel_flag(), make_cancel_flag(),
                             std::make_shared<DownloadProgress>(), recording,
                             service.folder() / name, std::move(sender), {}});
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        auto outcome = receiver.try_recv();
        if (!outcome || !outcome->result) {
            std::fprintf(stderr, "download failed: %s\n",
                         outcome ? format_service_error(outcome->result.error()).c_str()
                                 : "no outcome");
            return std::nullopt;
        }
        std::filesystem::remove_all(service.folder() / name);
        return seconds;
    }

    testing::CollaborationService service;
    Recording recording;
};

void BM_Download64MiB(benchmark::State& state) {
    SeededService seeded(kTransferBytes);
    // curl's job: the same parts of a job of its own, over one connection.
    auto call = prepare_service_call(validate_service_origin(seeded.service.address()).value(),
                                     make_shared_access_token(seeded.service.static_token()).value(),
                                     make_cancel_flag());
    auto reply = send_bodyless_request(call.value(), ServiceMethod::Post,
                                       {"v1", "recordings", seeded.recording.id, "downloads"});
    auto job = reply ? read_service_reply(call.value(), *reply.value(), true, decode_download_job)
                     : Result<DownloadJob, ServiceError>(err(reply.error()));
    if (!job) {
        state.SkipWithError("no download job for curl");
        return;
    }
    const auto headers = seeded.service.folder() / "curl-headers";
    const auto urls = seeded.service.folder() / "curl-urls";
    {
        std::ofstream out(headers);
        out << "Accept: application/json\nAuthorization: Bearer " << seeded.service.static_token()
            << "\n";
    }
    ::chmod(headers.c_str(), 0600);
    {
        std::ofstream out(urls);
        for (std::uint64_t k = 1; k <= job->through_ordinal; ++k)
            out << "url = \"" << seeded.service.address() << "v1/downloads/" << job->id
                << "/parts/" << k << "\"\noutput = \"/dev/null\"\n";
    }
    const std::vector<std::string> curl = {"curl", "-s", "--http1.1", "--noproxy", "*",
                                           "-H", "@" + headers.string(), "-K", urls.string()};
    std::vector<double> ratios, ours;
    int run = 0;
    for (auto _ : state) {
        const auto seconds = seeded.download("download-" + std::to_string(run++));
        if (!seconds) {
            state.SkipWithError("the download failed");
            return;
        }
        const auto reference = bench::time_process(curl);
        if (!reference) {
            state.SkipWithError("curl could not fetch the parts");
            return;
        }
        state.SetIterationTime(*seconds);
        ours.push_back(*seconds);
        ratios.push_back(*seconds / reference->wall);
    }
    g_rss_64 = peak_resident_kib();
    g_x_curl = bench::median(ratios);
    const double median = bench::median(ours);
    state.counters["parts_per_s"] = static_cast<double>(kTransferBytes / kPartBytes) / median;
    state.counters["MB_per_s"] = static_cast<double>(kTransferBytes) / 1e6 / median;
    state.counters["x_curl"] = *g_x_curl;
}
BENCHMARK(BM_Download64MiB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// One part reply as the service sends it.
std::string part_reply() {
    nlohmann::json bytes = nlohmann::json::array();
    for (std::size_t i = 0; i < kPartBytes; ++i)
        bytes.push_back(i % 256);
    return nlohmann::json{{"sequence", "4097"},
                          {"offset", "16773120"},
                          {"received_unix_micros", "1700000000004096"},
                          {"sha256", std::string(64, 'a')},
                          {"bytes", bytes}}
        .dump();
}

void BM_PartDecode(benchmark::State& state) {
    const std::string body = part_reply();
    for (auto _ : state) {
        auto chunk = decode_chunk(body);
        benchmark::DoNotOptimize(chunk);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(BM_PartDecode);

void BM_PartDomParse(benchmark::State& state) {
    const std::string body = part_reply();
    for (auto _ : state) {
        auto dom = nlohmann::json::parse(body);
        benchmark::DoNotOptimize(dom);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(BM_PartDomParse);

void BM_DownloadAtTheSizeBound(benchmark::State& state) {
    const char* wanted = std::getenv("MORVEL_BENCH_DOWNLOAD_BOUND");
    if (wanted && std::string(wanted) == "0") {
        state.SkipWithError("skipped by MORVEL_BENCH_DOWNLOAD_BOUND=0");
        return;
    }
    SeededService seeded(kBoundBytes);
    for (auto _ : state) {
        const auto seconds = seeded.download("bound");
        if (!seconds) {
            state.SkipWithError("the download failed");
            return;
        }
        state.SetIterationTime(*seconds);
    }
    g_rss_bound = peak_resident_kib();
    state.counters["peak_rss_MiB"] = static_cast<double>(*g_rss_bound) / 1024.0;
}
BENCHMARK(BM_DownloadAtTheSizeBound)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

}  // namespace
}  // namespace morvel

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    using namespace morvel;
    if (g_x_curl)
        std::printf("64 MiB download: %.2fx curl's time for the same parts\n", *g_x_curl);
    if (g_rss_64 && g_rss_bound)
        std::printf("peak resident size: %.1f MiB after 64 MiB, %.1f MiB after 1 GiB\n",
                    static_cast<double>(*g_rss_64) / 1024.0,
                    static_cast<double>(*g_rss_bound) / 1024.0);
    return 0;
}
