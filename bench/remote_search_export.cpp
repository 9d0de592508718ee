// The service-backed investigation of a remote view against the test service (tests/service/),
// in one run:
//
// Export: 10,000 matching records with 1,000-byte messages, frozen from a remote view, written
//   by export_filtered_text (two authorizations by the service, the header, the records through
//   the 8 KiB buffer, flush, link and removal of the .part), against the local filtered text
//   export (write_session_file with a text filter that every record passes) writing the same
//   records into the same folder, one pair per iteration. `x_local` is the median of the pairs'
//   wall-time ratios, `x_local_cpu` that of their thread CPU times.
// Search page: the latency of one first page (16 hits) of the indexed history search over a
//   recording of 10,000 lines
//   (search_recording_history) against one `curl` process posting the same request to the same
//   service. curl's process start alone takes longer than a page here, so curl's latency is
//   taken as the difference between a process posting the request 21 times over one
//   connection and one posting it once, per request. `x_curl_request` is the median of the
//   iterations' ratios (ours / curl's per request).
//
// The token reaches curl through a header file of mode 0600, never its command line.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/collaboration/access_token_holder.hpp"
#include "app/collaboration/investigation/filtered_text_export.hpp"
#include "app/collaboration/investigation/history_search.hpp"
#include "app/session/files/session_record_owner.hpp"
#include "app/session/files/session_save_worker.hpp"
#include "app/wire/recording.hpp"
#include "bench_process.hpp"
#include "collaboration/service_fixture.hpp"

