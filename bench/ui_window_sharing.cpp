// A fast device's capture shared with the test service by the whole program in its real window:
// a live share, and a publication, each against the upload protocol alone.
//
// The program runs as bench_ui_window_intake runs it (its native window, its own frame pacing:
// a frame when a worker or the capture wakes it, input arrives or a repaint falls due, never
// sooner than its shortest interval, with the publication's steps run between frames), in a
// home of its own on /dev/shm where there is one (so that the journal's and the publication
// catalog's flushes do not bound the figures, unless a case says otherwise), signed in to the test service with a static
// token. Nobody touches the window: it is at rest but for what the device and the workers wake.
// The operator connects the device's port, then starts the share as its dialog does; the
// device writes varied lines (one read, one journal block, as the capture reads them) at a
// fixed rate for kDeviceFor once the share runs, then stops.
//
// Cases:
//   live_200, live_2000  a live share to one teammate with the device at 200 and 2,000 lines/s;
//                        once it caught up (or gave up) the operator stops sharing;
//   publish_500          a publication of the entire journal with the device at 500 lines/s;
//   publish_500_disk     the same with the home in the temporary folder, so that each of the
//                        catalog's checkpoints waits for the disk.
// Reported:
//   behind_end_s, behind_max_s, behind_p50_s  how far behind the device the share is: at a
//                        frame, the age of the oldest block committed to the journal that the
//                        service has not acknowledged (0 when none waits), when the device
//                        stops, the largest and the median over the device's frames;
//   catch_up_s           from the device's stop to the last block acknowledged;
//   device_lines_per_s, lines_per_block, committed_blocks_per_s  what the device wrote and the
//                        capture journalled while it wrote;
//   acked_blocks_per_s   blocks the service acknowledged per second while the device wrote, and
//                        for a publication also in the first and the last third of that time
//                        (acked_first_per_s, acked_last_per_s), so that a rate that falls as the
//                        recording grows shows;
//   blocks_per_request   blocks acknowledged per upload request the service received;
//   frames, frame_ms     frames run while the device wrote and the median frame's length;
//   protocol_blocks_per_s the same number of blocks of the same mean size sent back to back by
//                        the upload protocol alone (run_publish_request) in runs as large as the
//                        case's largest (16 for a live share, 1 for a publication), and
//                        x_protocol_rate the program's rate over it;
//   sent_after_stop      (live) blocks the service holds beyond those acknowledged or in flight
//                        when the operator stopped: 0, as a stop sends nothing more.
// The label carries the load average before and after the run.
//
// Run it on a display; tests/with_own_display gives it one of its own:
//   tests/with_own_display build/bench/bench_ui_window_sharing
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/collaboration/live/live_sharing_state.hpp"
#include "app/collaboration/publish_journal.hpp"
#include "app/collaboration/service_endpoints.hpp"
#include "app/shell/collaboration/collaboration_publication.hpp"
#include "app/shell/collaboration/collaboration_sharing.hpp"
#include "app/shell/collaboration/live_sharing_actions.hpp"
#include "bench_folders.hpp"
#include "bench_publish.hpp"
#include "bench_pty.hpp"
#include "bench_sharing.hpp"
#include "bench_window.hpp"
#include "collaboration/service_fixture.hpp"
#include "e2e/e2e_program.hpp"
#include "e2e/static_sign_in.hpp"
#include "line_rate_device.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kDeviceFor = 20s;
constexpr auto kCatchUpWithin = 60s;
constexpr auto kReadyWithin = 60s;

struct Case {
    const char* key;
    const char* name;
    std::uint64_t rate;  // lines per second
    bool live;
    bool on_disk;  // the home in the temporary folder rather than on /dev/shm
};

