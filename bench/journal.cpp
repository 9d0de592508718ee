// Cost of journaling one received chunk (raw block, checkpoint and flush to disk) on a real
// disk and on tmpfs, and CRC-32C throughput of each way of computing it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "domain/journal/journal_writer.hpp"
#include "support/crc32c.hpp"

namespace {

using namespace morvel;

// A fresh folder under `base`, removed afterwards.
class ScratchFolder {
  public:
    explicit ScratchFolder(const std::filesystem::path& base) {
        std::string pattern = (base / "morvel-bench-XXXXXX").string();
        // mkdtemp writes the chosen name over the trailing X characters in place, so the pattern
        // has to be a mutable string. On failure path_ stays empty, which append_blocks tests
        // before using the folder.
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~ScratchFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        if (!path_.empty()) {
            std::filesystem::remove_all(path_, ignored);
        }
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

void append_blocks(benchmark::State& state, const std::filesystem::path& base) {
    const auto size = static_cast<std::size_t>(state.range(0));
    // Declared before the writer, so it is destroyed after it: the journal is let go before its
    // folder is removed.
    ScratchFolder folder(base);
    if (folder.path().empty()) {
        state.SkipWithError("no scratch folder");
        return;
    }
    std::vector<std::uint8_t> chunk(size, 0x5A);
    // Room for one more block and its checkpoint, keeping the final marker's reserve.
    const std::uint64_t per_block = size + 33 + kJournalCheckpointFrame;
    std::optional<RawJournalWriter> writer;
    auto open = [&] {
        // The old writer is destroyed before the next journal is created. If creation fails the
        // optional stays empty, and the loop below checks for that.
        writer.reset();
        auto created = create_raw_journal(folder.path(), kJournalMaxQuota, make_journal_status());
        if (created.ok()) {
            writer.emplace(std::move(created.value()));
        }
    };
    open();
    // Block times start at 1 and keep rising when a full journal is replaced.
    std::uint64_t time = 0;
    for (auto _ : state) {
        // Checked before every append, so a block that would cut into the reserve goes to a new
        // journal instead. A 16-byte chunk needs 16 + 33 = 49 bytes plus the checkpoint frame.
        if (!writer ||
            writer->core().file_offset + per_block + kJournalFinalMarkerFrame > kJournalMaxQuota) {
            // Creating a journal is kept out of the measured time, which is for appends alone.
            state.PauseTiming();
            open();
            state.ResumeTiming();
            if (!writer) {
                state.SkipWithError("journal could not be created");
                // SkipWithError does not leave the loop by itself; without the break the empty
                // optional would be dereferenced below.
                break;
            }
        }
        if (!append_raw_block(*writer, chunk, ++time).ok()) {
            state.SkipWithError("append failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    // Counts payload only, not framing or checkpoints.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

void BM_AppendRawBlockDisk(benchmark::State& state) {
    append_blocks(state, "/var/tmp");
}
void BM_AppendRawBlockTmpfs(benchmark::State& state) {
    append_blocks(state, "/dev/shm");
}
// Wall time, because waiting for the disk uses no CPU time.
BENCHMARK(BM_AppendRawBlockDisk)->Arg(16)->Arg(4096)->UseRealTime();
BENCHMARK(BM_AppendRawBlockTmpfs)->Arg(16)->Arg(4096)->UseRealTime();

template <std::uint32_t (*Crc)(std::uint32_t, std::span<const std::uint8_t>)>
void crc_throughput(benchmark::State& state) {
    std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)));
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Wraps modulo 256: byte 9 is 279 - 256 = 23.
        data[i] = static_cast<std::uint8_t>(i * 31);
    }
    std::uint32_t crc = 0;
    for (auto _ : state) {
        // Each result seeds the next call, so successive iterations depend on each other and
        // cannot be overlapped or dropped.
        crc = Crc(crc, data);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Crc32c(benchmark::State& state) {
    crc_throughput<crc32c_extend>(state);
}
void BM_Crc32cTables(benchmark::State& state) {
    crc_throughput<detail::crc32c_extend_tables>(state);
}
void BM_Crc32cHardware(benchmark::State& state) {
    // Checked first, since executing an instruction the processor lacks would kill the whole run.
    if (!detail::crc32c_hardware_available()) {
        state.SkipWithError("no crc32 instruction on this processor");
        return;
    }
    crc_throughput<detail::crc32c_extend_hardware>(state);
}
BENCHMARK(BM_Crc32c)->Arg(29)->Arg(4121)->Arg(1 << 20);
BENCHMARK(BM_Crc32cTables)->Arg(29)->Arg(4121)->Arg(1 << 20);
BENCHMARK(BM_Crc32cHardware)->Arg(29)->Arg(4121)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
