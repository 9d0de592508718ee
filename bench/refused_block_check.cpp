// The check that follows a block refused as already held, far into a long recording, against the
// test service (tests/service/): a journal of MORVEL_BENCH_CHECK_BLOCKS blocks (100,000 by
// default, at least 100,000) whose recording the service holds whole, its last block stored
// while its reply was lost. The publication had every block before it acknowledged.
//
// - BM_RefusedBlockCheckWholeRecording: the reconciliation that pages every receipt and reads
//   and hashes the whole journal again (how the check ran before, and how a resume after a
//   restart still reconciles).
// - BM_RefusedBlockCheckFromAcknowledged: the check of the refused run, which reads the
//   receipts from the acknowledged block on and compares them with the saved receipt and the
//   run itself.
//
// Counters: `page_reads`, the receipt pages the check read, and `check_ms`, how long it took.
// Both must find the block held: the check answers Reconciled with the last block's receipt.
// The journal lives on /dev/shm when there is one.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/collaboration/publish_journal.hpp"
#include "app/collaboration/publishing/publish_request.hpp"
#include "app/wire/principal.hpp"
#include "bench_folders.hpp"
#include "bench_publish.hpp"
#include "collaboration/service_fixture.hpp"
#include "support/base64.hpp"

namespace morvel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kLeastBlocks = 100'000;
constexpr std::size_t kAppendSlice = 5'000;

std::size_t journal_blocks() {
    const char* text = std::getenv("MORVEL_BENCH_CHECK_BLOCKS");
    const long blocks = text ? std::strtol(text, nullptr, 10) : 0;
    return blocks > 0 && static_cast<std::size_t>(blocks) > kLeastBlocks
               ? static_cast<std::size_t>(blocks)
               : kLeastBlocks;
}

// Blocks of 1 to 24 bytes, as a device writing short lines gives them.
std::vector<std::size_t> block_sizes(std::size_t count) {
    std::vector<std::size_t> sizes(count);
    for (std::size_t i = 0; i < count; ++i)
        sizes[i] = 1 + (i * 7) % 24;
    return sizes;
}

struct Bench : bench::PublishingProject {
    Bench() {
        folder = bench::scratch("refused-block-check", bench::memory_folder());
        journal = testing::write_journal(folder, block_sizes(journal_blocks()));
        static_cast<bench::PublishingProject&>(*this) = bench::publishing_project(service);
        principal = send_get_request(call, {"v1", "me"}, {}, decode_principal).value();
        ready = hold_every_block();
    }
    ~Bench() { std::filesystem::remove_all(folder); }

    // Registers the recording and stores every block of the journal in it, as the blocks were
    // received.
    bool hold_every_block() {
        auto registered =
            bench::register_recording(call, project, organization, journal, "Refused block check");
        if (!registered)
            return false;
        target = *registered;
        for (std::size_t first = 0; first < journal.blocks.size(); first += kAppendSlice) {
            const std::size_t end = std::min(first + kAppendSlice, journal.blocks.size());
            nlohmann::json chunks = nlohmann::json::array();
            for (std::size_t i = first; i < end; ++i)
                chunks.push_back({{"base64", encode_base64(journal.blocks[i].data)}});
            service.append_chunks(target.recording,
                                  {{"chunks", std::move(chunks)},
                                   {"start_unix_micros", journal.blocks[first].receive_time},
                                   {"micros_step", 1000}});
        }
        return true;
    }

    // The publication's entry: every block but the last acknowledged.
    CatalogEntry entry() const {
        const std::size_t acknowledged = journal.blocks.size() - 1;
        const RawBlock& last = journal.blocks[acknowledged - 1];
        CatalogEntry e;
        e.id = std::string(32, '7');
        e.revision = 1;
        e.account = {service.address(), principal.issuer, principal.subject,
                     principal.principal_id};
        e.target = {organization, project,          "Project", target.title,
                    false,        journal.identity, Position{}};
        e.original_source = e.source = journal.path.filename().string();
        e.proof = *journal.snapshot.proof;
        e.acknowledged = Position{last.sequence, last.raw_offset + last.data.size()};
        e.registered = true;
        e.receipt = SavedReceipt{acknowledged,
                                 last.sequence,
                                 last.raw_offset,
                                 last.receive_time,
                                 static_cast<std::uint32_t>(last.data.size()),
                                 journal.data_sha256(acknowledged - 1, acknowledged)};
        return e;
    }

    std::shared_ptr<const SelectedUploadSource> source() const {
        return std::make_shared<const SelectedUploadSource>(
            SelectedUploadSource{journal.identity,
                                 std::make_shared<const SourceLease>(SourceLease{
                                     journal.path, journal.path.filename().string(), {}, {}}),
                                 *journal.snapshot.proof});
    }

    std::size_t page_reads() const {
        std::size_t pages = 0;
        const std::string chunks = "/v1/recordings/" + target.recording + "/chunks?";
        for (const auto& request : service.request_log())
            pages += request.value("target", std::string()).rfind(chunks, 0) == 0;
        return pages;
    }

    testing::CollaborationService service;
    std::filesystem::path folder;
    testing::WrittenJournal journal;
    Principal principal;
    PublishTarget target;
    bool ready = false;
};

Bench& shared_bench() {
    static Bench bench;
    return bench;
}

void run_check(benchmark::State& state, bool from_acknowledged) {
    Bench& b = shared_bench();
    if (!b.ready) {
        state.SkipWithError("the service did not take the recording");
        return;
    }
    const std::size_t blocks = b.journal.blocks.size();
    std::shared_ptr<const std::vector<RawBlock>> run;
    if (from_acknowledged)
        run = std::make_shared<const std::vector<RawBlock>>(1, b.journal.blocks.back());
    std::size_t pages = 0;
    double ms = 0;
    for (auto _ : state) {
        b.service.clear_request_log();
        const auto start = Clock::now();
        const PublishAnswer answer =
            run_publish_request(b.call, b.target, ReconcileOperation{b.entry(), b.source(), run});
        ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        const auto* reconciled = std::get_if<Reconciled>(&answer);
        if (!reconciled || !reconciled->outcome.receipt ||
            reconciled->outcome.receipt->ordinal != blocks) {
            state.SkipWithError("the check did not find the block held");
            return;
        }
        pages = b.page_reads();
    }
    state.counters["blocks"] = static_cast<double>(blocks);
    state.counters["page_reads"] = static_cast<double>(pages);
    state.counters["check_ms"] = ms;
}

void BM_RefusedBlockCheckWholeRecording(benchmark::State& state) {
    run_check(state, false);
}
BENCHMARK(BM_RefusedBlockCheckWholeRecording)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_RefusedBlockCheckFromAcknowledged(benchmark::State& state) {
    run_check(state, true);
}
BENCHMARK(BM_RefusedBlockCheckFromAcknowledged)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace morvel

BENCHMARK_MAIN();
