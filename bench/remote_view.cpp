// The remote view's record cache.
//
// Applying chunks: 40 MiB of 80-byte log lines in chunks of 4,096 bytes go through
// apply_remote_chunk (length and receipt checks, the chunk's SHA-256, the running SHA-256,
// framing and record building, the bounded cache), timed against `sha256sum` of the same bytes
// as a process in the same run, one pair per iteration. Goal: at most 4x sha256sum's time.
//
// Resident size: the resident set after 1,000 and after 10,000 applied chunks of the same kind
// (each chunk made as it is applied, so only the cache is held); the cache is capped, so the
// two should differ by no more than noise.
//
// Cloning: clone_remote_view_snapshot of a cursor holding 10,000 rows against copying 10,000
// shared pointers into a vector. Goal: at most 2x.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/collaboration/remote_view_cursor.hpp"
#include "bench_process.hpp"
#include "support/hex.hpp"

namespace {

using namespace morvel;

// 40 MiB divides evenly by this size: 41,943,040 / 4,096 gives 10,240 chunks, so slicing the
// stream by kStreamChunks leaves no tail. A chunk is not a whole number of 80-byte lines, 51.2 of
// them, so lines run across chunk borders.
constexpr std::size_t kChunkBytes = 4096;
constexpr std::size_t kStreamBytes = 40u << 20;
constexpr std::size_t kStreamChunks = kStreamBytes / kChunkBytes;

// Log text of 80-byte lines, as a device writes it.
std::vector<std::uint8_t> log_text(std::size_t bytes, std::uint64_t& counter) {
    std::vector<std::uint8_t> out;
    // The loop adds whole lines and may pass `bytes` by up to 79, so the extra 80 bytes of room
    // avoid a reallocation.
    out.reserve(bytes + 80);
    while (out.size() < bytes) {
        std::string line = "[12:00:00.000][INFO][sensor] sample " + std::to_string(counter++) +
                           " temperature=21.5 humidity=40";
        // The text before padding is 65 characters plus the digits of the counter, so sample 7
        // gets 13 dots and every line ends up 80 bytes long with its newline.
        line.resize(79, '.');
        line += '\n';
        out.insert(out.end(), line.begin(), line.end());
    }
    // Cuts the last line where the size falls: for 4,096 bytes, 52 lines make 4,160, and what is
    // left is 51 full lines and 16 bytes of the next. The counter has still moved on by 52.
    out.resize(bytes);
    return out;
}

// A receipt and its chunk for the bytes at `ordinal` (from 1) of a stream starting at sequence 1
// and offset 0, the chunks 4,096 bytes each.
std::pair<UploadReceipt, Chunk> chunk_at(std::uint64_t ordinal, std::vector<std::uint8_t> bytes) {
    // The digest and the size must be taken before `bytes` is moved into the chunk below. Receipt
    // and chunk carry the same digest, sequence, offset and time.
    const std::string digest = encode_hex_lower(sha256(bytes));
    // Ordinal 1 starts at offset 0 and ordinal 3 at 8,192. An ordinal of 0 would wrap around,
    // hence the count from 1.
    const std::uint64_t offset = (ordinal - 1) * kChunkBytes;
    const std::uint64_t time = 1700000000000000 + ordinal;
    UploadReceipt receipt{ordinal, ordinal, offset, time,
                          static_cast<std::uint32_t>(bytes.size()), digest};
    return {receipt, Chunk{ordinal, offset, time, digest, std::move(bytes)}};
}

// Describes a recording that already has `chunks` chunks committed, numbered as chunk_at numbers
// them. For 10,000 chunks the next sequence is 10,001 and the next offset 40,960,000; for 0 the
// recording is empty.
Recording open_recording(std::uint64_t chunks) {
    Recording r;
    r.id = "0123456789abcdef0123456789abcdef";
    r.organization_id = r.project_id = r.stream_id = r.id;
    r.epoch = 1;
    r.first_sequence = 1;
    r.first_offset = 0;
    r.title = "Bench";
    r.next_sequence = 1 + chunks;
    r.next_offset = chunks * kChunkBytes;
    r.committed_ordinal = chunks;
    r.can_view = true;
    r.state = "open";
    return r;
}

struct Stream {
    std::vector<std::uint8_t> bytes;
    std::vector<UploadReceipt> receipts;
    std::vector<Chunk> chunks;
};

// Built once, on the first call, and kept until the process ends. It holds the bytes twice, whole
// in `bytes` and again cut up in `chunks`, about 80 MiB together.
const Stream& stream() {
    static const Stream s = [] {
        Stream out;
        std::uint64_t counter = 0;
        out.bytes = log_text(kStreamBytes, counter);
        for (std::size_t i = 0; i < kStreamChunks; ++i) {
            auto [receipt, chunk] = chunk_at(
                i + 1, std::vector<std::uint8_t>(out.bytes.begin() + i * kChunkBytes,
                                                 out.bytes.begin() + (i + 1) * kChunkBytes));
            out.receipts.push_back(std::move(receipt));
            out.chunks.push_back(std::move(chunk));
        }
        return out;
    }();
    return s;
}

// The second field of statm is the resident size in pages, so the first is read just to get past
// it. With 4,096-byte pages, 2,560 of them give 10 MiB. If the file cannot be read the result is
// 0.
double resident_mib() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

// Carries results from the cases to main, which prints them after the run. Each case sets its flag
// after its figures, so a case that was filtered out or stopped early leaves the flag false and
// gets no line in the summary.
struct Figures {
    double apply_ms = 0, sha256sum_ms = 0, apply_ratio = 0;
    double rss_1000 = 0, rss_10000 = 0;
    std::size_t rows_1000 = 0, rows_10000 = 0;
    double clone_us = 0, copy_us = 0, clone_ratio = 0;
    bool applied = false, resident = false, cloned = false;
};
Figures g_figures;

// First, before the 40 MiB stream of the next case is made and held.
void BM_ResidentSize(benchmark::State& state) {
    for (auto _ : state) {
        RemoteViewCursor cursor = open_remote_view_cursor(open_recording(10000), 1);
        // Lives across the chunks so that sample numbers keep rising. Each chunk is cut from a
        // fresh run of lines, so the 16 bytes ending one chunk join the first line of the next.
        std::uint64_t counter = 0;
        for (std::uint64_t ordinal = 1; ordinal <= 10000; ++ordinal) {
            auto [receipt, chunk] = chunk_at(ordinal, log_text(kChunkBytes, counter));
            if (!apply_remote_chunk(cursor, receipt, std::move(chunk))) {
                state.SkipWithError("a chunk was refused");
                return;
            }
            if (ordinal == 1000) {
                g_figures.rss_1000 = resident_mib();
                g_figures.rows_1000 = cursor.rows.size();
            }
        }
        g_figures.rss_10000 = resident_mib();
        g_figures.rows_10000 = cursor.rows.size();
    }
    g_figures.resident = true;
    state.counters["rss_1000_MiB"] = g_figures.rss_1000;
    state.counters["rss_10000_MiB"] = g_figures.rss_10000;
}
// Cases run in the order they are registered, so this registration has to stay ahead of the
// others. One iteration suffices, as both sizes are read within the same pass.
BENCHMARK(BM_ResidentSize)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ApplyRemoteChunks(benchmark::State& state) {
    const Stream& s = stream();
    const bench::ScratchFile file(P_tmpdir, s.bytes);
    std::vector<double> ours, reference, ratios;
    for (auto _ : state) {
        state.PauseTiming();
        // Applying moves the chunks away, so each iteration needs its own copy and a cursor that
        // starts at the first chunk. Both are made before `start` is read.
        std::vector<Chunk> chunks = s.chunks;
        RemoteViewCursor cursor = open_remote_view_cursor(open_recording(kStreamChunks), 1);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < kStreamChunks; ++i) {
            if (!apply_remote_chunk(cursor, s.receipts[i], std::move(chunks[i]))) {
                state.SkipWithError("a chunk was refused");
                return;
            }
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // With UseManualTime this value is the reported time, so the sha256sum process that
        // follows does not count towards it.
        state.SetIterationTime(seconds);
        state.PauseTiming();
        const auto sha = bench::time_process({"sha256sum", file.path()});
        state.ResumeTiming();
        if (!sha) {
            state.SkipWithError("sha256sum did not run");
            return;
        }
        ours.push_back(seconds);
        reference.push_back(sha->wall);
        // Dividing within the pair lets a slow spell of the machine weigh on both sides. The
        // reported figure is the median of these ratios, which can differ from the ratio of the
        // two medians.
        ratios.push_back(seconds / sha->wall);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kStreamBytes));
    g_figures.apply_ms = 1e3 * bench::median(ours);
    g_figures.sha256sum_ms = 1e3 * bench::median(reference);
    g_figures.apply_ratio = bench::median(ratios);
    g_figures.applied = true;
    state.counters["x_sha256sum"] = g_figures.apply_ratio;
    state.counters["sha256sum_ms"] = g_figures.sha256sum_ms;
}
BENCHMARK(BM_ApplyRemoteChunks)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

