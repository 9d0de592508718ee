// Publishing a journal against the test service (tests/service/), in one run:
//
// - BM_UploadSinglePuts and BM_UploadBatches: a journal of 4,096-byte blocks (8 MiB, or
//   MORVEL_BENCH_UPLOAD_MIB up to 64) read from its file by the client's upload reader and
//   uploaded through run_publish_request as one PUT per block and as runs of 16 blocks, five
//   pairs each, each iteration into a freshly registered recording, paired with one `curl`
//   process that sends the same request bodies to another fresh recording of the same service
//   over one connection. The service is the common bottleneck, so `x_curl` (the median of the
//   pairs' ratios) shows what the client adds. The test service takes in about 200 KB a
//   second on a loaded machine, so a pair of the whole 64 MiB journal would take over ten
//   minutes; five pairs of 8 MiB give the median in a few.
// - BM_FinalHash: the final hash of the same journal through start_final_hash_verification,
//   paired with `sha256sum` of the journal file (`x_sha256sum`).
// - BM_ReaderStopLatency: from stop_journal_upload_reader to the end of the reader's thread.
//
// The journal lives on /dev/shm when there is one. The token reaches curl through a config file
// of mode 0600, never its command line.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/collaboration/publish_journal.hpp"
#include "app/collaboration/publishing/final_hash_verification.hpp"
#include "app/collaboration/publishing/journal_upload_reader.hpp"
#include "app/collaboration/publishing/publish_request.hpp"
#include "app/wire/chunk.hpp"
#include "app/wire/resource_id.hpp"
#include "bench_folders.hpp"
#include "bench_process.hpp"
#include "bench_publish.hpp"
#include "collaboration/service_fixture.hpp"

namespace morvel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kBlock = 4096;
constexpr std::size_t kRun = 16;
// A block's frame and the checkpoint after it, with room to spare.
constexpr std::size_t kFrameOverhead = 100;

std::size_t journal_mib() {
    const char* text = std::getenv("MORVEL_BENCH_UPLOAD_MIB");
    const long mib = text ? std::strtol(text, nullptr, 10) : 8;
    return mib > 0 && mib <= 64 ? static_cast<std::size_t>(mib) : 8;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One service, one project the static principal publishes into, and one journal.
struct Bench : bench::PublishingProject {
    Bench() {
        folder = bench::scratch("publish-upload", bench::memory_folder());
        // As many full blocks as the journal file holds with their frames and checkpoints.
        std::vector<std::size_t> sizes(journal_mib() * 1024 * 1024 / (kBlock + kFrameOverhead),
                                       kBlock);
        journal = testing::write_journal(folder, sizes);
        static_cast<bench::PublishingProject&>(*this) = bench::publishing_project(service);
        config = folder / "curl.config";
    }
    ~Bench() { std::filesystem::remove_all(folder); }

    // A registered recording for the journal's blocks under a fresh id.
    std::optional<PublishTarget> fresh_recording() {
        return bench::register_recording(call, project, organization, journal, "Upload benchmark");
    }

    // Writes curl's config: the same bodies as the client's runs of `run` blocks, sent to
    // `recording` one request after another over one connection.
    void write_curl_config(const std::string& recording, std::size_t run) {
        std::ofstream out(config);
        const std::string base = service.address() + "v1/recordings/" + recording;
        std::size_t n = 0;
        for (std::size_t first = 0; first < journal.blocks.size(); first += run, ++n) {
            const std::size_t count = std::min(run, journal.blocks.size() - first);
            std::vector<Chunk> chunks;
            for (std::size_t i = first; i < first + count; ++i) {
                const RawBlock& b = journal.blocks[i];
                chunks.push_back(Chunk{b.sequence, b.raw_offset, b.receive_time,
                                       encode_hex_lower(sha256(b.data)), b.data});
            }
            std::string body;
            if (count == 1) {
                serialize_upload_chunk(chunks[0], body);
            } else {
                body = serialize_upload_batch(first + 1, chunks);
            }
            const auto body_file = folder / ("body-" + std::to_string(n));
            std::ofstream(body_file, std::ios::binary) << body;
            if (n > 0)
                out << "next\n";
            out << "url = \"" << base
                << (count == 1 ? "/chunks/" + std::to_string(first + 1) : std::string("/batch"))
                << "\"\nrequest = \"" << (count == 1 ? "PUT" : "POST") << "\"\n"
                << "header = \"Accept: application/json\"\n"
                << "header = \"Content-Type: application/json\"\n"
                << "header = \"Authorization: Bearer " << service.static_token() << "\"\n"
                << "data-binary = \"@" << body_file.string() << "\"\n"
                << "output = \"/dev/null\"\nfail\n";
        }
        out.close();
        ::chmod(config.c_str(), 0600);
    }

    testing::CollaborationService service;
    std::filesystem::path folder;
    testing::WrittenJournal journal;
    std::filesystem::path config;
};

Bench& shared_bench() {
    static Bench bench;
    return bench;
}

std::optional<double> g_single_ratio, g_batch_ratio, g_hash_ratio;

// Sends the journal's blocks to `target` as a publication does: the client's upload reader
// reads them from the journal file, at most `run` blocks per answer, and each answer goes out
// as one upload once it is read. False when the reader or an upload failed.
bool upload_from_journal(Bench& b, const PublishTarget& target, std::size_t run) {
    auto reader = start_journal_upload_reader(b.journal.path, b.journal.identity, Position{0, 0},
                                              run);
    if (!reader)
        return false;
    const Position end = b.journal.snapshot.committed_position;
    bool ok = true;
    for (std::uint64_t sent = 0; ok && sent < end.blocks;) {
        UploadReadAnswer answer;
        ok = request_upload_read(reader.value(), end).ok() &&
             reader.value().answers.recv_for(std::chrono::seconds(60), answer) ==
                 RecvStatus::Received;
        reader.value().busy = false;
        auto* blocks = ok ? std::get_if<std::vector<RawBlock>>(&answer) : nullptr;
        if (blocks == nullptr || blocks->empty()) {
            ok = false;  // the reader refused, or ended before the journal's end
            break;
        }
        const std::uint64_t ordinal = blocks->front().sequence;
        sent = blocks->back().sequence;
        auto part = std::make_shared<const std::vector<RawBlock>>(std::move(*blocks));
        ok = std::holds_alternative<Uploaded>(
            run_publish_request(b.call, target, UploadOperation{std::move(part), ordinal}));
        ok = ok && sent <= end.blocks;
    }
    stop_journal_upload_reader(reader.value());
    reader.value().thread.join();
    return ok;
}

void upload_benchmark(benchmark::State& state, std::size_t run, std::optional<double>& ratio) {
    Bench& b = shared_bench();
    std::vector<double> ours, theirs, ratios;
    for (auto _ : state) {
        auto target = b.fresh_recording();
        auto reference = b.fresh_recording();
        if (!target || !reference) {
            state.SkipWithError("the recording could not be registered");
            return;
        }
        b.write_curl_config(reference->recording, run);
        const auto start = Clock::now();
        if (!upload_from_journal(b, *target, run)) {
            state.SkipWithError("an upload through the client failed");
            return;
        }
        const double ours_s = seconds_since(start);
        const auto curl = bench::time_process(
            {"curl", "-s", "--http1.1", "--noproxy", "*", "--config", b.config.string()});
        if (!curl) {
            state.SkipWithError("curl could not upload the same bodies");
            return;
        }
        state.SetIterationTime(ours_s);
        ours.push_back(ours_s);
        theirs.push_back(curl->wall);
        ratios.push_back(ours_s / curl->wall);
    }
    ratio = bench::median(ratios);
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(b.journal.snapshot.committed_position.bytes));
    state.counters["ours_s"] = bench::median(ours);
    state.counters["curl_s"] = bench::median(theirs);
    state.counters["x_curl"] = *ratio;
}