struct Figures {
    std::string failure;
    double behind_end_s = 0, behind_max_s = 0, behind_p50_s = 0, catch_up_s = -1;
    double device_lines_per_s = 0, lines_per_block = 0, committed_blocks_per_s = 0;
    double acked_blocks_per_s = 0, acked_first_per_s = 0, acked_last_per_s = 0;
    double frame_ms = 0;
    std::uint64_t frames = 0, acked_blocks = 0, acked_bytes = 0;
    double sent_after_stop = -1;
    std::string recording;  // the recording's id on the service
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string load_average() {
    double load[3] = {};
    if (::getloadavg(load, 3) != 3)
        return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.1f %.1f %.1f", load[0], load[1], load[2]);
    return text;
}

class SharingProgram : public morvel::bench::OperatedApp {
  public:
    SharingProgram(std::unique_ptr<morvel::ui::GuiApp> program, const Case& c,
                   morvel::bench::SharingService& sharing, const morvel::bench::Pty& pty,
                   std::string port, Figures& figures)
        : OperatedApp(std::move(program)),
          case_(c),
          sharing_(sharing),
          pty_(pty),
          port_(std::move(port)),
          figures_(figures) {}
    ~SharingProgram() override { stop_device(); }

    void update(morvel::ui::FrameContext& frame) override {
        const auto now = Clock::now();
        frame_start_ = now;
        if (phase_ != Phase::Done && now - created_ > kReadyWithin && phase_ < Phase::Writing)
            return give_up(frame, "the share did not start: " + why());
        switch (phase_) {
            case Phase::SigningIn:
                morvel::bench::operate_frame(state_, frame, [&](morvel::AppState& app) {
                    if (!morvel::testing::sign_in_with_static_token(app, sharing_.service, 0))
                        figures_.failure = "the sign-in was refused";
                });
                phase_ = Phase::WaitingForPort;
                break;
            case Phase::WaitingForPort:
                if (morvel::testing::listed_port(state_, port_) && project_loaded() &&
                    morvel::bench::connect_listed_port(state_, frame, port_)) {
                    phase_ = Phase::Starting;
                } else {
                    program_->update(frame);
                }
                frame.request_repaint_after(50ms);
                break;
            case Phase::Starting:
                start(frame);
                frame.request_repaint_after(50ms);
                break;
            case Phase::WaitingForShare:
                program_->update(frame);
                if (share_runs()) {
                    phase_ = Phase::Writing;
                    first_acked_ = acknowledged().blocks;
                    first_acked_bytes_ = acknowledged().bytes;
                    first_committed_ = committed().blocks;
                    started_ = Clock::now();
                    acks_.push_back({started_, first_acked_});
                    device_thread_ = std::thread([this] { device_.run(pty_.master, case_.rate, 0); });
                }
                frame.request_repaint_after(50ms);
                break;
            case Phase::Writing:
            case Phase::CatchingUp:
                program_->update(frame);
                observe(now);
                break;
            case Phase::Stopping:
                program_->update(frame);
                // Until the share is over and nothing of it runs any more.
                if ((!case_.live || (!state_.live_sharing.share && !state_.publication)) &&
                    (!morvel::has_pending_background_work(state_) || now - stopped_ > 30s))
                    finish(frame);
                frame.request_repaint_after(50ms);
                break;
            case Phase::Done:
                program_->update(frame);
                frame.request_close();
                break;
        }
    }

    void frame_finished() {
        if (phase_ == Phase::Writing)
            frame_lengths_.push_back(seconds(Clock::now() - frame_start_) * 1000);
    }

    // The case's largest run, for the protocol alone.
    std::size_t run() const { return case_.live ? morvel::kLiveShareBlocksPerRun : 1; }

  private:
    enum class Phase { SigningIn, WaitingForPort, Starting, WaitingForShare, Writing, CatchingUp, Stopping, Done };

    morvel::MonitorSession& monitor() { return state_.monitor_set.monitors.front(); }

    bool project_loaded() const {
        const auto& projects = state_.collaboration_reads.loaded_projects;
        return std::any_of(projects.begin(), projects.end(),
                           [&](const auto& p) { return p.id == sharing_.project; });
    }

    std::string why() const {
        return state_.collaboration_view.account_message.value_or("") + " " +
               state_.live_sharing.error_text.value_or("") + " " +
               (state_.publication ? state_.publication->status_text.value_or("") : "");
    }

