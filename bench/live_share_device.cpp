// A live share of a pseudo-terminal device through the whole application against the test
// service, on real clocks: the device writes a log line every 50 ms, and in a second run every
// 10 ms, for 10 s into a monitor's
// capture (journal in a temporary home), the share start waits for the journal's boundary,
// and the frame (update_app_frame, finish_app_frame, every 5 ms) publishes what is
// committed. Reported:
//   live_blocks_per_s  blocks acknowledged by the service per second while the device writes;
//   live_delay_ms      median time from a frame seeing blocks committed to the journal to a
//                      frame seeing them acknowledged by the service (p90 beside it);
//   blocks_per_request acknowledged blocks per upload request (each acknowledgement is one
//                      request), with the largest run beside it (max_blocks_per_request);
//   backlog_*          the requests sent while at least 16 committed blocks waited: how many,
//                      their median run and the median time from the acknowledgement before
//                      them to their own (the request's round trip plus up to one frame);
// against the upload protocol alone, in the same run: the same number of blocks of the same
// mean size sent one PUT per block through run_publish_request into a registered recording:
//   protocol_blocks_per_s and protocol_delay_ms (the median round trip of one block), and the
//   ratios x_protocol_delay (live / protocol) and x_protocol_rate (live / protocol);
// and the same blocks sent in runs of 16 (the live share's largest run) into a second
// recording: protocol_run_blocks_per_s, protocol_run_ms (the median round trip of one run)
// and x_protocol_run_rate (live / runs), the rate a live share with a full backlog can reach.
// The frames here come at a fixed 5 ms, headless; the same share at 200 and 2,000 lines/s in
// the program's own window, paced as the window paces itself, is bench_ui_window_sharing's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "app/collaboration/live/live_sharing_state.hpp"
#include "app/collaboration/publish_journal.hpp"
#include "app/collaboration/publishing/publication_controller.hpp"
#include "app/collaboration/publishing/publish_request.hpp"
#include "app/shell/app_frame.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/collaboration/collaboration_publication.hpp"
#include "app/shell/startup_fixtures.hpp"
#include "app/wire/principal.hpp"
#include "app/wire/resource_id.hpp"
#include "bench_process.hpp"
#include "bench_publish.hpp"
#include "bench_sharing.hpp"
#include "collaboration/service_fixture.hpp"
#include "collaboration/signed_in_app.hpp"
#include "e2e/simulated_device.hpp"
#include "e2e/static_sign_in.hpp"
#include "platform/folders.hpp"
#include "platform/temp_folder.hpp"
#include "support/hex.hpp"

