// The three speed goals of the local path in one run, each a process against a standard tool on
// the same input, on varied device lines of 20 to 200 bytes (five log styles, colour codes,
// text beyond ASCII, a few invalid bytes, CR LF and LF; bench/device_lines.hpp):
//   records   bench_line_stages --stage=records on 240 MB of lines, against `wc -l`: goal <= 5;
//   recovery  bench_recovery_process on a 64 MiB journal, against `sha256sum` of the journal,
//             per byte: (recovery time / bytes it read) / (sha256sum time / file bytes);
//             goal <= 2. The journal is written as a capture writes it, in reads of varying
//             size (what a pseudo-terminal hands a reader); the recovery stops at its budget of
//             100,000 records and reads only part of it;
//   open      bench_session_open_process on a session file of 100,000 records built from the
//             lines, against `cat` of the file: goal <= 3.
// The inputs are large enough that the processes' start-up does not hide their cost per byte.
// Each iteration runs the pair once, so both see the same load; the medians of the pairs'
// ratios are printed for wall time and for CPU time (which a loaded machine disturbs less).
// `--ratio_runs=N` sets the pairs per goal (default 7).
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/session/files/session_record_owner.hpp"
#include "app/session/files/session_save_worker.hpp"
#include "bench_process.hpp"
#include "device_lines.hpp"
#include "domain/journal/journal_writer.hpp"
#include "domain/journal/raw_recovery.hpp"
#include "domain/log/log_record_block.hpp"
#include "framing/framed_batch.hpp"
#include "framing/line_framer.hpp"

namespace {

using namespace morvel;

constexpr std::size_t kLineFileBytes = 240'000'000;
constexpr std::size_t kSessionRecords = 100'000;

// A folder of its own under the temporary folder, removed at the end.
class Folder {
  public:
    Folder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "morvel-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

bool write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return static_cast<bool>(out);
}

std::string varied_text(std::size_t bytes, std::uint64_t seed) {
    bench::VariedDeviceLines lines(seed);
    std::string text;
    text.reserve(bytes + 256);
    while (text.size() < bytes)
        text += lines.next_short();
    return text;
}

// A journal filled to its quota with the lines, in reads of 1 to 4096 bytes, written as the
// capture's writer writes it (flushes to disk left out, which change no byte).
std::optional<std::filesystem::path> write_journal(const std::filesystem::path& folder) {
    platform::OsSeam os;
    os.files.flush = [](platform::File&) -> Result<void, platform::SystemError> { return {}; };
    auto writer = create_raw_journal(folder, kJournalMaxQuota, make_journal_status(), os);
    if (!writer)
        return std::nullopt;
    const std::string text = varied_text(kJournalMaxQuota, 115);
    std::uint64_t state = 7;
    std::size_t at = 0;
    for (std::uint64_t time = 1; at < text.size(); ++time) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Mostly whole reads of 4096 bytes, as a busy port gives, and short ones between.
        const std::size_t want = (state >> 60) < 10 ? 4096 : 1 + (state >> 33) % 4096;
        const std::size_t n = std::min(want, text.size() - at);
        const std::uint64_t frame = kJournalFrameOverhead + kJournalPayloadHead + n;
        if (writer->core().file_offset + frame + kJournalBlockReserve > kJournalMaxQuota)
            break;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data() + at);
        if (!append_raw_block(*writer, std::span(bytes, n), time))
            return std::nullopt;
        at += n;
    }
    if (!finish_raw_journal(*writer, false))
        return std::nullopt;
    return writer->path();
}

// A session file of the records the window would hold for the lines.
bool write_session(const std::filesystem::path& target) {
    const std::string text = varied_text(kSessionRecords * 200, 116);
    LineFramer framer;
    LogRecordPool pool;
    SessionRecordList records;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    for (std::size_t at = 0; at < text.size() && records.size() < kSessionRecords; at += 4096) {
        const FramedBatch batch = split_device_lines(
            framer, std::span(bytes + at, std::min<std::size_t>(4096, text.size() - at)), 0, false);
        for (const std::string_view line : batch.text_lines) {
            if (records.size() == kSessionRecords)
                break;
            records.push_back(pool.build(records.size(), "12:34:56.789", line));
        }
    }
    auto [sender, receiver] = make_channel<SessionSaveReply>(1);
    write_session_file(SessionSaveJob{std::move(sender), target, SaveSession{},
                                      make_session_record_owner(std::move(records)), true});
    SessionSaveReply reply;
    return receiver.try_recv(reply) == RecvStatus::Received && !reply.error;
}