    // The share as the dialogs start it, once the capture's source is ready.
    void start(morvel::ui::FrameContext& frame) {
        const std::uint64_t id = monitor().id;
        const auto source = morvel::describe_live_capture_source(state_, id);
        if (!source || !source->ready) {
            program_->update(frame);
            return;
        }
        morvel::bench::operate_frame(state_, frame, [&](morvel::AppState& app) {
            if (case_.live) {
                app.live_sharing.members_project_id = sharing_.project;
                app.live_sharing.members = {morvel::StreamMember{sharing_.bob.principal_id, "Bob"}};
                morvel::carry_out_live_sharing_action(
                    app, morvel::live_sharing_action::StartLiveShare{
                             *source, sharing_.project, {sharing_.bob.principal_id}});
                return;
            }
            const auto captured = morvel::describe_monitor_capture_source(app, id, false);
            if (!captured) {
                figures_.failure = "the capture has no source to publish";
                return;
            }
            const morvel::ShareRequest request{captured->recording_id, captured->stream_id, id,
                                               captured->epoch, sharing_.project,
                                               sharing_.organization, "Rig", false, false};
            if (auto started = morvel::start_sharing_from_monitor(app, request, 0, 0, false);
                !started)
                figures_.failure = "the publication did not start: " + started.error();
        });
        journal_ = monitor().journal_status;
        phase_ = figures_.failure.empty() ? Phase::WaitingForShare : Phase::Done;
    }

    bool share_runs() const {
        if (!state_.publication || !state_.publication->registered)
            return false;
        return !case_.live || (state_.live_sharing.share &&
                               !state_.live_sharing.share->sent_invitations.empty());
    }

    morvel::Position acknowledged() const {
        return state_.publication ? state_.publication->acknowledged : morvel::Position{};
    }
    morvel::Position committed() const {
        return journal_ ? morvel::snapshot_journal_status(*journal_).committed_position
                        : morvel::Position{};
    }

    void observe(Clock::time_point now) {
        if (!state_.publication || state_.publication->status_text)
            return give_up_later("the publication stopped: " + why());
        const std::uint64_t c = committed().blocks, a = acknowledged().blocks;
        if (commits_.empty() || commits_.back().blocks != c)
            commits_.push_back({now, c});
        while (!commits_.empty() && commits_.front().blocks <= a)
            commits_.pop_front();
        const double behind = commits_.empty() ? 0 : seconds(now - commits_.front().at);
        if (a != acks_.back().blocks)
            acks_.push_back({now, a});
        if (phase_ == Phase::Writing) {
            behinds_.push_back(behind);
            figures_.behind_max_s = std::max(figures_.behind_max_s, behind);
            if (now - started_ >= kDeviceFor) {
                stop_device();
                ended_ = now;
                figures_.behind_end_s = behind;
                written_ = device_.lines_written;
                committed_at_end_ = c;
                acked_at_end_ = a;
                phase_ = Phase::CatchingUp;
            }
            return;
        }
        if (a == c || now - ended_ > kCatchUpWithin) {
            if (a == c)
                figures_.catch_up_s = seconds(now - ended_);
            stop_share();
        }
    }

    void stop_share() {
        figures_.acked_blocks = acknowledged().blocks - first_acked_;
        figures_.acked_bytes = acknowledged().bytes - first_acked_bytes_;
        recording_ = figures_.recording = state_.publication->target.recording;
        if (case_.live) {
            // What the service may hold after the stop: the blocks acknowledged from the
            // boundary on, and a run in flight.
            const morvel::PublicationControllerState& p = *state_.publication;
            stop_allowance_ = acknowledged().blocks - (p.target.first_sequence - 1);
            if (state_.publish_request.worker && p.current_batch)
                stop_allowance_ += p.current_batch->size();
            morvel::carry_out_live_sharing_action(state_,
                                                  morvel::live_sharing_action::StopLiveSharing{});
        } else {
            morvel::cancel_publication_requests(*state_.publication, state_.publish_request);
        }
        stopped_ = Clock::now();
        phase_ = Phase::Stopping;
        summarize();
    }