namespace morvel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kRecords = 10'000;
constexpr std::size_t kMessageBytes = 1'000;
constexpr char kWord[] = "sensor";

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string message_of(std::size_t i) {
    std::string message = "sensor " + std::to_string(i) + " reading";
    while (message.size() < kMessageBytes)
        message += " temperature=21.5 humidity=40 pressure=1013";
    message.resize(kMessageBytes);
    return message;
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

// One service with one recording of the records' lines, viewed with the static token.
struct Seeded {
    Seeded() {
        const std::string project =
            service.add_project({{"organization_id", service.add_organization()}, {"name", "Bench"}});
        // The service indexes 10,000 lines of 80 bytes; the export's records are the
        // client's own loaded rows and need not be stored in full.
        std::string text;
        for (std::size_t i = 0; i < kRecords; ++i)
            text += "[12:00:00.000] [INF] " + message_of(i).substr(0, 58) + "\n";
        const auto json =
            service.add_recording({{"project_id", project}, {"title", "Bench log"}, {"text", text}});
        auto recording = decode_recording(json.dump());
        if (!recording)
            fail("the seeded recording did not decode");
        auto view = std::make_shared<InvestigationScope>();
        view->view.service_address = service.address();
        view->view.access_token = make_shared_access_token(service.static_token()).value();
        view->view.view_id = 1;
        view->view.recording = recording.value();
        scope = view;
    }
    testing::CollaborationService service;
    SharedInvestigationScope scope;
};

Seeded& seeded() {
    static Seeded s;
    return s;
}

SessionRecordList records() {
    SessionRecordList out;
    for (std::size_t i = 0; i < kRecords; ++i) {
        const std::string message = message_of(i);
        out.push_back(std::make_shared<const LogRecord>(i + 1, "12:00:00.000", LogLevel::Info,
                                                        std::nullopt, message, message));
    }
    return out;
}

// Every record of `rows` matching, frozen as a remote view's filter result.
SharedFilterResult selection_of(const SessionRecordList& rows, const SharedInvestigationScope& scope) {
    auto shared = std::make_shared<std::vector<SharedLogRecord>>(rows.begin(), rows.end());
    auto window = std::make_shared<LoadedWindowSnapshot>();
    window->first_row_id = 1;
    window->last_row_id = kRecords;
    window->received_upload_ordinal = 1;
    window->loaded_record_count = kRecords;
    window->raw_extent_start = 0;
    window->scope = scope;
    window->rows = shared;
    window->row_count = kRecords;
    std::vector<std::uint64_t> positions(kRecords);
    for (std::size_t i = 0; i < kRecords; ++i)
        positions[i] = i;
    auto result = std::make_shared<LoadedFilterResult>();
    result->search_text = kWord;
    result->levels = LogLevelSet::all();
    result->window = window;
    result->positions = std::make_shared<const std::vector<std::uint64_t>>(std::move(positions));
    result->match_count = kRecords;
    return result;
}

void BM_ExportAgainstLocalExport(benchmark::State& state) {
    Seeded& s = seeded();
    const SessionRecordList rows = records();
    const SharedFilterResult selection = selection_of(rows, s.scope);
    const auto folder = s.service.folder() / "exports";
    std::filesystem::create_directories(folder);
    TextExportFilter filter;
    filter.query = kWord;
    filter.text_mode = 1;
    std::vector<double> ours, local, ratios, cpu_ratios;
    std::uintmax_t remote_bytes = 0, local_bytes = 0;
    int run = 0;
    for (auto _ : state) {
        const auto remote_path = folder / ("remote-" + std::to_string(run) + ".log");
        const auto local_path = folder / ("local-" + std::to_string(run) + ".log");
        ++run;
        FilteredTextExportJob job;
        job.destination = remote_path;
        job.selection = selection;
        job.progress = std::make_shared<std::atomic<std::uint64_t>>(0);
        const double remote_cpu = thread_cpu_seconds();
        auto start = Clock::now();
        const auto answer = export_filtered_text(job, make_cancel_flag());
        const double remote_seconds = seconds_since(start);
        const double remote_cpu_seconds = thread_cpu_seconds() - remote_cpu;
        if (const auto* failed = std::get_if<ExportFailed>(&answer))
            fail("the export failed: " + format_investigation_error(failed->error));
        if (std::get<ExportSaved>(answer).records_written != kRecords)
            fail("the export wrote another number of records");

        auto owner = make_session_record_owner(rows);
        auto [sender, receiver] = make_channel<SessionSaveReply>(1);
        const double local_cpu = thread_cpu_seconds();
        start = Clock::now();
        write_session_file(
            SessionSaveJob{std::move(sender), local_path, ExportText{filter}, owner, false});
        const double local_seconds = seconds_since(start);
        const double local_cpu_seconds = thread_cpu_seconds() - local_cpu;
        const auto reply = receiver.try_recv();
        if (!reply || reply->error)
            fail("the local export failed");

        state.SetIterationTime(remote_seconds);
        ours.push_back(remote_seconds);
        local.push_back(local_seconds);
        ratios.push_back(remote_seconds / local_seconds);
        cpu_ratios.push_back(local_cpu_seconds > 0 ? remote_cpu_seconds / local_cpu_seconds : 0);
        remote_bytes = std::filesystem::file_size(remote_path);
        local_bytes = std::filesystem::file_size(local_path);
        std::filesystem::remove(remote_path);
        std::filesystem::remove(local_path);
    }
    state.counters["remote_ms"] = 1e3 * bench::median(ours);
    state.counters["local_ms"] = 1e3 * bench::median(local);
    state.counters["x_local"] = bench::median(ratios);
    state.counters["x_local_cpu"] = bench::median(cpu_ratios);
    state.counters["remote_file_MB"] = static_cast<double>(remote_bytes) / 1e6;
    state.counters["local_file_MB"] = static_cast<double>(local_bytes) / 1e6;
}
BENCHMARK(BM_ExportAgainstLocalExport)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(15);

void BM_SearchPageAgainstCurl(benchmark::State& state) {
    Seeded& s = seeded();
    const std::string& id = s.scope->view.recording.id;
    const auto headers = s.service.folder() / "curl-search-headers";
    {
        std::ofstream out(headers);
        out << "Accept: application/json\nContent-Type: application/json\nAuthorization: Bearer "
            << s.service.static_token() << "\n";
    }
    ::chmod(headers.c_str(), 0600);
    // One curl process posting the request once, and one posting it 1 + kRepeats times over
    // one connection: the difference of the two, per request, is curl's latency of one page
    // without its process start, which on this machine is far above a request's.
    constexpr int kRepeats = 20;
    const auto config = [&](int requests) {
        const auto path = s.service.folder() / ("curl-search-" + std::to_string(requests));
        std::ofstream out(path);
        out << "silent\nfail\nhttp1.1\nnoproxy = \"*\"\nrequest = \"POST\"\n"
            << "header = \"@" << headers.string() << "\"\n"
            << "data-raw = \"{\\\"query\\\":\\\"" << kWord << "\\\"}\"\n";
        for (int i = 0; i < requests; ++i)
            out << "url = \"" << s.service.address() << "v1/recordings/" << id
                << "/search\"\noutput = \"/dev/null\"\n";
        return path.string();
    };
    const std::vector<std::string> once = {"curl", "-K", config(1)};
    const std::vector<std::string> repeated = {"curl", "-K", config(1 + kRepeats)};
    std::vector<double> ours, curl_once, curl_request, ratios;
    std::size_t hits = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto answer =
            search_recording_history({std::nullopt, std::nullopt, kWord, s.scope}, make_cancel_flag());
        const double seconds = seconds_since(start);
        const auto* page = std::get_if<SharedHistoryPage>(&answer);
        if (!page)
            fail("the search failed: " +
                 format_investigation_error(std::get<InvestigationError>(answer)));
        hits = (*page)->hits.size();
        const auto one = bench::time_process(once);
        const auto many = bench::time_process(repeated);
        if (!one || !many)
            fail("curl did not post the search");
        const double per_request = (many->wall - one->wall) / kRepeats;
        state.SetIterationTime(seconds);
        ours.push_back(seconds);
        curl_once.push_back(one->wall);
        curl_request.push_back(per_request);
        ratios.push_back(per_request > 0 ? seconds / per_request : 0);
    }
    state.counters["hits"] = static_cast<double>(hits);
    state.counters["page_ms"] = 1e3 * bench::median(ours);
    state.counters["curl_process_ms"] = 1e3 * bench::median(curl_once);
    state.counters["curl_request_ms"] = 1e3 * bench::median(curl_request);
    state.counters["x_curl_request"] = bench::median(ratios);
}
BENCHMARK(BM_SearchPageAgainstCurl)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(30);

}  // namespace
}  // namespace morvel

BENCHMARK_MAIN();