struct Goal {
    const char* name;
    const char* reference;
    double goal;
    double per_byte = 1;  // the factor that turns a process ratio into a ratio per byte
    bench::PairedRuns runs;
    std::string input;
};

void print(const Goal& g) {
    const double wall = g.per_byte * g.runs.wall_ratio();
    const double cpu = g.per_byte * g.runs.cpu_ratio();
    std::printf(
        "  %-9s %-46s wall %7.1f ms / %-9s %7.1f ms: %5.2fx   cpu %5.2fx   goal <= %.0fx %s\n",
        g.name, g.input.c_str(), 1e3 * g.runs.wall(), g.reference, 1e3 * g.runs.reference_wall(),
        wall, cpu, g.goal, cpu <= g.goal ? "(cpu met)" : "(cpu NOT met)");
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 7;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--ratio_runs=", 13) == 0)
            runs = std::max(1, std::atoi(argv[i] + 13));
    }
    Folder folder;
    if (folder.path().empty()) {
        std::perror("mkdtemp");
        return 1;
    }
    const auto lines_path = folder.path() / "lines.txt";
    const auto session_path = folder.path() / "records.morvel";
    if (!write_file(lines_path, varied_text(kLineFileBytes, 105)) || !write_session(session_path)) {
        std::fprintf(stderr, "could not write the inputs\n");
        return 1;
    }
    const auto journal = write_journal(folder.path());
    if (!journal) {
        std::fprintf(stderr, "could not write the journal\n");
        return 1;
    }

    Goal records{"records", "wc -l", 5};
    records.input =
        std::to_string(std::filesystem::file_size(lines_path) / 1'000'000) + " MB of lines";
    Goal recovery{"recovery", "sha256sum", 2};
    const std::uint64_t journal_bytes = std::filesystem::file_size(*journal);
    {
        const std::uint64_t before = bench::bytes_read_so_far();
        const RecoveryResult result = recover_journal_file(*journal);
        const std::uint64_t read = bench::bytes_read_so_far() - before;
        const auto* capture = std::get_if<RecoveredCapture>(&result);
        if (capture == nullptr || read == 0) {
            std::fprintf(stderr, "the journal did not recover\n");
            return 1;
        }
        recovery.per_byte = static_cast<double>(journal_bytes) / static_cast<double>(read);
        recovery.input = std::to_string(capture->recovered_records.size()) + " records from " +
                         std::to_string(read / 1'000'000) + " of " +
                         std::to_string(journal_bytes / 1'000'000) + " MB";
    }
    Goal open{"open", "cat", 3};
    open.input = std::to_string(kSessionRecords) + " records, " +
                 std::to_string(std::filesystem::file_size(session_path) / 1'000'000) + " MB file";

    const std::string stages = bench::sibling_path("bench_line_stages");
    const std::string recoverer = bench::sibling_path("bench_recovery_process");
    const std::string opener = bench::sibling_path("bench_session_open_process");
    for (int i = 0; i < runs; ++i) {
        std::optional<std::string> failed = records.runs.add(
            {stages, "--stage=records", lines_path.string()}, {"wc", "-l", lines_path.string()});
        if (!failed)
            failed =
                recovery.runs.add({recoverer, journal->string()}, {"sha256sum", journal->string()});
        if (!failed)
            failed = open.runs.add({opener, session_path.string()}, {"cat", session_path.string()});
        if (failed) {
            std::fprintf(stderr,
                         "%s (build bench_line_stages, bench_recovery_process and "
                         "bench_session_open_process beside this program)\n",
                         failed->c_str());
            return 1;
        }
    }
    std::printf("Varied device lines (20-200 bytes), medians of %d paired runs:\n", runs);
    print(records);
    print(recovery);
    print(open);
    return 0;
}