    // The service's count once the share is over, against what was acknowledged or in flight
    // when the operator stopped.
    void finish(morvel::ui::FrameContext& frame) {
        if (!case_.live) {
            phase_ = Phase::Done;
            frame.request_close();
            return;
        }
        const auto stored = morvel::fetch_recording(
            morvel::testing::service_call(sharing_.service, 0), recording_);
        if (stored) {
            const std::uint64_t held = stored.value().committed_ordinal;
            figures_.sent_after_stop =
                held > stop_allowance_ ? static_cast<double>(held - stop_allowance_) : 0;
        }
        phase_ = Phase::Done;
        frame.request_close();
    }

    void summarize() {
        const double writing = seconds(ended_ - started_);
        figures_.device_lines_per_s = static_cast<double>(written_) / writing;
        const std::uint64_t committed = committed_at_end_ - first_committed_;
        figures_.committed_blocks_per_s = static_cast<double>(committed) / writing;
        figures_.lines_per_block =
            committed > 0 ? static_cast<double>(written_) / static_cast<double>(committed) : 0;
        figures_.acked_blocks_per_s = static_cast<double>(acked_at_end_ - first_acked_) / writing;
        const auto acked_by = [&](Clock::time_point t) {
            std::uint64_t blocks = first_acked_;
            for (const Seen& s : acks_)
                if (s.at <= t)
                    blocks = s.blocks;
            return blocks;
        };
        const auto third = (ended_ - started_) / 3;
        figures_.acked_first_per_s =
            static_cast<double>(acked_by(started_ + third) - first_acked_) / seconds(third);
        figures_.acked_last_per_s =
            static_cast<double>(acked_by(ended_) - acked_by(ended_ - third)) / seconds(third);
        figures_.behind_p50_s = median(behinds_);
        figures_.frames = frame_lengths_.size();
        figures_.frame_ms = median(frame_lengths_);
    }

    void give_up(morvel::ui::FrameContext& frame, std::string why) {
        program_->update(frame);
        figures_.failure = std::move(why);
        phase_ = Phase::Done;
        frame.request_close();
    }
    void give_up_later(std::string why) {
        figures_.failure = std::move(why);
        phase_ = Phase::Done;
    }

    void stop_device() {
        device_.stop = true;
        if (device_thread_.joinable())
            device_thread_.join();
    }

    struct Seen {
        Clock::time_point at;
        std::uint64_t blocks;
    };

    Case case_;
    morvel::bench::SharingService& sharing_;
    const morvel::bench::Pty& pty_;
    std::string port_;
    Figures& figures_;

    Phase phase_ = Phase::SigningIn;
    morvel::SharedJournalStatus journal_;
    Clock::time_point created_ = Clock::now(), frame_start_, started_, ended_, stopped_;
    std::uint64_t first_acked_ = 0, first_committed_ = 0, committed_at_end_ = 0, acked_at_end_ = 0;
    std::uint64_t written_ = 0, first_acked_bytes_ = 0;
    std::uint64_t stop_allowance_ = 0;
    std::deque<Seen> commits_;
    std::vector<Seen> acks_;
    std::vector<double> behinds_, frame_lengths_;
    std::string recording_;
    morvel::bench::LineRateDevice device_;
    std::thread device_thread_;
};

}  // namespace

