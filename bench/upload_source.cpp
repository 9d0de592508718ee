// Upload source preparation and recovery copies of a 64 MiB journal, each paired in every
// iteration with its reference on the same file: preparation (digest, prefix walk and whole
// read: three passes) against `sha256sum`; each recovery copy kind against `cp` followed by
// `sha256sum` of the copy. `x_reference` is the median of the pairs' ratios. The cancel
// benchmarks time from raising the flag to the end of the worker's thread. The file system
// of the scratch folder is the label.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/local_publication/upload_source.hpp"
#include "bench_folders.hpp"
#include "bench_process.hpp"
#include "domain/journal/journal_writer.hpp"

namespace morvel {
namespace {

using Clock = std::chrono::steady_clock;

struct BenchJournal {
    std::filesystem::path storage;
    std::string name;
    JournalProof proof;
    JournalIdentity identity;
};

// A journal filled to the 64 MiB bound with 4 KiB blocks, ended by a clean final marker
// (`terminal`) or by a checkpoint that the proof stops at.
BenchJournal write_bench_journal(bool terminal) {
    BenchJournal out;
    out.storage = bench::scratch(terminal ? "upload-source-t" : "upload-source-c");
    const auto captures = out.storage / "captures";
    std::filesystem::create_directories(captures);
    out.identity.recording.fill(0x11);
    out.identity.stream.fill(0x22);
    out.name = journal_file_name(out.identity);
    auto file = platform::create_new_file(captures / out.name);
    (void)platform::create_new_file(captures / journal_lock_file_name(out.name));
    auto writer = open_journal_writer(*file, out.identity, kJournalMaxQuota, {});
    std::vector<std::uint8_t> data(4096);
    for (std::uint64_t i = 0;; ++i) {
        for (auto& b : data)
            b = static_cast<std::uint8_t>(i + (&b - data.data()));
        if (!write_block_frame(*writer, data, i))
            break;
    }
    if (terminal) {
        (void)write_final_marker_frame(*writer, true);
    } else {
        (void)write_journal_checkpoint(*writer);
    }
    out.proof = JournalProof{writer->position, writer->file_offset, writer->sink.written.digest(),
                             terminal ? std::optional<bool>(true) : std::nullopt};
    return out;
}

// The scratch folder of a journal goes when the program ends.
struct ScratchJournal {
    BenchJournal journal;
    ~ScratchJournal() {
        std::error_code ignored;
        std::filesystem::remove_all(journal.storage, ignored);
    }
};

const BenchJournal& journal(bool terminal) {
    static const ScratchJournal t{write_bench_journal(true)};
    static const ScratchJournal c{write_bench_journal(false)};
    return terminal ? t.journal : c.journal;
}

std::filesystem::path path_of(const BenchJournal& j) {
    return j.storage / "captures" / j.name;
}

UploadSourceReply prepare_now(const BenchJournal& j, SharedCancelFlag cancel = make_cancel_flag()) {
    auto [sender, receiver] = make_channel<UploadSourceReply>(1);
    prepare_upload_source(
        UploadSourceRequest{j.storage, j.name, j.proof, j.identity, std::move(sender), cancel});
    UploadSourceReply reply;
    receiver.try_recv(reply);
    return reply;
}

void report(benchmark::State& state, const bench::PairedRuns&, const std::vector<double>& ours,
            const std::vector<double>& reference, const std::filesystem::path& at) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size(); ++i)
        ratios.push_back(ours[i] / reference[i]);
    state.counters["ours_ms"] = 1e3 * bench::median(ours);
    state.counters["reference_ms"] = 1e3 * bench::median(reference);
    state.counters["x_reference"] = bench::median(ratios);
    state.SetLabel(bench::file_system_of(at));
}

