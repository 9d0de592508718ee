// The window's intake of a fast device: how many of its lines reach the monitor's view when the
// whole program runs in its real window.
//
// The program runs as run_main runs it: the native runner opens its GLFW window with an OpenGL
// context on the X display, paces the frames itself (a frame when the capture reader wakes the
// window, input arrives or a repaint falls due, never sooner than its shortest interval), and
// every frame is the program's own (its update with the real workers, its screens, the OpenGL
// drawing and the buffer swap of every changed picture). Its world is the journeys': a home of
// its own (on /dev/shm where there is one, so that the journal's flushes do not bound the
// capture) and a device folder that port discovery scans, where a link leads to the
// pseudo-terminal of a device thread writing varied device lines at a fixed line rate.
//
// The operator's part: once port discovery lists the device, they pick it and connect the first
// monitor (the actions the port box and "Connect Device" record); the device starts writing at
// the capture's start. The login window is dismissed, as for an operator who works locally.
//
// Cases:
//   quota   60,000 lines/s from the capture's start until the capture ends at its journal's
//           quota (the program's default), with the search box empty;
//   quota-search  the same while the monitor searches for "overflow" (typed before the
//           capture starts, the results pane open), a word of the device's lines;
//   quota-search-none  the same for a text that no line holds;
//   burst   100,000 lines at 20,000 lines/s; once every line has reached the monitor the
//           operator disconnects.
// Reported: rows_left_out (lines the monitor counted but never held: those the capture left out
// while the monitor was behind), records (the lines the monitor counted) and those of them it
// holds in memory at the end (the older ones are read back from the journal), lines the device
// wrote, frames run and frames drawn during the capture, the longest gap between two frames'
// starts and the longest frame, the most lines and estimated bytes the record queue held at a
// frame's start (the capture leaves lines out beyond CaptureLimits' 32,768 lines or 4 MiB), the
// CPU of the program (the process less the device thread) in cores, of its GUI thread (the one
// that runs the frames) and of its background search thread ("morvel-query"), how often a
// search result woke the window per second and the matches at the end, and the capture's end
// notice.
//
// Run it on a display; tests/with_own_display gives it one of its own:
//   tests/with_own_display build/bench/bench_ui_window_intake
#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "app/capture/capture_shared.hpp"
#include "app/session/search/background_search_worker.hpp"
#include "app/shell/app_frame.hpp"
#include "bench_folders.hpp"
#include "bench_pty.hpp"
#include "bench_window.hpp"
#include "e2e/e2e_program.hpp"
#include "line_rate_device.hpp"
#include "ui/window/native_runner.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kGiveUpAfter = 180s;
// Before the capture the operator looks at the port box this often, for so long.
constexpr auto kOperatorLooks = 50ms;
constexpr auto kPortListedWithin = 30s;

struct Case {
    const char* key;  // the benchmark's name after "BM_WindowIntake/"
    const char* name;
    std::uint64_t rate;         // lines per second
    std::uint64_t burst_lines;  // 0: until the journal's quota
    const char* search = "";    // typed into the monitor's search box before the capture
};

struct Figures {
    std::string failure;  // why the run did not measure anything
    std::uint64_t left_out = 0;
    std::uint64_t records = 0;
    std::uint64_t retained = 0;  // of those, the records the monitor holds in memory at the end
    std::uint64_t written = 0;
    std::uint64_t frames = 0;
    std::uint64_t frames_drawn = 0;
    std::chrono::nanoseconds longest_gap{};
    std::chrono::nanoseconds longest_frame{};
    // The most the record queue held at a frame's start, against the capture's limits.
    std::uint64_t peak_queued_lines = 0;
    std::uint64_t peak_queued_bytes = 0;
    double cores = 0;
    double gui_thread_cores = 0;
    double query_thread_cores = 0;
    double query_wakes_per_second = 0;
    std::uint64_t search_matches = 0;
    std::string notice = "none";
    std::string renderer;  // the OpenGL renderer that drew the frames
};

// The program's application object with the operator and the device beside it. Every frame is
// the program's own; in the frames where the operator acts, the actions are recorded where the
// screens record theirs (after the panels, before the frame is finished).
class OperatedProgram : public morvel::bench::OperatedApp {
  public:
    OperatedProgram(std::unique_ptr<morvel::ui::GuiApp> program, const Case& c,
                    const morvel::bench::Pty& pty, std::string port, Figures& figures)
        : OperatedApp(std::move(program)),
          case_(c),
          pty_(pty),
          port_(std::move(port)),
          figures_(figures) {}
    ~OperatedProgram() override { stop_device(); }