namespace {

// The whole program on the device, until its window closes.
Figures run_program(const Case& c, morvel::bench::SharingService& sharing,
                    const std::filesystem::path& home) {
    Figures figures;
    const std::string failure = morvel::bench::run_program_on_device<SharingProgram>(
        home,
        [&](std::unique_ptr<morvel::ui::GuiApp> program, const morvel::bench::Pty& pty,
            std::string port) {
            return std::make_unique<SharingProgram>(std::move(program), c, sharing, pty,
                                                    std::move(port), figures);
        },
        [](SharingProgram& program, const morvel::ui::RenderedFrame&) { program.frame_finished(); });
    if (!failure.empty())
        figures.failure = failure;
    return figures;
}

// Upload requests the service received for `recording` (batches and single chunks).
std::uint64_t upload_requests(const morvel::testing::CollaborationService& service,
                              const std::string& recording) {
    std::uint64_t count = 0;
    for (const auto& entry : service.request_log()) {
        const std::string target = entry.at("target").get<std::string>();
        if (target.find("/recordings/" + recording + "/batch") != std::string::npos ||
            target.find("/recordings/" + recording + "/chunks/") != std::string::npos)
            ++count;
    }
    return count;
}

void BM_WindowSharing(benchmark::State& state, Case c) {
    static morvel::bench::SharingService sharing;
    const auto folder = morvel::bench::scratch(
        "window-sharing", std::filesystem::exists("/dev/shm") && !c.on_disk
                              ? "/dev/shm"
                              : std::filesystem::temp_directory_path());
    const std::string load_before = load_average();
    Figures f;
    for (auto _ : state) {
        sharing.service.clear_request_log();
        f = run_program(c, sharing, folder / "home");
        if (!f.failure.empty()) {
            state.SkipWithError(f.failure.c_str());
            break;
        }
    }
    const std::string load_after = load_average();
    const std::uint64_t requests = upload_requests(sharing.service, f.recording);

    // The protocol alone: as many blocks of the same mean size, back to back.
    const std::uint64_t blocks = std::max<std::uint64_t>(f.acked_blocks, 1);
    const std::size_t mean_size = static_cast<std::size_t>(std::max<std::uint64_t>(f.acked_bytes / blocks, 1));
    const auto journal = morvel::testing::write_journal(folder, std::vector<std::size_t>(blocks, mean_size));
    const auto sent = morvel::bench::send_blocks_in_runs(
        morvel::testing::service_call(sharing.service, 0), sharing.project, sharing.organization,
        journal, c.live ? morvel::kLiveShareBlocksPerRun : 1, "Protocol alone");
    const std::string home_file_system = morvel::bench::file_system_of(folder);
    std::filesystem::remove_all(folder);
    const double protocol = sent ? sent->blocks_per_s : 0;

    state.counters["behind_end_s"] = f.behind_end_s;
    state.counters["behind_max_s"] = f.behind_max_s;
    state.counters["behind_p50_s"] = f.behind_p50_s;
    state.counters["catch_up_s"] = f.catch_up_s;
    state.counters["device_lines_per_s"] = f.device_lines_per_s;
    state.counters["lines_per_block"] = f.lines_per_block;
    state.counters["committed_blocks_per_s"] = f.committed_blocks_per_s;
    state.counters["acked_blocks_per_s"] = f.acked_blocks_per_s;
    if (!c.live) {
        state.counters["acked_first_per_s"] = f.acked_first_per_s;
        state.counters["acked_last_per_s"] = f.acked_last_per_s;
    } else {
        state.counters["sent_after_stop"] = f.sent_after_stop;
    }
    state.counters["blocks_per_request"] =
        requests > 0 ? static_cast<double>(f.acked_blocks) / static_cast<double>(requests) : 0;
    state.counters["frames"] = static_cast<double>(f.frames);
    state.counters["frame_ms"] = f.frame_ms;
    state.counters["protocol_blocks_per_s"] = protocol;
    state.counters["x_protocol_rate"] = protocol > 0 ? f.acked_blocks_per_s / protocol : 0;
    state.SetLabel(std::string(c.name) + " · home on " + home_file_system +
                   " · load " + load_before + " → " + load_after);
}

}  // namespace

int main(int argc, char** argv) {
    const Case cases[] = {
        {"live_200", "live share, 200 lines/s", 200, true, false},
        {"live_2000", "live share, 2000 lines/s", 2'000, true, false},
        {"publish_500", "publication, 500 lines/s", 500, false, false},
        {"publish_500_disk", "publication, 500 lines/s, home on disk", 500, false, true},
    };
    return morvel::bench::run_line_rate_cases<Case>(argc, argv, "BM_WindowSharing/", cases,
                                                    BM_WindowSharing);
}
