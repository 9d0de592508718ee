// Administration pages, three ways:
// - audit_page_at_bound: reading and checking an organization's audit page at the 2 MiB reply
//   bound (64 events, each padded with an unknown key the reader skips) against nlohmann's DOM
//   parse of the same bytes in the same run: the time of each, their ratio, and the peak heap
//   each needs above what was live before it started (counted by this program's own operator
//   new).
// - members_paged_through_frames: an organization of 10,000 members on the test service, paged
//   through 64 at a time as the access screens do: each page asked for by a command recorded in
//   a frame, fetched on the access-management worker and applied by the collaboration pump,
//   frames run back to back without drawing. In the same iteration one curl process fetches
//   the same pages over one connection; x_curl is the median of the pairs' ratios.
// - administration_step_share: the pump's administration step in frames with the members
//   loaded and no worker held, as a share of the frame's update.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/collaboration/administration/administration_pages.hpp"
#include "app/collaboration/administration/administration_state.hpp"
#include "app/collaboration/service_transport.hpp"
#include "app/shell/app_frame.hpp"
#include "app/shell/collaboration/administration_step.hpp"
#include "app/shell/startup_fixtures.hpp"
#include "bench_members.hpp"
#include "bench_process.hpp"
#include "collaboration/service_fixture.hpp"
#include "e2e/static_sign_in.hpp"

namespace {

std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void note_allocation(void* block) {
    const std::size_t now = live_bytes += malloc_usable_size(block);
    std::size_t peak = peak_bytes.load();
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
    }
}

}  // namespace

void* operator new(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    note_allocation(block);
    return block;
}
void operator delete(void* block) noexcept {
    if (block != nullptr) {
        live_bytes -= malloc_usable_size(block);
        std::free(block);
    }
}
void operator delete(void* block, std::size_t) noexcept {
    operator delete(block);
}

namespace {

using namespace morvel;

const std::string kOrganization(32, 'a');

// 64 member events, each padded to fill the page up to just under the bound.
std::string audit_page_body() {
    constexpr std::size_t kEvents = 64;
    std::string body =
        R"({"organization_id":")" + kOrganization + R"(","has_more":false,"events":[)";
    const std::size_t per_event = (kServiceReplyBodyLimit - body.size() - 64) / kEvents;
    for (std::size_t i = 1; i <= kEvents; ++i) {
        std::string event = R"({"mutation_id":")" + std::string(32, 'b') + R"(","revision":")" +
                            std::to_string(i) +
                            R"(","occurred_unix_micros":"1700000000000000",)"
                            R"("actor_principal_id":")" +
                            std::string(32, 'c') + R"(","target_kind":"member","target_id":")" +
                            kOrganization + R"(","subject_principal_id":")" + std::string(32, 'd') +
                            R"(","before":{"active":true,"can_manage":false},)"
                            R"("after":{"active":true,"can_manage":true},"detail":[)";
        while (event.size() + 40 < per_event) {
            event += R"({"note":"padding text 0123456789"},)";
        }
        event += R"(null]})";
        body += event;
        body += i == kEvents ? "" : ",";
    }
    body += "]}";
    return body;
}

bool read_audit_page(const std::string& body) {
    auto page = decode_wire_page(body);
    if (!page) {
        return false;
    }
    auto checked = check_audit_page(std::move(page).value(), kOrganization, std::nullopt);
    benchmark::DoNotOptimize(checked);
    return checked.ok() && checked->items.size() == 64;
}

template <class F>
double peak_mib_of(F run) {
    peak_bytes = live_bytes.load();
    const std::size_t before = live_bytes.load();
    run();
    return static_cast<double>(peak_bytes.load() - before) / (1024.0 * 1024.0);
}

void audit_page_at_bound(benchmark::State& state) {
    const std::string body = audit_page_body();
    if (body.size() > kServiceReplyBodyLimit || !read_audit_page(body)) {
        state.SkipWithError("the audit page is not a valid page within the bound");
        return;
    }
    using Clock = std::chrono::steady_clock;
    std::vector<double> ratios;
    double wire_total = 0;
    double dom_total = 0;
    bool wire_first = true;
    for (auto _ : state) {
        double wire = 0;
        double dom = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const auto start = Clock::now();
            if ((turn == 0) == wire_first) {
                read_audit_page(body);
                wire = std::chrono::duration<double>(Clock::now() - start).count();
            } else {
                auto parsed = nlohmann::json::parse(body);
                benchmark::DoNotOptimize(parsed);
                dom = std::chrono::duration<double>(Clock::now() - start).count();
            }
        }
        wire_first = !wire_first;
        state.SetIterationTime(wire);
        wire_total += wire;
        dom_total += dom;
        ratios.push_back(wire / dom);
    }
    const double n = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(n * static_cast<double>(body.size())));
    state.counters["body_bytes"] = static_cast<double>(body.size());
    state.counters["wire_ms"] = 1e3 * wire_total / n;
    state.counters["dom_ms"] = 1e3 * dom_total / n;
    state.counters["x_dom"] = bench::median(ratios);
    state.counters["wire_peak_MiB"] = peak_mib_of([&] { read_audit_page(body); });
    state.counters["dom_peak_MiB"] = peak_mib_of([&] {
        auto parsed = nlohmann::json::parse(body);
        benchmark::DoNotOptimize(parsed);
    });
}

}  // namespace