// A cursor holding 10,000 rows.
const RemoteViewCursor& full_cursor() {
    static const RemoteViewCursor cursor = [] {
        // Rows are pushed straight in as text, with no chunks involved, so a recording with
        // nothing committed is enough.
        RemoteViewCursor c = open_remote_view_cursor(open_recording(0), 1);
        for (std::size_t i = 0; i < kRemoteViewMaxRows; ++i)
            (void)push_remote_record(c, "[12:00:00.000][INFO][sensor] sample " + std::to_string(i));
        return c;
    }();
    return cursor;
}

void BM_CloneSnapshot(benchmark::State& state) {
    const RemoteViewCursor& cursor = full_cursor();
    std::vector<double> clone, copy, ratios;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        {
            RemoteViewSnapshot snapshot = clone_remote_view_snapshot(cursor);
            benchmark::DoNotOptimize(snapshot);
        }
        const double cloned =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        {
            // Copying a shared pointer raises a reference count, so the baseline pays for that
            // once per row.
            std::vector<std::shared_ptr<const LogRecord>> pointers(cursor.rows.begin(),
                                                                   cursor.rows.end());
            benchmark::DoNotOptimize(pointers);
        }
        const double copied =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(cloned);
        clone.push_back(cloned);
        copy.push_back(copied);
        ratios.push_back(cloned / copied);
    }
    g_figures.clone_us = 1e6 * bench::median(clone);
    g_figures.copy_us = 1e6 * bench::median(copy);
    g_figures.clone_ratio = bench::median(ratios);
    g_figures.cloned = true;
    state.counters["x_pointer_copy"] = g_figures.clone_ratio;
}
BENCHMARK(BM_CloneSnapshot)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(301);

}  // namespace

