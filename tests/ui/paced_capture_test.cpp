// The program capturing a device that writes levelled lines at a steady rate, run in the frame
// driver (the program's frames, paced as its window paces them) on a pseudo-terminal: every
// line becomes a record or is counted as left out, every byte reaches the journal, and the
// capture keeps running however far the window falls behind.
//
// Longer runs by hand, with figures on standard output:
//   MORVEL_PACED="<lines per second> <seconds> [<line bytes> [<bytes waiting at connect>]]"
// A rate of 0 writes as fast as the pseudo-terminal takes the bytes.
#include <gtest/gtest.h>

#include <termios.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/session/monitors/monitor_port_choice.hpp"
#include "e2e/journal_bytes.hpp"
#include "frame_driver.hpp"
#include "platform/serial_port_pty.hpp"
#include "platform/temp_folder.hpp"
#include "quiet_creation.hpp"

namespace morvel::ui::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct PacedRun {
    double lines_per_second = 0;  // 0: as fast as the pseudo-terminal takes them
    double seconds = 0;
    std::size_t line_bytes = 80;
    std::size_t waiting_bytes = 0;  // written before the connect, taken at once after it
};

// Line n: a level letter, the number and a message, padded to `bytes` with its line feed.
std::string device_line(std::uint64_t n, std::size_t bytes) {
    static const char* const kLevels[] = {"I", "W", "E", "I", "D"};
    std::string line = std::string(kLevels[n % 5]) + " (" + std::to_string(n) + ") app: sample ";
    while (line.size() + 1 < bytes)
        line += static_cast<char>('a' + line.size() % 26);
    line.resize(bytes - 1);
    line += '\n';
    return line;
}

// Plays the device: first the waiting bytes, then lines at the rate for the run's length.
class PacedDevice {
  public:
    PacedDevice(morvel::testing::PseudoTerminal& pty, PacedRun run) : pty_(pty), run_(run) {}
    ~PacedDevice() { join(); }

    void write_waiting() {
        waiting_ = std::thread([this] {
            std::string chunk;
            while (written_.size() + chunk.size() < run_.waiting_bytes)
                chunk += device_line(lines_++, run_.line_bytes);
            write(chunk);
        });
    }

    void start() {
        if (waiting_.joinable())
            waiting_.join();
        paced_ = std::thread([this] {
            const auto began = Clock::now();
            const auto end = began + std::chrono::duration<double>(run_.seconds);
            const std::uint64_t first = lines_;
            for (auto now = began; now < end; now = Clock::now()) {
                const double elapsed = std::chrono::duration<double>(now - began).count();
                std::uint64_t due =
                    run_.lines_per_second > 0
                        ? first + static_cast<std::uint64_t>(elapsed * run_.lines_per_second)
                        : lines_.load() + 64;
                std::string chunk;
                while (lines_ < due && chunk.size() < 65536)
                    chunk += device_line(lines_++, run_.line_bytes);
                if (!write(chunk))
                    return;
                if (run_.lines_per_second > 0)
                    std::this_thread::sleep_for(2ms);
            }
        });
    }

    void join() {
        if (waiting_.joinable())
            waiting_.join();
        if (paced_.joinable())
            paced_.join();
    }
    std::uint64_t lines() const { return lines_; }
    const std::string& written() const { return written_; }

  private:
    bool write(const std::string& chunk) {
        if (chunk.empty())
            return true;
        if (!pty_.device_write(chunk))
            return false;
        written_ += chunk;
        return true;
    }

    morvel::testing::PseudoTerminal& pty_;
    PacedRun run_;
    std::thread waiting_;
    std::thread paced_;
    std::atomic<std::uint64_t> lines_{0};  // lines written so far
    std::string written_;
};

struct FrameFigures {
    int frames = 0;
    FrameDriver::FrameTimes total;
    std::chrono::nanoseconds longest{};

    void add(const FrameDriver::FrameTimes& t) {
        ++frames;
        total.update += t.update;
        total.screens += t.screens;
        total.drawing += t.drawing;
        total.swap += t.swap;
        longest = std::max(longest, t.update + t.screens + t.drawing + t.swap);
    }
    std::string text() const {
        auto ms = [this](std::chrono::nanoseconds d) {
            return std::to_string(frames ? d.count() / 1e6 / frames : 0.0);
        };
        return std::to_string(frames) + " frames; per frame (ms): update " + ms(total.update) +
               ", screens " + ms(total.screens) + ", drawing " + ms(total.drawing) + ", swap " +
               ms(total.swap) + "; longest frame " + std::to_string(longest.count() / 1e6) + " ms";
    }
};

