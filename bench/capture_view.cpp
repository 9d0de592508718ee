// Capture to view: how many of a fast device's lines reach the monitor's view.
//
// A device thread writes varied device lines (20 to 200 bytes: five log styles, colour codes,
// text beyond ASCII, a few invalid bytes, CR LF and LF) into a pseudo-terminal at a fixed line
// rate. The monitor captures it the way the window does: a monitor set whose monitor connects
// to the port through capture start (the real reader thread and journal), and a frame loop that
// runs the frame's monitor step (pump_monitors over the set) at the window's pace: a frame
// starts when the reader woke the window or the 50 ms repaint is due, and never sooner than the
// frame's own cost after the previous one (the drawing and the buffer swap, given per case:
// 16 ms is a 60 Hz window, 50 ms and 250 ms a window slowed by software rendering under load).
//
// Cases:
//   quota   60,000 lines/s from the start until the capture ends at its journal's quota;
//   burst   100,000 lines at 20,000 lines/s, then the capture is stopped once every line
//           has reached the monitor.
// Reported: rows_left_out (lines the monitor counted but never held: those the capture left
// out while the monitor was behind), records, lines the device wrote, frames, the CPU of the
// program's own threads (the process less the device thread) in cores, and the capture's end
// notice. The journal goes to /dev/shm when there is one (its file system is in the label).
#include <benchmark/benchmark.h>

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "app/session/monitors/capture_start.hpp"
#include "app/session/monitors/monitor_guards.hpp"
#include "app/session/monitors/monitor_pump.hpp"
#include "app/session/monitors/monitor_set.hpp"
#include "bench_folders.hpp"
#include "bench_pty.hpp"
#include "line_rate_device.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kRepaintInterval = 50ms;
constexpr auto kGiveUpAfter = 180s;

struct Case {
    const char* key;  // the benchmark's name after "BM_CaptureToView/"
    const char* name;
    std::uint64_t rate;         // lines per second
    std::uint64_t burst_lines;  // 0: until the journal's quota
    std::chrono::milliseconds frame_cost;
};

void BM_CaptureToView(benchmark::State& state, Case c) {
    // The journal flushes every block: on a memory file system, as in the window's own
    // measurements, the disk's flush time does not bound the capture.
    const auto folder = morvel::bench::scratch(
        "capture-view",
        std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path());
    std::uint64_t left_out = 0, records = 0, written = 0, frames = 0;
    double cores = 0;
    std::string notice = "none";
    for (auto _ : state) {
        morvel::bench::Pty pty;
        termios raw{};
        ::tcgetattr(pty.slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(pty.slave, TCSANOW, &raw);

        morvel::SessionManager manager;
        manager.clock = &morvel::platform::system_clock();
        const std::string home = folder.string();
        const std::string data_home = (folder / "share").string();
        manager.environment = [home, data_home](const char* name) -> std::optional<std::string> {
            if (std::string(name) == "HOME")
                return home;
            if (std::string(name) == "XDG_DATA_HOME")
                return data_home;
            return std::nullopt;
        };
        morvel::MonitorDefaults defaults;
        morvel::apply_monitor_defaults(manager, defaults);
        morvel::MonitorSession& monitor = manager.monitors.front();
        monitor.port_name = pty.path;
        std::atomic<bool> woken{false};
        morvel::CaptureStartSystem system;
        system.environment = manager.environment;
        system.wake_frame = [&woken] { woken = true; };
        if (!morvel::connect_serial_port(manager, monitor.id, system)) {
            const auto& failed = manager.monitors.front().notice;
            state.SkipWithError(
                ("the capture did not start: " + (failed ? failed->text : std::string("no notice")))
                    .c_str());
            return;
        }

        morvel::bench::LineRateDevice device;
        const double cpu_before = morvel::bench::process_cpu_seconds();
        const auto started = Clock::now();
        std::thread device_thread([&] { device.run(pty.master, c.rate, c.burst_lines); });

        bool stop_requested = false;
        auto last_start = Clock::now();
        while (Clock::now() - started < kGiveUpAfter) {
            // The window's pace: its own cost, then a wake or the repaint.
            std::this_thread::sleep_until(last_start + c.frame_cost);
            while (!woken && Clock::now() < last_start + kRepaintInterval)
                std::this_thread::sleep_for(200us);
            woken = false;
            last_start = Clock::now();
            morvel::pump_monitors(manager);
            ++frames;
            morvel::MonitorSession& m = manager.monitors.front();
            if (!m.capture_drain)
                break;
            if (c.burst_lines != 0 && !stop_requested && m.next_record_id >= c.burst_lines) {
                morvel::request_capture_stop(m);
                stop_requested = true;
            }
        }
        const auto elapsed = Clock::now() - started;
        device.stop = true;
        device_thread.join();
        const double cpu = morvel::bench::process_cpu_seconds() - cpu_before - device.cpu_seconds;
        cores = cpu / std::chrono::duration<double>(elapsed).count();

        const morvel::MonitorSession& m = manager.monitors.front();
        left_out = m.rows_not_retained;
        records = m.next_record_id;
        written = device.lines_written;
        if (m.capture_notice)
            notice = m.capture_notice->title;
        if (m.capture_drain)
            notice += " (still draining)";
        std::filesystem::remove_all(folder / "share");
    }
    state.counters["rows_left_out"] = static_cast<double>(left_out);
    state.counters["records"] = static_cast<double>(records);
    state.counters["lines_written"] = static_cast<double>(written);
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["cores"] = cores;
    state.SetLabel(std::string(c.name) + " · notice: " + notice + " · journal on " +
                   morvel::bench::file_system_of(folder));
    std::filesystem::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
    const Case cases[] = {
        {"quota/frame_ms:16", "quota 60000 lines/s, 16 ms frames", 60'000, 0, 16ms},
        {"quota/frame_ms:50", "quota 60000 lines/s, 50 ms frames", 60'000, 0, 50ms},
        {"quota/frame_ms:250", "quota 60000 lines/s, 250 ms frames", 60'000, 0, 250ms},
        {"burst/frame_ms:16", "burst 100000 lines at 20000 lines/s, 16 ms frames", 20'000,
         100'000, 16ms},
        {"burst/frame_ms:250", "burst 100000 lines at 20000 lines/s, 250 ms frames", 20'000,
         100'000, 250ms},
    };
    return morvel::bench::run_line_rate_cases<Case>(argc, argv, "BM_CaptureToView/", cases, BM_CaptureToView);
}
