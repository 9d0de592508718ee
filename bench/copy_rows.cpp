// Copying 100,000 retained records of 80-byte messages to the clipboard text. "worker" starts
// the copy as the frame does (the shared record handles taken, the "morvel-copy" thread
// started) and polls the job once per loop as the frame's update does, until the text is
// ready; "join" is the join alone, for comparison. The GUI thread's side is measured on its
// own: "start" is the whole cost of the frame that starts the copy, "poll" the cost of each
// later frame's look at the job while the worker runs. One frame's budget is 16.7 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "app/session/monitors/copy_job.hpp"
#include "domain/log/record_handles.hpp"

namespace {

using namespace morvel;

constexpr std::size_t kRecords = 100'000;
constexpr std::size_t kMessageBytes = 80;

RecordHandles make_records() {
    RecordHandles records;
    for (std::size_t i = 0; i < kRecords; ++i) {
        auto r = std::make_shared<LogRecord>();
        r->id = i + 1;
        r->set_timestamp("12:34:56.789");
        r->level = static_cast<LogLevel>(i % 6);
        char head[48];
        std::snprintf(head, sizeof head, "app: sensor %zu reading ", i % 97);
        std::string message = head;
        while (message.size() < kMessageBytes)
            message += static_cast<char>('a' + message.size() % 26);
        r->set_message(message);
        records.push_back(std::move(r));
    }
    return records;
}

const RecordHandles& records() {
    static const auto instance = make_records();
    return instance;
}

void BM_CopyJoin(benchmark::State& state) {
    const RowsToCopy rows = all_rows_to_copy(records());
    for (auto _ : state) {
        std::string text = format_rows_for_copy(rows);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRecords));
}
BENCHMARK(BM_CopyJoin)->Unit(benchmark::kMillisecond);

void BM_CopyThroughWorker(benchmark::State& state) {
    RowCopy copy;
    std::size_t bytes = 0;
    for (auto _ : state) {
        start_row_copy(copy, all_rows_to_copy(records()));
        std::optional<std::string> text;
        while (!text) {
            text = take_copy_outcome(*copy.cell).clipboard_text;
            if (!text)
                std::this_thread::yield();
        }
        bytes = text->size();
    }
    state.counters["text_MB"] = static_cast<double>(bytes) / 1e6;
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRecords));
}
BENCHMARK(BM_CopyThroughWorker)->Unit(benchmark::kMillisecond)->UseRealTime();

// The frame that starts the copy: handles of every retained record, the size check, the
// job entry and the thread start. The worker is then left to finish outside the timing.
void BM_GuiFrameStartingTheCopy(benchmark::State& state) {
    RowCopy copy;
    for (auto _ : state) {
        CopyStart start = start_row_copy(copy, all_rows_to_copy(records()));
        benchmark::DoNotOptimize(start);
        state.PauseTiming();
        while (copy_job_pending(*copy.cell))
            std::this_thread::yield();
        take_copy_outcome(*copy.cell);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GuiFrameStartingTheCopy)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A later frame while the worker joins: one look at the job under its lock.
void BM_GuiFramePollingWhileTheWorkerRuns(benchmark::State& state) {
    RowCopy copy;
    start_row_copy(copy, all_rows_to_copy(records()));
    std::size_t polls_while_pending = 0;
    for (auto _ : state) {
        if (copy_job_pending(*copy.cell))
            ++polls_while_pending;
        CopyOutcome outcome = take_copy_outcome(*copy.cell);
        benchmark::DoNotOptimize(outcome);
        if (outcome.clipboard_text) {
            state.PauseTiming();
            start_row_copy(copy, all_rows_to_copy(records()));
            state.ResumeTiming();
        }
    }
    state.counters["polls_while_pending"] = static_cast<double>(polls_while_pending);
    // Let the last worker end before the records go.
    while (copy_job_pending(*copy.cell))
        std::this_thread::yield();
}
BENCHMARK(BM_GuiFramePollingWhileTheWorkerRuns)->Unit(benchmark::kNanosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