void BM_PrepareAgainstSha256sum(benchmark::State& state) {
    const BenchJournal& j = journal(true);
    std::vector<double> ours, reference;
    for (auto _ : state) {
        const auto start = Clock::now();
        UploadSourceReply reply = prepare_now(j);
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        if (!std::holds_alternative<ValidatedUploadSource>(reply)) {
            state.SkipWithError("preparation failed");
            return;
        }
        auto sum = bench::time_process({"sha256sum", path_of(j).string()});
        if (!sum) {
            state.SkipWithError("sha256sum failed");
            return;
        }
        ours.push_back(took);
        reference.push_back(sum->wall);
        state.SetIterationTime(took);
    }
    report(state, {}, ours, reference, j.storage);
}
BENCHMARK(BM_PrepareAgainstSha256sum)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// Arg 1: the proven terminal copy; arg 0: the interrupted recovery copy.
void BM_RecoveryCopyAgainstCpSha256sum(benchmark::State& state) {
    const bool terminal = state.range(0) == 1;
    const BenchJournal& j = journal(terminal);
    const auto captures = j.storage / "captures";
    std::vector<double> ours, reference;
    for (auto _ : state) {
        UploadSourceReply prepared = prepare_now(j);
        if (!std::holds_alternative<ValidatedUploadSource>(prepared)) {
            state.SkipWithError("preparation failed");
            return;
        }
        auto [sender, receiver] = make_channel<UploadSourceReply>(1);
        const auto start = Clock::now();
        make_source_recovery_copy(SourceRecoveryRequest{
            std::move(std::get<ValidatedUploadSource>(prepared)), ResumeMode::CopyProvenCapture,
            std::move(sender), make_cancel_flag()});
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        UploadSourceReply reply;
        receiver.try_recv(reply);
        if (!std::holds_alternative<SharedSelectedSource>(reply)) {
            state.SkipWithError("recovery copy failed");
            return;
        }
        const auto copy = captures / "reference-copy";
        const auto cp = bench::time_process({"cp", path_of(j).string(), copy.string()});
        const auto sum = bench::time_process({"sha256sum", copy.string()});
        if (!cp || !sum) {
            state.SkipWithError("cp or sha256sum failed");
            return;
        }
        ours.push_back(took);
        reference.push_back(cp->wall + sum->wall);
        state.SetIterationTime(took);
        // Every copy is left in place by design; the scratch copies go between iterations.
        const auto selected = std::get<SharedSelectedSource>(reply)->journal_path();
        reply = UploadSourceReply{};
        std::filesystem::remove(selected);
        std::filesystem::remove(selected.string() + ".lock");
        std::filesystem::remove(copy);
    }
    report(state, {}, ours, reference, j.storage);
}
BENCHMARK(BM_RecoveryCopyAgainstCpSha256sum)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// From raising the cancel flag 20 ms into the job to the end of its thread. Arg 0:
// preparation; arg 1: proven terminal copy; arg 2: interrupted recovery copy.
void BM_CancelLatency(benchmark::State& state) {
    const int job = static_cast<int>(state.range(0));
    const BenchJournal& j = journal(job != 2);
    for (auto _ : state) {
        Result<UploadSourceWorker, UploadSourceError> worker =
            err(UploadSourceError::of(UploadSourceError::Kind::WorkerStopped));
        if (job == 0) {
            worker = start_upload_source_worker(j.storage, j.name, j.proof, j.identity);
        } else {
            UploadSourceReply prepared = prepare_now(j);
            worker =
                start_source_recovery_worker(std::move(std::get<ValidatedUploadSource>(prepared)),
                                             ResumeMode::CopyProvenCapture);
        }
        if (!worker) {
            state.SkipWithError("the worker did not start");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto start = Clock::now();
        request_cancel(*worker->cancel);
        worker->thread.join();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        UploadSourceReply reply;
        worker->reply.try_recv(reply);
        if (auto* selected = std::get_if<SharedSelectedSource>(&reply)) {
            const auto p = (*selected)->journal_path();
            reply = UploadSourceReply{};
            std::filesystem::remove(p);
            std::filesystem::remove(p.string() + ".lock");
        }
    }
    // Cancelled copies leave their partial files, as they must; the scratch folder goes.
    for (const auto& entry : std::filesystem::directory_iterator(j.storage / "captures")) {
        if (entry.path().filename().string().starts_with(kRecoveredNamePrefix))
            std::filesystem::remove(entry.path());
    }
    state.SetLabel(bench::file_system_of(j.storage));
}
BENCHMARK(BM_CancelLatency)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvel

BENCHMARK_MAIN();
