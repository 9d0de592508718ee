// The collaboration pump's share of the frame. Each benchmark times whole frames of the
// application's update (update_app_frame, then finish_app_frame, no drawing) and, in the same
// run, the pump alone on the same state, and reports the pump's cost as a share of a frame:
//   - idle: a signed-in session, no worker running, nothing waiting;
//   - finished: every slot the pump has today holds a finished answer in the same frame (a
//     completed sign-in waiting, and a read whose worker has ended);
//   - held read: the test service holds the account read for 10 s; the frames during the hold
//     are timed against frames of the same application with no read (ratio near 1: the pump
//     never waits for the worker).
// Upload status line: upload_status_text over the largest list of saved uploads (512 catalog
// entries at their size bounds, none complete, all of the signed-in account), with every
// worker idle and with the publish worker and a share start under way, timed in the same run
// as the frames of the application that holds that list: its share of a frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/collaboration/service_transport.hpp"
#include "app/shell/app_frame.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/collaboration/collaboration_pump.hpp"
#include "app/shell/collaboration/collaboration_reset.hpp"
#include "app/shell/collaboration/publication_steps.hpp"
#include "catalog_entry_samples.hpp"
#include "collaboration/service_fixture.hpp"

namespace {

using namespace morvel;
using Clock = std::chrono::steady_clock;

// An application without a configuration folder or port discovery thread, connected to
// `address`, signed in with tokens in every request client.
std::unique_ptr<AppState> signed_in_app(const std::string& address) {
    AppStartup startup;
    startup.environment = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    startup.capture.environment = startup.environment;
    startup.start_port_discovery = [] {
        PortDiscovery discovery;
        discovery.cell = std::make_shared<PortDiscoveryCell>();
        return discovery;
    };
    auto [sender, receiver] = make_channel<UpdateHandoff>(1);
    auto app = create_app_state(std::move(sender), startup);
    app->login_prompt_pending = false;
    static_cast<void>(set_collaboration_service_address(*app, address));
    app->download_request.service_address = validate_service_origin(address).value();
    app->identity.settings = IdentitySettings{"https://issuer.example.test", "desktop", {}};
    app->identity.status.kind = SignInStatus::Kind::SignedIn;
    app->collaboration_reads.sign_in_credential = make_shared_access_token("bench-token").value();
    app->publish_request.session =
        PublishSession{make_shared_access_token("bench-token").value(), nullptr};
    app->download_request.credentials = make_shared_access_token("bench-token").value();
    return app;
}

std::chrono::nanoseconds time_frame(AppState& app) {
    const auto start = Clock::now();
    update_app_frame(app, {});
    finish_app_frame(app);
    return Clock::now() - start;
}

std::chrono::nanoseconds time_pump(AppState& app) {
    const auto start = Clock::now();
    pump_collaboration_client(app);
    return Clock::now() - start;
}

void report_share(benchmark::State& state, std::chrono::nanoseconds pump,
                  std::chrono::nanoseconds frame) {
    const double frames = static_cast<double>(state.iterations());
    state.counters["pump_ns"] = static_cast<double>(pump.count()) / frames;
    state.counters["frame_ns"] = static_cast<double>(frame.count()) / frames;
    state.counters["pump_share_of_frame"] =
        frame.count() > 0 ? static_cast<double>(pump.count()) / static_cast<double>(frame.count())
                          : 0.0;
}

void BM_PumpIdle(benchmark::State& state) {
    auto app = signed_in_app("https://svc.example.test");
    std::chrono::nanoseconds pump{}, frame{};
    for (auto _ : state) {
        frame += time_frame(*app);
        pump += time_pump(*app);
    }
    report_share(state, pump, frame);
}
BENCHMARK(BM_PumpIdle);

// Puts a completed sign-in in the waiting slot and a read whose worker has ended.
void fill_every_slot(AppState& app) {
    SignedInAccount account;
    account.issuer = "https://issuer.example.test";
    account.subject = "bench";
    account.access_token = "bench-token";
    account.expiry = platform::system_clock().wall_now() + std::chrono::hours(1);
    account.attempt_generation = app.identity.attempt_counter;
    app.identity.last_message = SignInCompleted{account};
    auto [reply_tx, reply_rx] = make_channel<CollaborationReadReply>(1);
    static_cast<void>(reply_tx);
    auto thread = spawn_worker("bench-read", [] {});
    while (!thread.value().is_finished()) {
    }
    app.collaboration_reads.pending_read =
        RunningCollaborationRead{std::move(reply_rx), make_cancel_flag(), std::move(thread).value(),
                                 app.collaboration_reads.request_generation, std::nullopt};
}

void BM_PumpEverySlotFinished(benchmark::State& state) {
    auto app = signed_in_app("https://svc.example.test");
    // The account reads the completion asks for start no thread here.
    app->collaboration_reads.spawn = [](std::string, std::function<void()>, const WorkerOptions&)
        -> Result<WorkerHandle<void>, std::string> { return err(std::string("bench")); };
    std::chrono::nanoseconds pump{}, frame{};
    for (auto _ : state) {
        state.PauseTiming();
        fill_every_slot(*app);
        state.ResumeTiming();
        frame += time_frame(*app);
        state.PauseTiming();
        fill_every_slot(*app);
        state.ResumeTiming();
        pump += time_pump(*app);
    }
    report_share(state, pump, frame);
}
BENCHMARK(BM_PumpEverySlotFinished);

// The status line as the frame computes it, over `app`'s saved uploads, with the publish
// worker and a share start under way when `busy`.
UploadStatus status_line(const AppState& app, bool busy) {
    const UploadState& upload = *app.upload;
    return upload_status_text({
        .account = &*upload.account,
        .upload = &upload,
        .publication = app.publication ? &*app.publication : nullptr,
        .publish_running = busy,
        .publish_error = nullptr,
        .share_pending = busy,
        .closing = false,
    });
}

void upload_status_share(benchmark::State& state, bool busy) {
    auto app = signed_in_app("https://svc.example.test");
    // The account verified, so that the frame binds the saved uploads to it.
    app->identity.status.identity.issuer = "https://issuer.example.test";
    app->identity.status.identity.subject = "bench";
    app->collaboration_reads.principal =
        Principal{std::string(32, 'a'), "https://issuer.example.test", "bench"};
    const std::optional<AccountBinding> binding = current_account_binding(*app);
    if (!binding) {
        state.SkipWithError("no account binding");
        return;
    }
    UploadState upload;
    for (std::size_t i = 0; i < bench::kEntries; ++i) {
        CatalogEntry entry = bench::largest_entry(i);
        entry.account = *binding;
        entry.state = i % 2 == 0 ? SavedUploadState::Paused : SavedUploadState::Active;
        upload.saved_uploads.push_back(std::move(entry));
    }
    upload.account = binding;
    app->upload = std::move(upload);
    std::chrono::nanoseconds status{}, frame{};
    std::uint64_t walked = 0;
    for (auto _ : state) {
        frame += time_frame(*app);
        if (!app->upload || app->upload->saved_uploads.size() != bench::kEntries) {
            state.SkipWithError("the frame replaced the saved uploads");
            return;
        }
        const auto start = Clock::now();
        const UploadStatus line = status_line(*app, busy);
        status += Clock::now() - start;
        benchmark::DoNotOptimize(line);
        walked = line.resumable_uploads;
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["entries_walked"] = static_cast<double>(walked);
    state.counters["status_ns"] = static_cast<double>(status.count()) / frames;
    state.counters["frame_ns"] = static_cast<double>(frame.count()) / frames;
    state.counters["status_share_of_frame"] =
        frame.count() > 0 ? static_cast<double>(status.count()) / static_cast<double>(frame.count())
                          : 0.0;
}

void BM_UploadStatusIdle(benchmark::State& state) {
    upload_status_share(state, false);
}
BENCHMARK(BM_UploadStatusIdle);
void BM_UploadStatusBusy(benchmark::State& state) {
    upload_status_share(state, true);
}
BENCHMARK(BM_UploadStatusBusy);

void BM_FramesWhileTheServiceHoldsARead(benchmark::State& state) {
    morvel::testing::CollaborationService service;
    auto app = signed_in_app(service.address());
    app->collaboration_reads.sign_in_credential =
        make_shared_access_token(service.static_token()).value();
    std::chrono::nanoseconds held{}, quiet{};
    std::int64_t held_frames = 0, quiet_frames = 0, frames_with_read = 0;
    for (auto _ : state) {
        service.add_fault({{"kind", "pass"}, {"path", "/v1/me"}, {"delay_ms", 10000}});
        app->collaboration_reads.projects_reload = true;
        const auto hold_ends = Clock::now() + std::chrono::seconds(9);
        std::int64_t frames_this_hold = 0;
        while (Clock::now() < hold_ends) {
            held += time_frame(*app);
            ++frames_this_hold;
            frames_with_read += app->collaboration_reads.pending_read ? 1 : 0;
        }
        held_frames += frames_this_hold;
        service.clear_faults();
        while (app->collaboration_reads.pending_read)
            time_frame(*app);
        // As many quiet frames as frames during the hold. (state.iterations() counts only
        // the finished iterations inside the loop: 0 in the first.)
        for (std::int64_t i = 0; i < frames_this_hold; ++i) {
            quiet += time_frame(*app);
            ++quiet_frames;
        }
    }
    const double held_ns = static_cast<double>(held.count()) / static_cast<double>(held_frames);
    const double quiet_ns = static_cast<double>(quiet.count()) / static_cast<double>(quiet_frames);
    state.counters["held_frame_ns"] = held_ns;
    state.counters["quiet_frame_ns"] = quiet_ns;
    // Near 1 when the read was under way through the hold (it starts in the first frame).
    state.counters["read_running_share"] =
        static_cast<double>(frames_with_read) / static_cast<double>(held_frames);
    state.counters["held_over_quiet"] = quiet_ns > 0 ? held_ns / quiet_ns : 0.0;
}
BENCHMARK(BM_FramesWhileTheServiceHoldsARead)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
