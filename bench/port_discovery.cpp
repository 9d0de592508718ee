// Port discovery at rest, over this machine's /sys and /dev, every call it makes to the file
// system counted through its device files (each read_link is one readlink call of the system;
// a read_file opens, reads and closes one file).
//
//   BM_PortScan            one scan after another with the scanner's memory of the scans
//                          before (the first scan, which resolves every port, is left out of
//                          the timing): the time of a scan and its calls.
//   BM_PortDiscoveryAtRest the "morvel-port-discovery" worker's loop at its one-second cadence
//                          for kRestSeconds: from the end of its first scan on, its thread's
//                          CPU time (its own CPU clock) per wall second, and the readlink calls
//                          and all calls per second.
// Reported per scan and per second beside the ttys the system lists in /sys/class/tty.
#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/capture/port_discovery.hpp"
#include "app/capture/usb_identity.hpp"
#include "platform/device_files.hpp"
#include "platform/serial_ports.hpp"

namespace {

using namespace morvel;
namespace fs = std::filesystem;

constexpr auto kRestSeconds = std::chrono::seconds(10);

// The system's device files, each call counted.
class CountedDeviceFiles final : public platform::DeviceFiles {
  public:
    mutable std::atomic<std::uint64_t> read_links{0};
    mutable std::atomic<std::uint64_t> calls{0};

    platform::LinkReading read_link(const fs::path& path) const override {
        ++read_links;
        ++calls;
        return system_->read_link(path);
    }
    std::optional<std::string> read_file(const fs::path& path, std::size_t limit) const override {
        ++calls;
        return system_->read_file(path, limit);
    }
    bool is_regular_file(const fs::path& path) const override {
        ++calls;
        return system_->is_regular_file(path);
    }
    bool is_folder(const fs::path& path) const override {
        ++calls;
        return system_->is_folder(path);
    }
    Result<std::vector<platform::FolderEntry>, std::string> list_folder(
        const fs::path& path) const override {
        ++calls;
        return system_->list_folder(path);
    }
    std::optional<platform::NodeStatus> node_status(const fs::path& path) const override {
        ++calls;
        return system_->node_status(path);
    }

  private:
    std::shared_ptr<const platform::DeviceFiles> system_ = platform::system_device_files();
};

double thread_cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double system_ttys() {
    std::error_code failed;
    double count = 0;
    for (fs::directory_iterator it("/sys/class/tty", failed), end; !failed && it != end;
         it.increment(failed))
        ++count;
    return count;
}

void BM_PortScan(benchmark::State& state) {
    auto files = std::make_shared<CountedDeviceFiles>();
    platform::DeviceRoots roots;
    roots.files = files;
    SerialPortScanner scan = system_serial_port_scanner(roots);
    if (!scan()) {
        state.SkipWithError("the ports could not be listed");
        return;
    }
    files->read_links = 0;
    files->calls = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(scan());
    const auto scans = static_cast<double>(state.iterations());
    state.counters["readlinks_per_scan"] = static_cast<double>(files->read_links) / scans;
    state.counters["calls_per_scan"] = static_cast<double>(files->calls) / scans;
    state.counters["ttys"] = system_ttys();
}

// What the worker had done by the end of a scan.
struct Tick {
    std::chrono::steady_clock::time_point at;
    double cpu = 0;
    std::uint64_t read_links = 0;
    std::uint64_t calls = 0;
};

void BM_PortDiscoveryAtRest(benchmark::State& state) {
    double cores = 0, read_links = 0, calls = 0, scans = 0;
    for (auto _ : state) {
        auto files = std::make_shared<CountedDeviceFiles>();
        platform::DeviceRoots roots;
        roots.files = files;
        auto cell = std::make_shared<PortDiscoveryCell>();
        std::vector<Tick> ticks;  // the worker's own until it is joined
        std::thread worker([&] {
            run_port_discovery(cell, system_serial_port_scanner(roots),
                               [&](std::chrono::milliseconds period) {
                                   ticks.push_back({std::chrono::steady_clock::now(),
                                                    thread_cpu_seconds(), files->read_links.load(),
                                                    files->calls.load()});
                                   cell->wait_unless_stopped(period);
                               });
        });
        std::this_thread::sleep_for(kRestSeconds);
        cell->stop();
        worker.join();
        if (ticks.size() < 2) {
            state.SkipWithError("fewer than two scans");
            return;
        }
        // From the end of the first scan, which resolves every port, to the end of the last.
        const Tick& first = ticks.front();
        const Tick& last = ticks.back();
        const double seconds = std::chrono::duration<double>(last.at - first.at).count();
        cores = (last.cpu - first.cpu) / seconds;
        read_links = static_cast<double>(last.read_links - first.read_links) / seconds;
        calls = static_cast<double>(last.calls - first.calls) / seconds;
        scans = static_cast<double>(ticks.size() - 1);
    }
    state.counters["thread_cores"] = cores;
    state.counters["readlinks_per_s"] = read_links;
    state.counters["calls_per_s"] = calls;
    state.counters["scans"] = scans;
    state.counters["ttys"] = system_ttys();
}

}  // namespace

BENCHMARK(BM_PortScan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PortDiscoveryAtRest)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