void BM_UploadSinglePuts(benchmark::State& state) {
    upload_benchmark(state, 1, g_single_ratio);
}
// Five pairs for a median that one disturbed pair does not move.
BENCHMARK(BM_UploadSinglePuts)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_UploadBatches(benchmark::State& state) {
    upload_benchmark(state, kRun, g_batch_ratio);
}
BENCHMARK(BM_UploadBatches)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_FinalHash(benchmark::State& state) {
    Bench& b = shared_bench();
    std::vector<double> ours, theirs, ratios;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto handle = start_final_hash_verification(b.journal.snapshot, b.journal.identity, {},
                                                    b.journal.snapshot.committed_position);
        FinalHashResult result;
        if (!handle || handle.value().answer.recv_for(std::chrono::seconds(60), result) !=
                           RecvStatus::Received ||
            !std::holds_alternative<FinalHashProof>(result)) {
            state.SkipWithError("the final hash failed");
            return;
        }
        handle.value().thread.join();
        const double ours_s = seconds_since(start);
        const auto reference = bench::time_process({"sha256sum", b.journal.path.string()});
        if (!reference) {
            state.SkipWithError("sha256sum could not run");
            return;
        }
        state.SetIterationTime(ours_s);
        ours.push_back(ours_s);
        theirs.push_back(reference->wall);
        ratios.push_back(ours_s / reference->wall);
    }
    g_hash_ratio = bench::median(ratios);
    state.counters["ours_ms"] = 1e3 * bench::median(ours);
    state.counters["sha256sum_ms"] = 1e3 * bench::median(theirs);
    state.counters["x_sha256sum"] = *g_hash_ratio;
}
BENCHMARK(BM_FinalHash)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_ReaderStopLatency(benchmark::State& state) {
    Bench& b = shared_bench();
    std::vector<double> latencies;
    for (auto _ : state) {
        auto reader = start_journal_upload_reader(b.journal.path, b.journal.identity, {}, 1);
        if (!reader || !request_upload_read(reader.value(), Position{1, kBlock})) {
            state.SkipWithError("the reader could not start");
            return;
        }
        UploadReadAnswer answer;
        (void)reader.value().answers.recv_for(std::chrono::seconds(20), answer);
        reader.value().busy = false;
        // The reader now waits for its next request.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto start = Clock::now();
        stop_journal_upload_reader(reader.value());
        while (!reader.value().thread.is_finished())
            std::this_thread::yield();
        const double latency = seconds_since(start);
        reader.value().thread.join();
        state.SetIterationTime(latency);
        latencies.push_back(latency);
    }
    state.counters["median_ms"] = 1e3 * bench::median(latencies);
}
BENCHMARK(BM_ReaderStopLatency)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

}  // namespace
}  // namespace morvel

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto line = [](const char* what, const std::optional<double>& ratio, const char* of) {
        if (ratio)
            std::printf("%s: %.2fx %s's time\n", what, *ratio, of);
    };
    std::printf("journal file of up to %zu MiB in blocks of %zu bytes\n", morvel::journal_mib(),
                morvel::kBlock);
    line("single PUTs", morvel::g_single_ratio, "curl");
    line("16-block batches", morvel::g_batch_ratio, "curl");
    line("final hash", morvel::g_hash_ratio, "sha256sum");
    return 0;
}
