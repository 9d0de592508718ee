// Fakes for USB auto-detect tests: a port that records when it is closed, a gate that stops
// a worker thread at a chosen point, and the system a "morvel-usb-open" worker sees (its
// scans and its opener), all safe to use from the worker's thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/capture/usb_auto_detect.hpp"
#include "app/capture/usb_open_worker.hpp"
#include "platform/serial_port.hpp"
#include "platform/serial_ports.hpp"
#include "support/channel.hpp"

namespace morvel::testing {

using namespace std::chrono_literals;

// Only reached when a worker is broken; nothing waits for it in a passing run.
inline constexpr auto kWorkerDeadline = 10s;

// Waits, without taking anything, until the controller's running attempt has answered or its
// worker has ended, so that the next poll sees it; false when nothing happened in time or no
// attempt runs.
inline bool wait_for_usb_open(const UsbAutoDetect& controller,
                              std::chrono::milliseconds limit = kWorkerDeadline) {
    const auto& attempt = controller.attempt();
    return attempt.has_value() && attempt->answer.wait_for(limit);
}

inline const UsbDeviceId kAdapter{0x0403, 0x6001, "A50285BI"};
inline const std::string kAdapterPort = "/dev/ttyUSB0";

inline platform::SerialPortListing adapter_on(std::string port,
                                              const UsbDeviceId& device = kAdapter) {
    return {std::move(port),
            platform::UsbPortInfo{device.vid, device.pid, device.serial, "FTDI", std::nullopt}};
}

// What happened to one fake port, readable after the port is gone.
struct FakePortLog {
    std::atomic<bool> closed{false};
    std::atomic<int> reads{0};
    std::mutex mutex;
    std::string written;
};

// Gives `greeting` on its first read; after that the stream has ended, so a capture reader
// over it stops by itself.
class FakePort final : public platform::SerialPort {
  public:
    FakePort(std::shared_ptr<FakePortLog> log, std::string greeting)
        : log_(std::move(log)), greeting_(std::move(greeting)) {}
    ~FakePort() override { log_->closed = true; }

    Result<std::size_t, platform::PortError> read(std::span<std::uint8_t> buffer) override {
        ++log_->reads;
        if (greeting_.empty()) {
            return std::size_t{0};
        }
        const std::size_t n = std::min(buffer.size(), greeting_.size());
        std::memcpy(buffer.data(), greeting_.data(), n);
        greeting_.erase(0, n);
        return n;
    }
    Result<std::size_t, platform::PortError> write(std::span<const std::uint8_t> bytes) override {
        std::lock_guard lock(log_->mutex);
        log_->written.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return bytes.size();
    }
    platform::PortExchange exchange(std::span<std::uint8_t> buffer,
                                    std::span<const std::uint8_t> outgoing) override {
        platform::PortExchange io;
        if (!outgoing.empty()) {
            io.written = *write(outgoing);
        }
        io.read = read(buffer);
        return io;
    }
    Result<void, platform::PortError> flush() override { return {}; }

  private:
    std::shared_ptr<FakePortLog> log_;
    std::string greeting_;
};

// Stops a worker thread where it calls pass() until the test opens the gate.
class Gate {
  public:
    Gate() {
        auto [arrivals_tx, arrivals_rx] = make_channel<Unit>(8);
        auto [opens_tx, opens_rx] = make_channel<Unit>(8);
        arrivals_tx_ = std::move(arrivals_tx);
        arrivals_rx_ = std::move(arrivals_rx);
        opens_tx_ = std::move(opens_tx);
        opens_rx_ = std::move(opens_rx);
    }
    void pass() {
        arrivals_tx_.send(Unit{});
        Unit u;
        opens_rx_.recv(u);
    }
    bool wait_arrival() {
        Unit u;
        return arrivals_rx_.recv_for(kWorkerDeadline, u) == RecvStatus::Received;
    }
    void open() { opens_tx_.send(Unit{}); }

  private:
    Sender<Unit> arrivals_tx_;
    Receiver<Unit> arrivals_rx_;
    Sender<Unit> opens_tx_;
    Receiver<Unit> opens_rx_;
};

// The system behind a worker: scans answer from a script (the last entry repeats), and every
// open gives a FakePort whose log is kept here.
class FakeUsbSystem : public std::enable_shared_from_this<FakeUsbSystem> {
  public:
    void set_scans(std::vector<std::function<SerialPortEnumeration()>> scans) {
        std::lock_guard lock(mutex_);
        scans_ = std::move(scans);
        next_scan_ = 0;
    }
    void set_ports(std::vector<platform::SerialPortListing> ports) {
        set_scans({[ports] { return SerialPortEnumeration(SerialPortScan{ports, std::nullopt}); }});
    }
    void fail_open(platform::PortError error) {
        std::lock_guard lock(mutex_);
        open_error_ = std::move(error);
    }
    void gate_open(std::shared_ptr<Gate> gate) {
        std::lock_guard lock(mutex_);
        open_gate_ = std::move(gate);
    }

    int scans() const {
        std::lock_guard lock(mutex_);
        return scan_count_;
    }
    int opens() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(opened_.size());
    }
    std::optional<std::pair<std::string, platform::SerialPortSettings>> last_open() const {
        std::lock_guard lock(mutex_);
        return last_open_;
    }
    // The log of the n-th opened port.
    std::shared_ptr<FakePortLog> port(std::size_t n = 0) const {
        std::lock_guard lock(mutex_);
        return n < opened_.size() ? opened_[n] : nullptr;
    }

    UsbOpenSystem system() {
        auto self = shared_from_this();
        return {[self] { return self->scan(); },
                [self](const std::string& path, const platform::SerialPortSettings& settings) {
                    return self->open(path, settings);
                }};
    }

  private:
    SerialPortEnumeration scan() {
        std::function<SerialPortEnumeration()> next;
        {
            std::lock_guard lock(mutex_);
            ++scan_count_;
            if (!scans_.empty()) {
                next = scans_[std::min(next_scan_, scans_.size() - 1)];
                ++next_scan_;
            }
        }
        if (!next) {
            return SerialPortScan{};
        }
        return next();
    }

    Result<OpenSerialPort, platform::PortError> open(const std::string& path,
                                                     const platform::SerialPortSettings& settings) {
        std::shared_ptr<Gate> gate;
        {
            std::lock_guard lock(mutex_);
            gate = open_gate_;
        }
        if (gate) {
            gate->pass();
        }
        std::lock_guard lock(mutex_);
        last_open_ = {path, settings};
        if (open_error_) {
            return err(*open_error_);
        }
        auto log = std::make_shared<FakePortLog>();
        opened_.push_back(log);
        return OpenSerialPort(std::make_unique<FakePort>(log, "hello\n"));
    }

    mutable std::mutex mutex_;
    std::vector<std::function<SerialPortEnumeration()>> scans_;
    std::size_t next_scan_ = 0;
    int scan_count_ = 0;
    std::optional<platform::PortError> open_error_;
    std::shared_ptr<Gate> open_gate_;
    std::optional<std::pair<std::string, platform::SerialPortSettings>> last_open_;
    std::vector<std::shared_ptr<FakePortLog>> opened_;
};

}  // namespace morvel::testing
