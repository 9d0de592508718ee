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

#include <pthread.h>
#include <sys/resource.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/session/monitors/capture_start.hpp"
#include "app/session/monitors/monitor_guards.hpp"
#include "app/session/monitors/monitor_pump.hpp"
#include "app/session/monitors/monitor_set.hpp"
#include "bench_folders.hpp"
#include "bench_pty.hpp"
#include "device_lines.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kRepaintInterval = 50ms;
constexpr auto kGiveUpAfter = 180s;

double thread_cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double process_cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Device lines of 20 to 200 bytes, made once; the device repeats them.
const std::vector<std::string>& device_lines() {
    static const std::vector<std::string> lines = [] {
        morvel::bench::VariedDeviceLines source;
        std::vector<std::string> out;
        while (out.size() < 50'000)
            out.push_back(source.next_short());
        return out;
    }();
    return lines;
}

// The device: every millisecond it writes the lines due by then, until `total` lines (0: until
// told to stop). What the port does not take waits for the next millisecond.
struct Device {
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> lines_written{0};
    double cpu_seconds = 0;

    void run(int master, std::uint64_t rate, std::uint64_t total) {
        const auto& lines = device_lines();
        const auto start = Clock::now();
        std::uint64_t due_from = 0;
        std::string pending;
        std::uint64_t pending_lines = 0;
        std::size_t next_line = 0;
        while (!stop) {
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            std::uint64_t due = static_cast<std::uint64_t>(seconds * static_cast<double>(rate));
            if (total != 0)
                due = std::min(due, total);
            for (; due_from < due; ++due_from) {
                pending += lines[next_line];
                next_line = (next_line + 1) % lines.size();
                ++pending_lines;
            }
            std::size_t done = 0;
            while (done < pending.size()) {
                const ssize_t n = ::write(master, pending.data() + done, pending.size() - done);
                if (n <= 0)
                    break;
                done += static_cast<std::size_t>(n);
            }
            // Whole lines written so far (a line cut by a short write counts once complete).
            std::uint64_t whole = 0;
            std::size_t at = 0;
            for (std::size_t i = 0; i < pending_lines; ++i) {
                const std::size_t end = pending.find('\n', at);
                if (end == std::string::npos || end >= done)
                    break;
                at = end + 1;
                ++whole;
            }
            lines_written += whole;
            pending.erase(0, at);
            pending_lines -= whole;
            if (total != 0 && due_from == total && pending.empty())
                break;
            std::this_thread::sleep_for(1ms);
        }
        cpu_seconds = thread_cpu_seconds();
    }
};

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

        Device device;
        const double cpu_before = process_cpu_seconds();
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
        const double cpu = process_cpu_seconds() - cpu_before - device.cpu_seconds;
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
    for (const Case& c : cases) {
        benchmark::RegisterBenchmark((std::string("BM_CaptureToView/") + c.key).c_str(),
                                     BM_CaptureToView, c)
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