void run_paced_capture(const PacedRun& run) {
    morvel::testing::PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    // The device's side sends bytes as they are; the program sets its own side raw when it
    // opens the port, but bytes written before that must not be edited or echoed.
    termios raw{};
    ASSERT_EQ(::tcgetattr(pty.slave_fd(), &raw), 0);
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(pty.slave_fd(), TCSANOW, &raw), 0);
    morvel::testing::TempFolder home;

    // Every frame drawn and swapped, as the program's window does: its cost is in the figures.
    FrameDriver driver(creation_with_port(pty.path(), home.path()),
                       FrameDriverOptions{.draw_each_frame = true});
    driver.frame();
    ASSERT_EQ(driver.app().monitor_set.monitors.size(), 1u);
    const std::uint64_t id = driver.app().monitor_set.monitors.front().id;

    PacedDevice device(pty, run);
    if (run.waiting_bytes > 0)
        device.write_waiting();
    driver.frame([&](AppState& app) {
        const DetectedPort& listed = app.frame.ports->detected_ports.front();
        select_detected_port(app.monitor_set.monitors.front(),
                             DetectedPortChoice{listed.port_name, listed.label, listed.port_name});
        app.frame.actions.push_back(session_action::Connect{id});
    });
    MonitorSession& monitor = driver.app().monitor_set.monitors.front();
    ASSERT_TRUE(monitor.capture_drain.has_value());
    const SharedJournalStatus journal = monitor.capture_drain->journal_status;
    const std::uint64_t first_id = monitor.journal_first_id;
    device.start();

    FrameFigures figures;
    std::atomic<bool> device_done{false};
    std::thread watcher([&] {
        device.join();
        device_done = true;
    });
    const auto began = Clock::now();
    const auto counted = [&](const AppState&) {
        figures.add(driver.frame_times());
        return device_done && monitor.next_record_id - first_id >= device.lines();
    };
    const bool all_counted = driver.run_until(
        counted, std::chrono::milliseconds(static_cast<long>(run.seconds * 1000) + 60'000));
    const double took = std::chrono::duration<double>(Clock::now() - began).count();
    watcher.join();
    ASSERT_TRUE(all_counted) << device.lines() << " lines written, "
                             << monitor.next_record_id - first_id << " counted";

    // The capture still runs, with no notice, and every line is a record or counted out.
    EXPECT_TRUE(monitor.connected);
    EXPECT_TRUE(monitor.capture_drain.has_value());
    EXPECT_FALSE(monitor.capture_notice.has_value())
        << (monitor.capture_notice ? monitor.capture_notice->text : "");
    EXPECT_EQ(monitor.next_record_id - first_id, device.lines());
    EXPECT_EQ(monitor.journal_record_count, device.lines());
    EXPECT_EQ(monitor.retained.size() + monitor.rows_outside_memory, device.lines());
    ASSERT_FALSE(monitor.retained.empty());
    EXPECT_EQ(std::string(monitor.retained.back()->raw()) + "\n", device_line(device.lines() - 1, run.line_bytes));
    const std::uint64_t left_out = monitor.rows_not_retained;

    // Every byte is in the journal.
    ASSERT_TRUE(driver.run_until([&](const AppState&) {
        return snapshot_journal_status(*journal).received_bytes >= device.written().size();
    }));
    const JournalSnapshot snapshot = snapshot_journal_status(*journal);
    ASSERT_TRUE(snapshot.journal_path);
    const auto contents = morvel::testing::read_journal_contents(*snapshot.journal_path);
    ASSERT_TRUE(contents.readable);
    EXPECT_EQ(contents.bytes.size(), device.written().size());
    EXPECT_TRUE(contents.bytes == device.written());

    std::printf(
        "[ paced ] %.0f lines/s x %.1f s, %zu-byte lines, %zu bytes waiting: %llu lines "
        "in %.2f s, %llu left out; %s\n",
        run.lines_per_second, run.seconds, run.line_bytes, run.waiting_bytes,
        static_cast<unsigned long long>(device.lines()), took,
        static_cast<unsigned long long>(left_out), figures.text().c_str());
}

TEST(PacedCapture, EveryLineIsARecordOrCountedAndEveryByteIsJournaled) {
    if (const char* by_hand = std::getenv("MORVEL_PACED")) {
        PacedRun run;
        std::istringstream in(by_hand);
        in >> run.lines_per_second >> run.seconds;
        if (!(in >> run.line_bytes))
            run.line_bytes = 80;
        if (!(in >> run.waiting_bytes))
            run.waiting_bytes = 0;
        run_paced_capture(run);
        return;
    }
    const PacedRun runs[] = {
        {2000, 2.0, 80, 0},          // a steady device
        {0, 0.5, 2048, 256 * 1024},  // bytes waiting at connect, then a burst of long lines
    };
    for (const PacedRun& run : runs) {
        SCOPED_TRACE(std::to_string(run.lines_per_second) + " lines/s");
        run_paced_capture(run);
    }
}

}  // namespace
}  // namespace morvel::ui::testing
