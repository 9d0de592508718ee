// A pseudo-terminal for tests: the test plays the device on the master side and the code
// under test opens the slave side by its path, as it would a serial port.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <poll.h>
#include <pty.h>
#include <unistd.h>

namespace morvel::testing {

class PseudoTerminal {
  public:
    PseudoTerminal() {
        char name[256] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) == 0) {
            path_ = name;
        }
    }
    ~PseudoTerminal() {
        close_device();
        if (slave_ >= 0) {
            ::close(slave_);
        }
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    int device_fd() const { return master_; }
    int slave_fd() const { return slave_; }

    // Writes every byte from the device side.
    bool device_write(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Reads on the device side until `count` bytes came or `limit` passed without any.
    std::string device_read(std::size_t count,
                            std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::string out;
        while (out.size() < count) {
            pollfd entry{master_, POLLIN, 0};
            if (::poll(&entry, 1, static_cast<int>(limit.count())) <= 0) {
                break;
            }
            char buffer[4096];
            ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }

    // The device hangs up.
    void close_device() {
        if (master_ >= 0) {
            ::close(master_);
        }
        master_ = -1;
    }
    // The test's own handle of the slave side, which keeps the terminal's settings alive.
    void close_slave() {
        if (slave_ >= 0) {
            ::close(slave_);
        }
        slave_ = -1;
    }

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

}  // namespace morvel::testing