    void update(morvel::ui::FrameContext& frame) override {
        const auto now = Clock::now();
        if (phase_ == Phase::Capturing) {
            figures_.longest_gap = std::max(figures_.longest_gap, now - frame_start_);
            ++figures_.frames;
        }
        frame_start_ = now;
        switch (phase_) {
            case Phase::WaitingForPort:
                program_->update(frame);
                if (!state_.monitor_set.monitors.empty() &&
                    morvel::testing::listed_port(state_, port_)) {
                    phase_ = Phase::Connecting;
                } else if (now - created_ >= kPortListedWithin) {
                    figures_.failure = "port discovery did not list the device";
                    phase_ = Phase::Done;
                    frame.request_close();
                }
                frame.request_repaint_after(kOperatorLooks);
                break;
            case Phase::Connecting:
                connect(frame);
                break;
            case Phase::Capturing:
                capture_frame(frame);
                break;
            case Phase::Done:  // the window closes after the frame that ended the run
                program_->update(frame);
                frame.request_close();
                break;
        }
    }

    // After every frame, drawn or not.
    void frame_finished(const morvel::ui::RenderedFrame& rendered) {
        if (phase_ != Phase::Capturing && !ending_frame_)
            return;
        ending_frame_ = false;
        if (figures_.renderer.empty()) {
            const GLubyte* name = glGetString(GL_RENDERER);
            figures_.renderer = name != nullptr ? reinterpret_cast<const char*>(name) : "unknown";
        }
        figures_.longest_frame = std::max(figures_.longest_frame, Clock::now() - frame_start_);
        if (rendered.presented)
            ++figures_.frames_drawn;
    }

  private:
    enum class Phase { WaitingForPort, Connecting, Capturing, Done };

    morvel::MonitorSession& monitor() { return state_.monitor_set.monitors.front(); }

    // The operator picks the listed device in the port box and presses "Connect Device"; the
    // device starts with the capture.
    void connect(morvel::ui::FrameContext& frame) {
        if (morvel::bench::connect_listed_port(state_, frame, port_)) {
            // What typing the search does: the text, the results pane open when it has one.
            morvel::MonitorSession& first = monitor();
            first.search_text = case_.search;
            first.search_panel_open = !std::string_view(case_.search).empty();
        }
        if (!monitor().capture_drain) {
            figures_.failure = "the capture did not start: " +
                               (monitor().notice ? monitor().notice->text : std::string("no notice"));
            phase_ = Phase::Done;
            frame.request_close();
            return;
        }
        journal_ = monitor().capture_drain->journal_status;
        first_id_ = monitor().next_record_id;
        phase_ = Phase::Capturing;
        cpu_before_ = morvel::bench::process_cpu_seconds();
        gui_cpu_before_ = morvel::bench::thread_cpu_seconds();
        query_cpu_before_ = morvel::bench::named_threads_cpu_seconds(morvel::kSearchWorkerName);
        started_ = Clock::now();
        device_thread_ = std::thread(
            [this] { device_.run(pty_.master, case_.rate, case_.burst_lines); });
    }

    void capture_frame(morvel::ui::FrameContext& frame) {
        if (monitor().capture_drain && monitor().capture_drain->backlog) {
            const morvel::CaptureBacklogCounts queued =
                monitor().capture_drain->backlog->snapshot();
            figures_.peak_queued_lines = std::max(figures_.peak_queued_lines, queued.queued_lines);
            figures_.peak_queued_bytes = std::max(figures_.peak_queued_bytes, queued.queued_bytes);
        }
        const std::uint64_t counted = monitor().next_record_id - first_id_;
        if (case_.burst_lines != 0 && !stop_asked_ && counted >= case_.burst_lines) {
            stop_asked_ = true;
            morvel::bench::operate_frame(state_, frame, [](morvel::AppState& app) {
                app.frame.actions.push_back(
                    morvel::session_action::Disconnect{app.monitor_set.monitors.front().id});
            });
        } else {
            program_->update(frame);
        }
        count_search_wakes();
        // The capture has ended once its link is gone (or another capture took its place).
        const bool ended =
            !monitor().capture_drain || monitor().capture_drain->journal_status != journal_;
        if (ended || Clock::now() - started_ >= kGiveUpAfter) {
            finish(ended);
            frame.request_close();
        }
    }

    // The search worker's wakes of the window are counted from its start on.
    void count_search_wakes() {
        if (search_wakes_counted_ || !monitor().search_worker)
            return;
        morvel::SearchWorkerShared& shared = monitor().search_worker->shared();
        std::scoped_lock lock(shared.lock);
        shared.wake_window = [wakes = query_wakes_, wake = std::move(shared.wake_window)] {
            ++*wakes;
            if (wake)
                wake();
        };
        search_wakes_counted_ = true;
    }

