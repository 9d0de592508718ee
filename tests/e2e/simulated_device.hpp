// A pretend device for the journeys: a pseudo-terminal whose device side writes levelled log
// lines when the test asks and answers the commands it receives ("AT" gives "OK"), with a link
// in a device folder under a port-like name, so that port discovery lists it as a port.
// `hold` makes it a busy device that reads nothing for a while; `hang_up` makes the device
// disappear; `come_back` gives it a new terminal behind the same link, as a device that is
// plugged in again.
#pragma once

#include <poll.h>
#include <cerrno>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/serial_port_pty.hpp"

namespace morvel::testing {

class SimulatedDevice {
  public:
    explicit SimulatedDevice(std::filesystem::path link) : link_(std::move(link)) { come_back(); }
    ~SimulatedDevice() { hang_up(); }
    SimulatedDevice(const SimulatedDevice&) = delete;
    SimulatedDevice& operator=(const SimulatedDevice&) = delete;

    bool ok() const { return terminal_ && terminal_->ok(); }
    // The port name the program lists and opens.
    const std::filesystem::path& port() const { return link_; }

    // The text of log line `n`: the levels in turn, each with a tag.
    static std::string line(int n) {
        static const char* const kinds[] = {"[INFO][app] heartbeat ", "[WARN][power] battery low ",
                                            "[ERROR][i2c] no answer ", "[DEBUG][sensor] value ",
                                            "[VERBOSE][net] packet "};
        return std::string(kinds[n % 5]) + std::to_string(n);
    }

    // Writes lines first .. first+count-1, each ended by CR LF; gives the bytes written.
    // Nothing when the program did not take them.
    std::string write_lines(int first, int count) {
        std::string bytes;
        for (int n = first; n < first + count; ++n)
            bytes += line(n) + "\r\n";
        return write(bytes) ? bytes : std::string();
    }
    // False when the program has not taken the bytes within ten seconds (a capture that
    // stopped reading), rather than waiting for ever.
    bool write(const std::string& bytes) {
        std::lock_guard lock(write_mutex_);
        if (!terminal_)
            return false;
        const int fd = terminal_->device_fd();
        std::size_t done = 0;
        while (done < bytes.size()) {
            pollfd entry{fd, POLLOUT, 0};
            if (::poll(&entry, 1, 10000) <= 0)
                return false;
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // A busy device reads nothing while held: what the program sends waits in the port.
    void hold(bool held) { held_ = held; }

    // The terminal has no room for more of what the program sends: the program's writes wait.
    bool full() const {
        if (!terminal_)
            return false;
        pollfd entry{terminal_->slave_fd(), POLLOUT, 0};
        return ::poll(&entry, 1, 0) == 0;
    }

    // Sends `bytes` to the device from the program's side of the terminal, after whatever the
    // program sent: once the device has read them, it has read all that came before.
    bool mark(const std::string& bytes) {
        return terminal_ && ::write(terminal_->slave_fd(), bytes.data(), bytes.size()) ==
                                static_cast<ssize_t>(bytes.size());
    }

    // Every byte the program sent to the device so far.
    std::string received() const {
        std::lock_guard lock(received_mutex_);
        return received_;
    }

    // The device goes away: its terminal closes and the link leads nowhere.
    void hang_up() {
        stop_ = true;
        if (reader_.joinable())
            reader_.join();
        std::lock_guard lock(write_mutex_);
        terminal_.reset();
    }

    // A new terminal behind the same link.
    void come_back() {
        hang_up();
        terminal_ = std::make_unique<PseudoTerminal>();
        std::error_code ignored;
        std::filesystem::remove(link_, ignored);
        std::filesystem::create_symlink(terminal_->path(), link_);
        stop_ = false;
        reader_ = std::thread([this] { read_commands(); });
    }

  private:
    // Collects what the program sends and answers each command line.
    void read_commands() {
        std::string pending;
        while (!stop_) {
            if (held_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            pollfd entry{terminal_->device_fd(), POLLIN, 0};
            if (::poll(&entry, 1, 20) <= 0 || (entry.revents & POLLIN) == 0 || held_)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(terminal_->device_fd(), buffer, sizeof buffer);
            if (n <= 0)
                continue;
            {
                std::lock_guard lock(received_mutex_);
                received_.append(buffer, static_cast<std::size_t>(n));
            }
            pending.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t end; (end = pending.find_first_of("\r\n")) != std::string::npos;) {
                const std::string command = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (!command.empty())
                    write(command == "AT" ? "OK\r\n" : "ERROR\r\n");
            }
        }
    }

    std::filesystem::path link_;
    std::unique_ptr<PseudoTerminal> terminal_;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> held_{false};
    std::mutex write_mutex_;
    mutable std::mutex received_mutex_;
    std::string received_;
};

}  // namespace morvel::testing
