// Decode time of collaboration replies against a DOM parse of the same bytes in the same run.
//
//   byte_lists     a 2 MiB body of 64 byte lists of 4,096 integers each (the shape of inline
//                  chunk bytes), read into 64 byte strings;
//   limits_list    a 2 MiB list of ServerLimits objects that carry undeclared keys with nested
//                  values, read into a list of records;
//   deep_skip      a ServerLimits reply with one undeclared key whose value nests 0.5, 1 and
//                  2 MiB deep (up to about a million levels), skipped;
//   chunk_page     a 2 MiB chunk page with 64 inline chunks of 4,096 bytes, its recording and
//                  its 64 receipts;
//   recordings     a recordings page of 16 recordings, each padded with undeclared nested
//                  keys so that the page is 2 MiB;
//   batch_writer   the largest upload batch of full 4,096-byte chunks that fits the request
//                  bound, written; goal: exactly one allocation.
//
// Every iteration decodes with the wire reader and parses with nlohmann::json::parse, taking
// turns at going first, so both see the same load (the time of each excludes destroying what
// it built); the summary gives the median over the iterations of each pair's
// ratio. Goal: at most 1.0 for byte_lists, limits_list, chunk_page and recordings. For deep_skip,
// the time should grow linearly with the depth, and the allocations (counted by the operator new
// below) should not grow with it beyond the parser's own stack of one bit per level.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/collaboration/service_transport.hpp"
#include "app/wire/chunk.hpp"
#include "app/wire/listing.hpp"
#include "app/wire/server_limits.hpp"
#include "app/wire/wire_lists.hpp"
#include "app/wire/wire_reader.hpp"
#include "bench_dom.hpp"

namespace {
std::atomic<std::uint64_t> g_allocations{0};
}

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kBody = 2 * 1024 * 1024;

// 64 lists of 4,096 byte values; separators padded so that the text is `size` bytes.
std::string byte_lists_text(std::size_t size) {
    std::mt19937 random(47);
    std::vector<std::string> values;
    for (int list = 0; list < 64; ++list) {
        for (int i = 0; i < 4096; ++i) {
            values.push_back(std::to_string(random() % 256));
        }
    }
    std::size_t digits = 0;
    for (const auto& v : values) {
        digits += v.size();
    }
    // Fixed bytes: "[" "]" and per list "[" "]" and the commas between lists.
    const std::size_t fixed = 2 + 64 * 2 + 63;
    const std::size_t separators = values.size() - 64;
    const std::size_t spare = size - fixed - digits;
    std::string out = "[";
    std::size_t index = 0;
    std::size_t used = 0;
    for (int list = 0; list < 64; ++list) {
        out += list == 0 ? "[" : ",[";
        for (int i = 0; i < 4096; ++i, ++index) {
            if (i > 0) {
                // Spread the spare bytes over the separators: "," and spaces.
                const std::size_t k = index - static_cast<std::size_t>(list) - 1;
                const std::size_t target = spare * (k + 1) / separators;
                out += ',';
                out.append(target - used - 1, ' ');
                used = target;
            }
            out += values[index];
        }
        out += ']';
    }
    out += ']';
    return out;
}

const std::string& byte_lists_body() {
    static const std::string body = byte_lists_text(kBody);
    return body;
}

const std::string kId = "0123456789abcdef0123456789abcdef";

// A sealed recording; `extra` is put before its declared keys when given.
std::string recording_text(const std::string& extra = {}) {
    return "{" + extra + R"("id":")" + kId + R"(","organization_id":")" + kId +
           R"(","project_id":")" + kId + R"(","stream_id":")" + kId +
           R"(","epoch":"3","first_sequence":"1","first_offset":"0","title":"Bench log",)"
           R"("restricted":false,"next_sequence":"65","next_offset":"262144",)"
           R"("committed_ordinal":"64","can_view":true,"can_download":true,"can_upload":false,)"
           R"("state":"sealed","final_sha256":")" +
           std::string(64, 'a') + R"(","final_clean":true})";
}