    void finish(bool ended) {
        const auto elapsed = Clock::now() - started_;
        stop_device();
        const double cpu = morvel::bench::process_cpu_seconds() - cpu_before_ - device_.cpu_seconds;
        const double seconds = std::chrono::duration<double>(elapsed).count();
        figures_.cores = cpu / seconds;
        figures_.gui_thread_cores = (morvel::bench::thread_cpu_seconds() - gui_cpu_before_) / seconds;
        figures_.query_thread_cores =
            (morvel::bench::named_threads_cpu_seconds(morvel::kSearchWorkerName) -
             query_cpu_before_) /
            seconds;
        figures_.query_wakes_per_second = static_cast<double>(query_wakes_->load()) / seconds;
        const morvel::MonitorSession& m = monitor();
        figures_.search_matches = m.current_result ? m.current_result->matches.size() : 0;
        figures_.left_out = m.rows_not_retained;
        figures_.records = m.next_record_id - first_id_;
        figures_.retained = m.retained.size();
        figures_.written = device_.lines_written;
        if (m.capture_notice)
            figures_.notice = m.capture_notice->title + " (" + m.capture_notice->text + ")";
        if (!ended)
            figures_.notice += " (still capturing)";
        // This frame still counts; the window closes after it.
        ending_frame_ = true;
        phase_ = Phase::Done;
    }

    void stop_device() {
        device_.stop = true;
        if (device_thread_.joinable())
            device_thread_.join();
    }

    Case case_;
    const morvel::bench::Pty& pty_;
    std::string port_;
    Figures& figures_;

    Phase phase_ = Phase::WaitingForPort;
    bool stop_asked_ = false;
    bool ending_frame_ = false;
    morvel::SharedJournalStatus journal_;
    std::uint64_t first_id_ = 0;
    Clock::time_point created_ = Clock::now();
    Clock::time_point frame_start_ = created_;
    Clock::time_point started_;
    double cpu_before_ = 0;
    double gui_cpu_before_ = 0;
    double query_cpu_before_ = 0;
    bool search_wakes_counted_ = false;
    std::shared_ptr<std::atomic<std::uint64_t>> query_wakes_ =
        std::make_shared<std::atomic<std::uint64_t>>(0);
    morvel::bench::LineRateDevice device_;
    std::thread device_thread_;
};

// The whole program on the device, until its window closes.
Figures run_program(const Case& c, const std::filesystem::path& home) {
    Figures figures;
    const std::string failure = morvel::bench::run_program_on_device<OperatedProgram>(
        home,
        [&](std::unique_ptr<morvel::ui::GuiApp> program, const morvel::bench::Pty& pty,
            std::string port) {
            return std::make_unique<OperatedProgram>(std::move(program), c, pty, std::move(port),
                                                     figures);
        },
        [](OperatedProgram& program, const morvel::ui::RenderedFrame& rendered) {
            program.frame_finished(rendered);
        });
    if (!failure.empty())
        figures.failure = failure;
    return figures;
}

void BM_WindowIntake(benchmark::State& state, Case c) {
    const auto folder = morvel::bench::scratch(
        "window-intake",
        std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path());
    Figures figures;
    for (auto _ : state) {
        figures = run_program(c, folder / "home");
        std::filesystem::remove_all(folder / "home");
        if (!figures.failure.empty()) {
            state.SkipWithError(figures.failure.c_str());
            break;
        }
    }
    const auto ms = [](std::chrono::nanoseconds d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    state.counters["rows_left_out"] = static_cast<double>(figures.left_out);
    state.counters["records"] = static_cast<double>(figures.records);
    state.counters["retained"] = static_cast<double>(figures.retained);
    state.counters["lines_written"] = static_cast<double>(figures.written);
    state.counters["frames"] = static_cast<double>(figures.frames);
    state.counters["frames_drawn"] = static_cast<double>(figures.frames_drawn);
    state.counters["longest_gap_ms"] = ms(figures.longest_gap);
    state.counters["longest_frame_ms"] = ms(figures.longest_frame);
    state.counters["peak_queued_lines"] = static_cast<double>(figures.peak_queued_lines);
    state.counters["peak_queued_bytes"] = static_cast<double>(figures.peak_queued_bytes);
    state.counters["cores"] = figures.cores;
    state.counters["gui_thread_cores"] = figures.gui_thread_cores;
    state.counters["query_thread_cores"] = figures.query_thread_cores;
    state.counters["query_wakes_per_s"] = figures.query_wakes_per_second;
    state.counters["search_matches"] = static_cast<double>(figures.search_matches);
    const char* threads = std::getenv("LP_NUM_THREADS");
    state.SetLabel(std::string(c.name) + " · notice: " + figures.notice + " · journal on " +
                   morvel::bench::file_system_of(folder) + " · drawn by " + figures.renderer +
                   (threads != nullptr ? std::string(", LP_NUM_THREADS=") + threads : ""));
    std::filesystem::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
    const Case cases[] = {
        {"quota", "quota 60000 lines/s", 60'000, 0},
        {"quota-search", "quota 60000 lines/s, searching for \"overflow\"", 60'000, 0, "overflow"},
        {"quota-search-none", "quota 60000 lines/s, searching for a text no line holds", 60'000,
         0, "no line holds this"},
        {"burst", "burst 100000 lines at 20000 lines/s", 20'000, 100'000},
    };
    return morvel::bench::run_line_rate_cases<Case>(argc, argv, "BM_WindowIntake/", cases, BM_WindowIntake);
}