// A main of its own, in place of BENCHMARK_MAIN, so that the summary can follow the library's
// report. Initialize takes out the flags it knows; whatever remains is reported and ends the
// program with 1 before a case runs.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const Figures& f = g_figures;
    std::printf("\nRemote view, medians of paired runs:\n");
    // The goal is judged on the unrounded ratio: 4.004 prints as 4.00x and still counts as missed.
    if (f.applied)
        std::printf("  apply 40 MiB in 4,096-byte chunks   %.1f ms against sha256sum %.1f ms: "
                    "%.2fx (goal <= 4x: %s)\n",
                    f.apply_ms, f.sha256sum_ms, f.apply_ratio,
                    f.apply_ratio <= 4.0 ? "met" : "missed");
    if (f.resident)
        std::printf("  resident after 1,000 chunks          %.1f MiB (%zu rows); after 10,000: "
                    "%.1f MiB (%zu rows), %+.1f MiB\n",
                    f.rss_1000, f.rows_1000, f.rss_10000, f.rows_10000,
                    f.rss_10000 - f.rss_1000);
    if (f.cloned)
        std::printf("  clone a 10,000-row snapshot          %.1f us against copying 10,000 "
                    "pointers %.1f us: %.2fx (goal <= 2x: %s)\n",
                    f.clone_us, f.copy_us, f.clone_ratio,
                    f.clone_ratio <= 2.0 ? "met" : "missed");
    // The status is 0 whether goals were met or missed; the outcome is in the printed text.
    return 0;
}
