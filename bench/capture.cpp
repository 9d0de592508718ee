// Capture at a device's rate, against the serial loggers tio and picocom in the same run.
//
// A device thread writes 80-byte levelled log lines into a pseudo-terminal at a fixed rate for
// kPacedSeconds (the same device for every case). Cases:
//   BM_PacedCapture   the capture reader (journal in the temporary folder) drained by the
//                     monitor pump at the window's frame cadence: a frame starts when a capture
//                     batch waits or when the 50 ms repaint falls due, never sooner than 8 ms
//                     after the previous one, and pumps with the frame budget of 256 lines. Left
//                     out: the frame's drawing and buffer swap, which the window adds to every
//                     frame (under software rendering they, not the pump, bound the frame rate).
//   BM_PacedLogger    tio or picocom reading the same port and logging to a file in their
//                     fastest mode (plain log, no timestamps or mappings), their terminal a
//                     second pseudo-terminal whose output is read away.
// A case holds when the device could write every line it was due (a reader that falls behind
// fills the pseudo-terminal and holds the device back) and everything written arrived (every line
// a record without a capture notice, or every byte in the log file) within one second after the
// device stopped; `lag_ms` is how long after the device stopped the last byte arrived. Beside
// them `cat` of the port to a file, flooded at full speed: what the pseudo-terminal itself
// carries.
//
// `--paced-rates=r1,r2,...` (bytes per second) replaces the device rates.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/capture/capture_limits.hpp"
#include "app/capture/capture_reader.hpp"
#include "app/session/monitors/monitor_guards.hpp"
#include "app/session/monitors/monitor_pump.hpp"
#include "app/session/monitors/monitor_session.hpp"
#include "bench_folders.hpp"
#include "bench_pty.hpp"
#include "domain/journal/journal_status.hpp"

namespace {

using namespace std::chrono_literals;
using morvel::bench::file_system_of;
using morvel::bench::Pty;
using morvel::bench::scratch;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kStreamBytes = 8u << 20;  // per run, within the 64 MiB journal quota


// Log-like device output: numbered lines of mixed length.
std::string device_output() {
    std::string text;
    for (int i = 0; text.size() < 1u << 20; ++i) {
        text += "[12:34:56.789][INF][sensor] sample " + std::to_string(i) +
                " value=" + std::to_string(i * 7919 % 100000) +
                (i % 5 == 0 ? " status=nominal\r\n" : "\n");
    }
    return text;
}

void drain_fd(int fd) {
    if (fd < 0) {
        return;
    }
    char sink[65536];
    while (::read(fd, sink, sizeof sink) > 0) {
    }
}

// Writes `total` bytes of `pattern` into the device side as fast as the terminal takes them,
// reading away whatever `side_fd` produces meanwhile, then waits until `done` holds.
template <class Done>
bool flood(int master, const std::string& pattern, std::size_t total, Done done, int side_fd = -1) {
    std::size_t sent = 0;
    const auto deadline = Clock::now() + 120s;
    while (Clock::now() < deadline) {
        drain_fd(side_fd);
        if (sent < total) {
            std::size_t at = sent % pattern.size();
            std::size_t n = std::min(pattern.size() - at, total - sent);
            ssize_t w = ::write(master, pattern.data() + at, n);
            if (w > 0) {
                sent += static_cast<std::size_t>(w);
                continue;
            }
        } else if (done()) {
            return true;
        }
        pollfd entries[2] = {{master, static_cast<short>(sent < total ? POLLOUT : 0), 0},
                             {side_fd, POLLIN, 0}};
        ::poll(entries, side_fd >= 0 ? 2 : 1, 1);
    }
    return false;
}

std::uintmax_t size_of(const std::filesystem::path& path) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

// A capture reader started on a pseudo-terminal with its journal in `folder`, and the ends of
// its queues and shared state that a monitor holds.
struct CaptureRig {
    std::optional<morvel::Receiver<morvel::FramedBatch>> records;
    std::optional<morvel::Sender<morvel::CaptureControl>> control;
    morvel::SharedJournalStatus status = morvel::make_journal_status();
    std::shared_ptr<morvel::CaptureBacklog> backlog = std::make_shared<morvel::CaptureBacklog>();
    std::shared_ptr<morvel::CaptureStopFlag> stop = std::make_shared<morvel::CaptureStopFlag>();
    std::shared_ptr<morvel::CaptureOutcomeSlot> slot =
        std::make_shared<morvel::CaptureOutcomeSlot>();
    std::optional<morvel::WorkerHandle<void>> reader;