const std::string& chunk_page_body() {
    static const std::string body = [] {
        std::string tail = R"(,"recording":)" + recording_text() + R"(,"chunks":[)";
        for (int i = 1; i <= 64; ++i) {
            tail += (i == 1 ? "" : ",") + std::string(R"({"ordinal":")") + std::to_string(i) +
                    R"(","sequence":")" + std::to_string(i) + R"(","offset":")" +
                    std::to_string(4096 * (i - 1)) +
                    R"(","received_unix_micros":"1700000000000000","byte_length":4096,)"
                    R"("sha256":")" +
                    std::string(64, 'b') + R"("})";
        }
        tail += R"(],"next_after":"64","has_more":false})";
        const std::string head = R"({"bytes":)";
        return head + byte_lists_text(kBody - head.size() - tail.size()) + tail;
    }();
    return body;
}

const std::string& recordings_body() {
    static const std::string body = [] {
        const std::string item =
            R"({"at":"2026-12-14T02:00:00Z","who":{"name":"ops","roles":["a","b"]},)"
            R"("changes":[{"key":"title","from":"x","to":"y"},[1,2,[3,{"n":null}]]]})";
        const std::string head = R"({"recordings":[)";
        const std::string tail = R"(],"has_more":true,"next_after":")" + kId + R"("})";
        const std::size_t plain = recording_text(R"("history":[],)").size();
        const std::size_t each = (kBody - head.size() - tail.size() - 15) / 16;
        std::string out = head;
        for (int r = 0; r < 16; ++r) {
            std::string history;
            while (plain + history.size() + item.size() + 1 < each) {
                history += (history.empty() ? "" : ",") + item;
            }
            history.append(each - plain - history.size(), ' ');
            out += (r == 0 ? "" : ",") + recording_text(R"("history":[)" + history + "],");
        }
        out += tail;
        out.append(kBody - out.size(), ' ');
        return out;
    }();
    return body;
}

const std::string& limits_list_body() {
    static const std::string body = [] {
        std::string out = "[";
        const std::string one =
            R"({"recording_max_bytes":"1048576","future":{"plans":[{"name":"team","seats":[1,2,3]},)"
            R"({"name":"org","seats":[]}],"flags":{"a":true,"b":null}},"organization_max_bytes":)"
            R"("8589934592","organization_max_recordings":null,"live_share_max_recipients":50,)"
            R"("notes":["x","y",{"z":[[[]]]}]})";
        while (out.size() + one.size() + 2 < kBody) {
            if (out.size() > 1) {
                out += ',';
            }
            out += one;
        }
        out += ']';
        return out;
    }();
    return body;
}

std::string deep_skip_body(std::size_t bytes) {
    const std::string head =
        R"({"recording_max_bytes":"1","organization_max_bytes":"2","live_share_max_recipients":3,"x":)";
    const std::size_t depth = (bytes - head.size() - 1) / 2;
    return head + std::string(depth, '[') + std::string(depth, ']') + "}";
}

morvel::WireRead<std::vector<std::vector<std::uint8_t>>> read_byte_lists(
    morvel::WireReader& reader) {
    return morvel::deserialize_wire_list(reader, morvel::deserialize_byte_list);
}

morvel::WireRead<std::vector<morvel::ServerLimits>> read_limits_list(morvel::WireReader& reader) {
    return morvel::deserialize_wire_list(reader, morvel::deserialize_server_limits);
}

using morvel::bench::against_dom;

void byte_lists(benchmark::State& state) {
    against_dom(state, byte_lists_body(), [](std::string_view body) {
        return morvel::decode_wire_reply(body, read_byte_lists);
    });
}

void limits_list(benchmark::State& state) {
    against_dom(state, limits_list_body(), [](std::string_view body) {
        return morvel::decode_wire_reply(body, read_limits_list);
    });
}