namespace morvel {
namespace {

using Clock = std::chrono::steady_clock;
using testing::CollaborationService;

constexpr auto kDeviceFor = std::chrono::seconds(10);
constexpr auto kFrameEvery = std::chrono::milliseconds(5);

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void frame(AppState& app) {
    update_app_frame(app, {});
    finish_app_frame(app);
}

template <typename Done>
bool frames_until(AppState& app, Done done, std::chrono::seconds limit) {
    const auto give_up = Clock::now() + limit;
    while (Clock::now() < give_up) {
        frame(app);
        if (done())
            return true;
        std::this_thread::sleep_for(kFrameEvery);
    }
    return false;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

void BM_LiveShareFromDevice(benchmark::State& state) {
    bench::SharingService sharing;
    CollaborationService& service = sharing.service;
    const Principal& me = sharing.me;
    const Principal& bob = sharing.bob;
    const std::string& organization = sharing.organization;
    const std::string& project = sharing.project;

    testing::TempFolder home;
    std::filesystem::create_directories(home.path() / "dev");
    testing::SimulatedDevice device(home.path() / "dev" / "ttyV0");
    if (!device.ok())
        fail("no pseudo-terminal");

    auto created = testing::app_state_from(
        testing::startup_without_folders({{"HOME", home.path().string()}}));
    AppState& app = *created;
    app.capture_system.environment = [root = home.path().string()](const char* name) {
        return std::string_view(name) == "HOME" ? std::optional<std::string>(root) : std::nullopt;
    };
    apply_monitor_defaults(app.monitor_set, MonitorDefaults{});
    const std::uint64_t id = add_monitor_session(app.monitor_set).value();
    app.monitor_set.active_monitor_id = id;
    find_monitor(app.monitor_set, id)->port_name = device.port().string();
    if (!connect_serial_port(app.monitor_set, id, app.capture_system).ok())
        fail("the capture did not start");
    MonitorSession& monitor = *find_monitor(app.monitor_set, id);

    // Signed in as the sharer, with a token in every request client.
    testing::sign_in_with_static_token(app, service, 0, me,
                                       {{project, organization, "Bench", true}});
    auto& reads = app.collaboration_reads;

    // The journal exists once the first lines are captured.
    int line = 0;
    device.write_lines(line, 2);
    line += 2;
    const SharedJournalStatus status = monitor.journal_status;
    if (!status || !frames_until(app, [&] {
            return snapshot_journal_status(*status).identity.has_value();
        }, std::chrono::seconds(10)))
        fail("the capture wrote no journal");

    // The "Share live" dialog: the share, a new live boundary in the journal, the waiting start.
    const JournalIdentity identity = *snapshot_journal_status(*status).identity;
    const std::string recording = encode_hex_lower(identity.recording);
    const std::string stream = encode_hex_lower(identity.stream);
    app.live_sharing.members_project_id = project;
    app.live_sharing.members = {StreamMember{bob.principal_id, "Bob"}};
    if (!start_live_share(reads, live_sharing_account(reads), app.live_sharing,
                          {recording, stream, id, identity.epoch},
                          {project, organization, "Bench", 0}, {bob.principal_id})
             .ok())
        fail("the share did not start");
    const std::uint64_t marker = next_sharing_request_id(*status).value();
    app.pending_share_start =
        PendingShareStart{ShareRequest{recording, stream, id, identity.epoch, project,
                                       organization, "Rig", true, true},
                          status, marker, true};
    if (!frames_until(app, [&] {
            return app.publication && app.live_sharing.share &&
                   !app.live_sharing.share->sent_invitations.empty();
        }, std::chrono::seconds(30)))
        fail("the live share did not start: " +
             app.collaboration_view.account_message.value_or("") +
             app.live_sharing.error_text.value_or(""));

    struct Seen {
        Clock::time_point at;
        std::uint64_t blocks;
    };
    std::vector<Seen> committed, acknowledged;
    double live_rate = 0;
    std::uint64_t live_bytes = 0, live_blocks = 0, requests = 0, largest_run = 0;
    // Requests sent while a backlog of at least one full run waited: their runs and the time
    // from the acknowledgement before them to their own.
    std::vector<double> backlog_runs, backlog_request_ms;
    for (auto _ : state) {
        std::atomic<bool> writing{true};
        const std::chrono::milliseconds line_every(state.range(0));
        std::thread writer([&] {
            auto next = Clock::now();
            const auto stop = next + kDeviceFor;
            while (Clock::now() < stop) {
                device.write_lines(line++, 1);
                next += line_every;
                std::this_thread::sleep_until(next);
            }
            writing = false;
        });
        const std::uint64_t first_acknowledged = app.publication->acknowledged.blocks;
        const auto started = Clock::now();
        std::optional<Clock::time_point> device_done;
        std::uint64_t behind_at_last_ack = 0;
        for (;;) {
            frame(app);
            if (!app.publication)
                fail("the publication ended: " + app.collaboration_view.account_message.value_or(""));
            const auto now = Clock::now();
            const std::uint64_t c = snapshot_journal_status(*status).committed_position.blocks;
            const std::uint64_t a = app.publication->acknowledged.blocks;
            if (committed.empty() || committed.back().blocks != c)
                committed.push_back({now, c});
            if (acknowledged.empty() || acknowledged.back().blocks != a) {
                if (!acknowledged.empty()) {
                    const std::uint64_t run = a - acknowledged.back().blocks;
                    ++requests;
                    largest_run = std::max(largest_run, run);
                    if (behind_at_last_ack >= kLiveShareBlocksPerRun) {
                        backlog_runs.push_back(static_cast<double>(run));
                        backlog_request_ms.push_back(ms(now - acknowledged.back().at));
                    }
                }
                behind_at_last_ack = c - a;
                acknowledged.push_back({now, a});
            }
            if (!writing && !device_done)
                device_done = now;
            if (device_done && (a == c || now - *device_done > std::chrono::seconds(20)))
                break;
            std::this_thread::sleep_for(kFrameEvery);
        }
        writer.join();
        const auto finished = acknowledged.back().at;
        live_blocks = acknowledged.back().blocks - first_acknowledged;
        live_bytes = app.publication->acknowledged.bytes;
        live_rate = static_cast<double>(live_blocks) /
                    std::chrono::duration<double>(finished - started).count();
    }
    // For every commit seen, the first acknowledgement that covers it.
    std::vector<double> delays;
    for (const Seen& c : committed) {
        const auto covering = std::find_if(acknowledged.begin(), acknowledged.end(),
                                           [&](const Seen& a) { return a.blocks >= c.blocks; });
        if (covering != acknowledged.end() && covering->at >= c.at)
            delays.push_back(ms(covering->at - c.at));
    }

    // The protocol alone: as many blocks of the live blocks' mean size, one PUT each.
    const std::uint64_t blocks = std::max<std::uint64_t>(live_blocks, 1);
    const std::size_t mean_size = static_cast<std::size_t>(std::max<std::uint64_t>(
        live_bytes / std::max<std::uint64_t>(app.publication->acknowledged.blocks, 1), 1));
    auto journal = testing::write_journal(home.path(), std::vector<std::size_t>(blocks, mean_size));
    const ServiceCall call = testing::service_call(service, 0);
    // The journal's blocks in runs of `run` blocks into a recording of their own: the rate in
    // blocks per second and the median round trip of one run.
    const auto send_in_runs = [&](std::size_t run, const char* title) {
        const auto sent =
            bench::send_blocks_in_runs(call, project, organization, journal, run, title);
        if (!sent)
            fail("the protocol alone was refused");
        return std::pair{sent->blocks_per_s, sent->median_run_ms};
    };
    const auto [protocol_rate, protocol_delay] = send_in_runs(1, "Protocol alone");
    const auto [batch_rate, batch_delay] =
        send_in_runs(kLiveShareBlocksPerRun, "Protocol alone in runs");

    const double live_delay = percentile(delays, 0.5);
    state.counters["live_blocks"] = static_cast<double>(live_blocks);
    state.counters["mean_block_bytes"] = static_cast<double>(mean_size);
    state.counters["live_blocks_per_s"] = live_rate;
    state.counters["blocks_per_request"] =
        requests > 0 ? static_cast<double>(live_blocks) / static_cast<double>(requests) : 0;
    state.counters["max_blocks_per_request"] = static_cast<double>(largest_run);
    state.counters["backlog_requests"] = static_cast<double>(backlog_runs.size());
    state.counters["backlog_blocks_per_request"] = percentile(backlog_runs, 0.5);
    state.counters["backlog_request_ms"] = percentile(backlog_request_ms, 0.5);
    state.counters["live_delay_ms"] = live_delay;
    state.counters["live_delay_p90_ms"] = percentile(delays, 0.9);
    state.counters["protocol_blocks_per_s"] = protocol_rate;
    state.counters["protocol_delay_ms"] = protocol_delay;
    state.counters["protocol_run_blocks_per_s"] = batch_rate;
    state.counters["protocol_run_ms"] = batch_delay;
    state.counters["x_protocol_run_rate"] = batch_rate > 0 ? live_rate / batch_rate : 0;
    state.counters["x_protocol_delay"] = protocol_delay > 0 ? live_delay / protocol_delay : 0;
    state.counters["x_protocol_rate"] = protocol_rate > 0 ? live_rate / protocol_rate : 0;

    app.monitor_set.window_closing = true;
    frames_until(app, [&] { return !has_pending_background_work(app); }, std::chrono::seconds(20));
}
BENCHMARK(BM_LiveShareFromDevice)->Arg(50)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace morvel

BENCHMARK_MAIN();