    // Nothing, or what went wrong.
    std::optional<std::string> start(const Pty& pty, const std::filesystem::path& folder) {
        morvel::platform::SerialPortSettings settings;
        auto port = morvel::platform::open_serial_port(pty.path, settings);
        if (!port)
            return port.error().message;
        auto [control_tx, control_rx] =
            morvel::make_channel<morvel::CaptureControl>(morvel::kCaptureControlQueueCapacity);
        auto [records_tx, records_rx] =
            morvel::make_channel<morvel::FramedBatch>(morvel::kCaptureRecordQueueCapacity);
        records.emplace(std::move(records_rx));
        control.emplace(std::move(control_tx));
        morvel::CaptureJob job;
        job.control = std::move(control_rx);
        job.records = std::move(records_tx);
        job.journal = morvel::CaptureJournalSettings{folder / "captures"};
        job.journal_status = status;
        job.port = std::move(port).value();
        job.stop_flag = stop;
        job.backlog = backlog;
        job.outcome_slot = slot;
        auto spawned = morvel::spawn_capture_reader(std::move(job));
        if (!spawned)
            return spawned.error();
        reader.emplace(std::move(*spawned));
        return std::nullopt;
    }
};

constexpr auto kPacedSeconds = 20s;
constexpr auto kRepaintInterval = 50ms;
constexpr auto kShortestFrameInterval = 8ms;
constexpr auto kGrace = 1s;  // after the device stops, for the last bytes to arrive

// The lines the device is due to write in kPacedSeconds.
std::uint64_t due_lines(std::uint64_t rate) {
    return static_cast<std::uint64_t>(std::chrono::duration<double>(kPacedSeconds).count() *
                                      static_cast<double>(rate)) /
           80;
}

// The device: every millisecond it writes the whole lines that are due by then. It gives up
// what the port does not take within a second after its time (a capture that ended reads no
// more).
void run_device(int master, std::uint64_t rate, std::atomic<std::uint64_t>& written_bytes,
                std::atomic<bool>& done, Clock::time_point& stopped_at) {
    std::string line = "[12:00:00.000][INFO][sensor] sample temperature=21.5 humidity=40";
    line.resize(79, '.');
    line += '\n';
    const auto start = Clock::now();
    std::uint64_t due_lines = 0;
    std::string pending;
    for (;;) {
        const auto elapsed = Clock::now() - start;
        if ((elapsed >= kPacedSeconds && pending.empty()) || elapsed >= kPacedSeconds + 1s)
            break;
        const double seconds =
            std::chrono::duration<double>(std::min<Clock::duration>(elapsed, kPacedSeconds)).count();
        const auto due = static_cast<std::uint64_t>(seconds * static_cast<double>(rate)) / 80;
        for (; due_lines < due; ++due_lines)
            pending += line;
        while (!pending.empty()) {
            const ssize_t n = ::write(master, pending.data(), pending.size());
            if (n <= 0)
                break;
            pending.erase(0, static_cast<std::size_t>(n));
            written_bytes += static_cast<std::uint64_t>(n);
        }
        std::this_thread::sleep_for(1ms);
    }
    stopped_at = Clock::now();
    done = true;
}

void BM_PacedCapture(benchmark::State& state, std::uint64_t rate) {
    auto folder = scratch("paced");
    state.SetLabel("journal on " + folder.parent_path().string() + " (" +
                   file_system_of(folder) + ")");
    std::uint64_t written_lines = 0;
    std::uint64_t records = 0;
    std::uint64_t frames = 0;
    Clock::duration lag{};
    std::string notice = "none";
    bool drained_in_time = false;
    for (auto _ : state) {
        Pty pty;
        CaptureRig rig;
        if (auto error = rig.start(pty, folder)) {
            state.SkipWithError(error->c_str());
            return;
        }
        morvel::MonitorSession session;
        session.capture_drain.emplace(morvel::CaptureHandle{std::move(*rig.records), rig.backlog,
                                                            rig.slot, std::nullopt, rig.status,
                                                            {}, 0});
        session.control_sender.emplace(std::move(*rig.control));
        session.stop_state = rig.stop;
        session.journal_status = rig.status;
        session.window_journal = rig.status;
        session.connected = true;
        session.preview_row_limit = morvel::kMaxPreviewRowLimit;

        std::atomic<bool> device_done{false};
        std::atomic<std::uint64_t> written_bytes{0};
        Clock::time_point stopped_at;
        std::thread device(
            [&] { run_device(pty.master, rate, written_bytes, device_done, stopped_at); });

        const morvel::platform::Clock& clock = morvel::platform::system_clock();
        auto last_start = Clock::now();
        const auto give_up = last_start + kPacedSeconds + 10s;
        while (Clock::now() < give_up && !session.capture_notice) {
            // The window's frame cadence.
            std::this_thread::sleep_until(last_start + kShortestFrameInterval);
            while (Clock::now() < last_start + kRepaintInterval &&
                   rig.backlog->snapshot().queued_lines == 0)
                std::this_thread::sleep_for(500us);
            last_start = Clock::now();
            records += morvel::pump_monitor_session(session, morvel::kPumpFrameBudget, clock);
            ++frames;
            if (device_done && session.next_record_id == written_bytes / 80) {
                lag = Clock::now() - stopped_at;
                drained_in_time = lag <= kGrace;
                break;
            }
        }
        device.join();
        written_lines = written_bytes / 80;
        morvel::request_capture_stop(session);
        while (session.capture_drain && !session.capture_notice)
            records += morvel::pump_monitor_session(session, morvel::kPumpFrameBudget, clock);
        if (session.capture_notice)
            notice = session.capture_notice->title;
        rig.reader->join();
        std::filesystem::remove_all(folder / "captures");
    }
    state.counters["rate_kB_per_s"] = static_cast<double>(rate) / 1e3;
    state.counters["lines_written"] = static_cast<double>(written_lines);
    state.counters["records"] = static_cast<double>(records);
    state.counters["frames_per_s"] =
        static_cast<double>(frames) / std::chrono::duration<double>(kPacedSeconds).count();
    state.counters["lag_ms"] = std::chrono::duration<double, std::milli>(lag).count();
    state.counters["lines_due"] = static_cast<double>(due_lines(rate));
    // Held: the device wrote every line it was due and each became a record in time.
    state.counters["held"] = notice == "none" && drained_in_time && written_lines >= due_lines(rate) &&
                                     records >= written_lines
                                 ? 1
                                 : 0;
    state.SetLabel("notice: " + notice);
    std::filesystem::remove_all(folder);
}

// tio or picocom on the port at the device's rate, logging to a file.
void BM_PacedLogger(benchmark::State& state, std::string logger, std::uint64_t rate) {
    auto folder = scratch("logger");
    const auto log = folder / (logger + ".log");
    std::uint64_t written = 0;
    std::uint64_t logged = 0;
    Clock::duration lag{};
    bool held = false;
    for (auto _ : state) {
        Pty device_pty;
        Pty terminal;  // the logger's own terminal
        termios raw{};
        ::tcgetattr(device_pty.slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(device_pty.slave, TCSANOW, &raw);
        std::filesystem::remove(log);
        std::vector<std::string> args =
            logger == "tio"
                ? std::vector<std::string>{"tio", "--log", "--log-file", log.string(),
                                           device_pty.path}
                : std::vector<std::string>{"picocom", "-q", "--logfile", log.string(),
                                           device_pty.path};
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setsid();
            ::dup2(terminal.slave, 0);
            ::dup2(terminal.slave, 1);
            ::dup2(terminal.slave, 2);
            std::vector<char*> argv;
            for (std::string& arg : args)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        // The logger has opened the port and its log when the log file exists.
        const auto ready_by = Clock::now() + 5s;
        while (Clock::now() < ready_by && !std::filesystem::exists(log)) {
            drain_fd(terminal.master);
            std::this_thread::sleep_for(5ms);
        }
        std::atomic<bool> device_done{false};
        std::atomic<std::uint64_t> written_bytes{0};
        Clock::time_point stopped_at;
        std::thread device(
            [&] { run_device(device_pty.master, rate, written_bytes, device_done, stopped_at); });
        held = false;
        for (;;) {
            drain_fd(terminal.master);
            logged = size_of(log);
            if (device_done) {
                lag = Clock::now() - stopped_at;
                if (logged >= written_bytes) {
                    held = lag <= kGrace;
                    break;
                }
                if (lag > kGrace + 4s)
                    break;
            }
            std::this_thread::sleep_for(2ms);
        }
        device.join();
        written = written_bytes;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    state.counters["rate_kB_per_s"] = static_cast<double>(rate) / 1e3;
    state.counters["bytes_written"] = static_cast<double>(written);
    state.counters["bytes_logged"] = static_cast<double>(logged);
    state.counters["lag_ms"] = std::chrono::duration<double, std::milli>(lag).count();
    state.counters["bytes_due"] = static_cast<double>(due_lines(rate) * 80);
    state.counters["held"] = held && written >= due_lines(rate) * 80 ? 1 : 0;
    std::filesystem::remove_all(folder);
}

void BM_CatToFile(benchmark::State& state) {
    const std::string pattern = device_output();
    auto folder = scratch("cat");
    for (auto _ : state) {
        Pty pty;
        termios raw{};
        ::tcgetattr(pty.slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(pty.slave, TCSANOW, &raw);
        auto out = folder / "cat.log";
        std::filesystem::remove(out);
        pid_t pid = ::fork();
        if (pid == 0) {
            int in = ::open(pty.path.c_str(), O_RDONLY | O_NOCTTY);
            int file = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(in, 0);
            ::dup2(file, 1);
            ::execlp("cat", "cat", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto start = Clock::now();
        bool ok =
            flood(pty.master, pattern, kStreamBytes, [&] { return size_of(out) >= kStreamBytes; });
        const auto elapsed = Clock::now() - start;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        if (!ok) {
            state.SkipWithError("cat did not copy the whole stream");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kStreamBytes));
    std::filesystem::remove_all(folder);
}

BENCHMARK(BM_CatToFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    // --paced-rates=r1,r2,... (bytes per second) replaces the rates of the paced runs: 4,000
    // lines a second and 15,000 lines a second of 80-byte lines (a 12 Mbaud link).
    std::vector<std::uint64_t> rates = {320'000, 1'200'000};
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--paced-rates=", 14) == 0) {
            rates.clear();
            for (const char* at = argv[i] + 14; *at != 0;) {
                char* end = nullptr;
                rates.push_back(std::strtoull(at, &end, 10));
                at = *end == ',' ? end + 1 : end;
                if (end == at && *at != 0)
                    break;
            }
        } else {
            args.push_back(argv[i]);
        }
    }
    argc = static_cast<int>(args.size());
    argv = args.data();
    for (const std::uint64_t rate : rates) {
        benchmark::RegisterBenchmark(("BM_PacedCapture/rate:" + std::to_string(rate)).c_str(),
                                     BM_PacedCapture, rate)
            ->Iterations(1)
            ->Unit(benchmark::kSecond)
            ->UseRealTime();
        for (const char* logger : {"tio", "picocom"}) {
            benchmark::RegisterBenchmark(
                ("BM_PacedLogger/" + std::string(logger) + "/rate:" + std::to_string(rate)).c_str(),
                BM_PacedLogger, std::string(logger), rate)
                ->Iterations(1)
                ->Unit(benchmark::kSecond)
                ->UseRealTime();
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
