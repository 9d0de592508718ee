// The stages of the capture's line path as a process of their own, started by bench_framing to
// time them against `wc -l`: `bench_line_stages --stage=frame|render|records FILE` reads FILE in
// 128 KiB reads (as `wc` does) and hands it to the line framer in 4096-byte pushes (the size of
// one device read), then prints how many lines it produced. It uses nothing of the benchmark
// library, so that its start-up is that of the code it times; run without arguments it does
// nothing.
//
// The records stage does per line what the monitor pump does with it: the record (parse), its
// timestamp (the wall clock, read once per batch as the pump reads it, formatted as the monitor
// shows it), built into the monitor's record blocks, its cost, and its place in a retained
// history of at most 100,000 records, from which an eighth is dropped when it is full. Left
// out: the record queue between capture and window, the journal window and its snapshot,
// autosave and the window's frame; those belong to the capture benchmark.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "app/session/monitors/monitor_pump.hpp"
#include "bench_process.hpp"
#include "domain/log/log_record.hpp"
#include "domain/log/log_record_block.hpp"
#include "domain/log/record_handles.hpp"
#include "framing/framed_batch.hpp"
#include "framing/line_framer.hpp"
#include "platform/clock.hpp"

namespace {

using morvel::LineFramer;

constexpr std::size_t kPushBytes = 4096;
constexpr std::size_t kFileReadBytes = 128u << 10;

// Runs one stage over the file and prints the count of lines (and records) it produced.
int run_stage(const std::string& stage, const char* path) {
    LineFramer framer;
    std::uint64_t lines = 0;
    std::uint64_t sequence = 0;
    std::uint64_t tagged = 0;
    auto push_all = [&](auto&& push) {
        return morvel::bench::read_file_in_reads(path, kFileReadBytes,
                                                 [&](std::span<const std::uint8_t> read) {
                                                     for (std::size_t at = 0; at < read.size();
                                                          at += kPushBytes) {
                                                         push(read.subspan(at, std::min(kPushBytes, read.size() - at)));
                                                     }
                                                 });
    };
    bool ok = false;
    if (stage == "frame") {
        ok = push_all([&](std::span<const std::uint8_t> push) {
            framer.push(push, [&lines](const morvel::FramedLine&) { ++lines; });
        });
    } else if (stage == "render") {
        ok = push_all([&](std::span<const std::uint8_t> push) {
            const morvel::FramedBatch batch = morvel::split_device_lines(framer, push, ++sequence, false);
            lines += batch.line_count;
        });
    } else if (stage == "records") {
        constexpr std::size_t kRetainedRows = 100'000;
        const morvel::platform::Clock& clock = morvel::platform::system_clock();
        morvel::RecordHandles retained;
        morvel::LogRecordPool pool;
        std::uint64_t retained_bytes = 0;
        ok = push_all([&](std::span<const std::uint8_t> push) {
            morvel::FramedBatch batch = morvel::split_device_lines(framer, push, ++sequence, false);
            // The pump reads each text in place in its batch, and the clock once per batch.
            const std::string_view timestamp = morvel::record_timestamp_text(
                clock.wall_now(), morvel::TimestampFormat::LocalTimeMillis);
            for (const std::string_view text : batch.text_lines) {
                std::shared_ptr<const morvel::LogRecord> record =
                    pool.build(lines++, timestamp, text);
                tagged += record->tag().has_value() ? 1 : 0;
                if (retained.size() == kRetainedRows) {
                    // As the pump drops the oldest eighth: their cost at once, then the slice.
                    const auto dropped_end = retained.begin() + kRetainedRows / 8;
                    retained_bytes -=
                        morvel::release_retained_records(retained.begin(), dropped_end, nullptr);
                    retained.erase(retained.begin(), dropped_end);
                }
                retained_bytes += morvel::retained_record_cost(*record);
                retained.push_back(std::move(record));
            }
        });
        tagged += retained_bytes == 0 ? 1 : 0;  // keeps the history's bookkeeping alive
    } else {
        std::fprintf(stderr, "unknown stage %s\n", stage.c_str());
        return 2;
    }
    if (!ok) {
        std::perror(path);
        return 1;
    }
    std::printf("%llu lines, %llu tagged\n", static_cast<unsigned long long>(lines),
                static_cast<unsigned long long>(tagged));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strncmp(argv[1], "--stage=", 8) == 0)
        return run_stage(argv[1] + 8, argv[2]);
    if (argc > 1) {
        std::fprintf(stderr, "usage: %s --stage=frame|render|records FILE\n", argv[0]);
        return 2;
    }
    return 0;
}
