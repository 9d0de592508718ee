// A fast device for the benchmarks that capture from a pseudo-terminal: a thread that writes
// varied device lines (20 to 200 bytes: five log styles, colour codes, text beyond ASCII, a few
// invalid bytes, CR LF and LF) at a fixed line rate into the terminal's master side, and the CPU
// clocks that tell the program's own share of a run from the device's.
#pragma once

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <span>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "device_lines.hpp"

namespace morvel::bench {

// The CPU time of the calling thread, in seconds.
inline double thread_cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The CPU time of the whole process (user and system), in seconds.
inline double process_cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The CPU time (user and system) of this process's threads named `name`, in seconds, at the
// clock tick's resolution; 0 while none runs.
inline double named_threads_cpu_seconds(std::string_view name) {
    double ticks = 0;
    std::error_code failed;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", failed)) {
        std::ifstream comm(task.path() / "comm");
        std::string named;
        if (!std::getline(comm, named) || named != name)
            continue;
        std::ifstream stat(task.path() / "stat");
        const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // After the name in parentheses: the state is field 3, utime and stime fields 14 and 15.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(line.substr(close + 1));
        std::string field;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i >= 14)
                ticks += std::stod(field);
        }
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Device lines of 20 to 200 bytes, made once; the device repeats them.
inline const std::vector<std::string>& rate_device_lines() {
    static const std::vector<std::string> lines = [] {
        VariedDeviceLines source;
        std::vector<std::string> out;
        while (out.size() < 50'000)
            out.push_back(source.next_short());
        return out;
    }();
    return lines;
}

// The device: every millisecond it writes the lines due by then, until `total` lines (0: until
// told to stop). What the port does not take waits for the next millisecond: the rest of a
// line cut by a short write goes first. `master` must be non-blocking. `cpu_seconds` is the
// device thread's own CPU time once `run` has returned.
struct LineRateDevice {
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> lines_written{0};
    double cpu_seconds = 0;

    void run(int master, std::uint64_t rate, std::uint64_t total) {
        using Clock = std::chrono::steady_clock;
        const auto& lines = rate_device_lines();
        const auto start = Clock::now();
        std::uint64_t due_from = 0;
        std::string pending;
        std::size_t sent = 0;  // the bytes of `pending` already written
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
            while (sent < pending.size()) {
                const ssize_t n = ::write(master, pending.data() + sent, pending.size() - sent);
                if (n <= 0)
                    break;
                sent += static_cast<std::size_t>(n);
            }
            // Whole lines written so far (a line cut by a short write counts once complete).
            std::uint64_t whole = 0;
            std::size_t at = 0;
            for (std::size_t i = 0; i < pending_lines; ++i) {
                const std::size_t end = pending.find('\n', at);
                if (end == std::string::npos || end >= sent)
                    break;
                at = end + 1;
                ++whole;
            }
            lines_written += whole;
            pending.erase(0, at);
            sent -= at;
            pending_lines -= whole;
            if (total != 0 && due_from == total && pending.empty())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        cpu_seconds = thread_cpu_seconds();
    }
};

// Registers `run` once for each case, as `prefix` followed by the case's key, run once and
// reported in seconds, then runs the cases that the command line chooses.
template <class Case>
int run_line_rate_cases(int argc, char** argv, const std::string& prefix,
                        std::span<const Case> cases, void (*run)(benchmark::State&, Case)) {
    for (const Case& c : cases) {
        benchmark::RegisterBenchmark((prefix + c.key).c_str(), run, c)
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace morvel::bench