BENCHMARK(audit_page_at_bound)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(21);

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMembers = 10000;

// The test service with one organization of kMembers members, the static principal among them
// as its manager, and an application signed in as that principal with the organization's
// first members page loaded.
struct SeededOrganization {
    SeededOrganization()
        : app(morvel::testing::app_state_from(morvel::testing::startup_without_folders())) {
        organization = bench::seed_member_organization(service, kMembers);
        header_file = bench::curl_header_file(service);
        ready = morvel::testing::sign_in_with_static_token(*app, service) &&
                frames_until([&] { return app->collaboration_reads.principal.has_value(); }) &&
                run_command(collaboration_command::RefreshAdministration{});
    }

    // One frame of the application, without drawing; `command` recorded in it.
    void frame(std::optional<CollaborationCommand> command = std::nullopt) {
        update_app_frame(*app, {});
        if (command)
            app->frame.collaboration_commands.push_back(std::move(*command));
        finish_app_frame(*app);
    }
    bool frames_until(const std::function<bool()>& done) {
        return bench::frames_until(done, [&] { frame(); });
    }
    bool administration_idle() const { return !administration_busy(app->administration); }
    // The command in one frame, then frames until its work has ended without an error.
    bool run_command(CollaborationCommand command) {
        frame(std::move(command));
        return frames_until([&] { return administration_idle(); }) &&
               !app->administration.last_error;
    }

    // Opens the members and pages to the last page; the cursor of every page after the first.
    std::optional<std::vector<std::string>> page_through() {
        using namespace collaboration_command;
        if (!run_command(RequestAdministrationPage{OpenOrganization{organization}}))
            return std::nullopt;
        return bench::member_page_cursors(app->administration, kMembers, [&] {
            return run_command(RequestAdministrationPage{NextAdministrationPage{}});
        });
    }

    std::vector<std::string> curl_fetching(const std::vector<std::string>& cursors) const {
        return bench::curl_member_pages(service, header_file, organization, cursors);
    }

    morvel::testing::CollaborationService service;
    std::unique_ptr<AppState> app;
    std::string organization;
    std::filesystem::path header_file;
    bool ready = false;
};

void members_paged_through_frames(benchmark::State& state) {
    SeededOrganization seeded;
    if (!seeded.ready) {
        state.SkipWithError("the application could not sign in and load the organizations");
        return;
    }
    long connections = 0;
    const bool timed = bench::pair_with_curl(
        state,
        [&] {
            const long before = seeded.service.connection_count();
            auto cursors = seeded.page_through();
            connections = seeded.service.connection_count() - before;
            return cursors;
        },
        [&](const std::vector<std::string>& cursors) { return seeded.curl_fetching(cursors); });
    // TCP connections our paging opened in its last iteration (curl keeps one).
    if (timed)
        state.counters["connections"] = static_cast<double>(connections);
}

void administration_step_share(benchmark::State& state) {
    SeededOrganization seeded;
    if (!seeded.ready || !seeded.page_through()) {
        state.SkipWithError("the members could not be loaded");
        return;
    }
    AppState& app = *seeded.app;
    Clock::duration step{}, update{};
    for (auto _ : state) {
        auto start = Clock::now();
        update_app_frame(app, {});
        update += Clock::now() - start;
        finish_app_frame(app);
        start = Clock::now();
        run_administration_step(app);
        step += Clock::now() - start;
    }
    if (app.administration.worker || !app.administration.members_page) {
        state.SkipWithError("a worker was held or the members were dropped");
        return;
    }
    const double frames = static_cast<double>(state.iterations());
    const auto ns = [](Clock::duration d) {
        return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
    };
    state.counters["step_ns"] = ns(step) / frames;
    state.counters["update_ns"] = ns(update) / frames;
    state.counters["step_share_of_update"] = ns(step) / ns(update);
}

}  // namespace

BENCHMARK(members_paged_through_frames)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(administration_step_share)->Iterations(20000);

BENCHMARK_MAIN();