void chunk_page(benchmark::State& state) {
    against_dom(state, chunk_page_body(), morvel::decode_chunk_page);
}

void recordings(benchmark::State& state) {
    against_dom(state, recordings_body(), morvel::decode_recordings_page);
}

// The largest batch of full chunks that the transport sends, written in one buffer.
void batch_writer(benchmark::State& state) {
    std::vector<morvel::Chunk> chunks;
    std::string body;
    for (std::uint64_t i = 0;; ++i) {
        chunks.push_back(morvel::Chunk{1000000 + i, 4096 * (1000000 + i), 1700000000000000 + i,
                                       std::string(64, 'c'), std::vector<std::uint8_t>(4096, 255)});
        std::string next = morvel::serialize_upload_batch(1000000, chunks);
        if (next.size() > morvel::kServiceBatchBodyLimit) {
            chunks.pop_back();
            break;
        }
        body = std::move(next);
    }
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = g_allocations.load();
        std::string written = morvel::serialize_upload_batch(1000000, chunks);
        allocations = g_allocations.load() - before;
        benchmark::DoNotOptimize(written);
        if (written != body) {
            state.SkipWithError("the batch was written differently");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
    state.counters["chunks"] = static_cast<double>(chunks.size());
    state.counters["body_bytes"] = static_cast<double>(body.size());
    state.counters["writer_allocs"] = static_cast<double>(allocations);
}

void deep_skip(benchmark::State& state) {
    const std::string body = deep_skip_body(static_cast<std::size_t>(state.range(0)));
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = g_allocations.load();
        auto read = morvel::decode_wire_reply(body, morvel::deserialize_server_limits);
        allocations = g_allocations.load() - before;
        if (!read) {
            state.SkipWithError(read.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
    state.counters["depth"] = static_cast<double>(std::count(body.begin(), body.end(), '['));
    state.counters["allocs"] = static_cast<double>(allocations);
}

BENCHMARK(byte_lists)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(31);
BENCHMARK(limits_list)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(31);
BENCHMARK(chunk_page)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(31);
BENCHMARK(recordings)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(31);
BENCHMARK(batch_writer)->Unit(benchmark::kMillisecond);
BENCHMARK(deep_skip)->Arg(kBody / 4)->Arg(kBody / 2)->Arg(kBody)->Unit(benchmark::kMillisecond);

// The console report, plus the summary of the ratios and the deep skips.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            const auto value = [&run](const char* name) {
                const auto found = run.counters.find(name);
                return found == run.counters.end() ? -1.0 : found->second.value;
            };
            char line[200];
            if (value("writer_allocs") >= 0) {
                std::snprintf(
                    line, sizeof line,
                    "%-14s %.0f chunks, %.0f bytes in %.2f ms, %.0f allocations: goal 1 %s",
                    run.benchmark_name().c_str(), value("chunks"), value("body_bytes"),
                    run.GetAdjustedRealTime(), value("writer_allocs"),
                    value("writer_allocs") == 1 ? "met" : "NOT met");
            } else if (value("x_dom") >= 0) {
                std::snprintf(line, sizeof line,
                              "%-14s wire %.2f ms, DOM %.2f ms, ratio %.2f: goal <= 1.0 %s",
                              run.benchmark_name().c_str(), value("wire_ms"), value("dom_ms"),
                              value("x_dom"), value("x_dom") <= 1.0 ? "met" : "NOT met");
            } else {
                std::snprintf(line, sizeof line, "%-14s %.2f ms, %.0f allocations",
                              run.benchmark_name().c_str(), run.GetAdjustedRealTime(),
                              value("allocs"));
            }
            summary_.push_back(line);
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nSummary (wire reader against nlohmann::json::parse):\n");
        for (const auto& line : summary_) {
            std::printf("  %s\n", line.c_str());
        }
    }

  private:
    std::vector<std::string> summary_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
