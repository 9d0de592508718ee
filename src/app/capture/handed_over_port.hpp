// HandedOverPort: the port that USB auto-detect gives to a capture.
//
// The "morvel-usb-open" worker opens the port and keeps it while the GUI thread decides
// which capture, if any, takes it. The capture gets a HandedOverPort instead: its first
// read, write, exchange or flush asks the worker for the open port over a single-slot request
// channel (the request carries a single-slot reply channel for the port) and from then on
// forwards every operation to that port, so the port moves from the worker's thread to the
// capture reader's thread exactly once. A HandedOverPort that is dropped unused closes its
// request channel; the worker sees that and closes the port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "platform/serial_port.hpp"
#include "support/channel.hpp"
#include "support/result.hpp"

namespace morvel {

inline constexpr std::string_view kUsbHandoffWorkerStoppedText =
    "USB open worker stopped before handoff.";
inline constexpr std::string_view kUsbPortNotTransferredText =
    "The USB port could not be transferred.";
inline constexpr std::string_view kUsbHandoffFailedText = "USB port handoff failed.";

using OpenSerialPort = std::unique_ptr<platform::SerialPort>;

// What the capture side sends to the worker: where to put the open port.
struct UsbPortHandoffRequest {
    Sender<OpenSerialPort> reply;
};

class HandedOverPort final : public platform::SerialPort {
  public:
    explicit HandedOverPort(Sender<UsbPortHandoffRequest> request) : request_(std::move(request)) {}

    Result<std::size_t, platform::PortError> read(std::span<std::uint8_t> buffer) override;
    Result<std::size_t, platform::PortError> write(std::span<const std::uint8_t> bytes) override;
    platform::PortExchange exchange(std::span<std::uint8_t> buffer,
                                    std::span<const std::uint8_t> outgoing) override;
    Result<void, platform::PortError> flush() override;

    // Fetches the open port on the first call, waiting without a time limit for the
    // worker's reply; later calls only tell whether that first call succeeded. The error is
    // of kind Other, never a time-out or an interruption.
    Result<void, platform::PortError> await_handoff();

  private:
    std::optional<Sender<UsbPortHandoffRequest>> request_;  // none once taken
    OpenSerialPort port_;
};

inline Result<void, platform::PortError> await_usb_port_handoff(HandedOverPort& port) {
    return port.await_handoff();
}

// A HandedOverPort and the worker's end of its request channel.
struct UsbPortHandoff {
    std::unique_ptr<HandedOverPort> port;
    Receiver<UsbPortHandoffRequest> requests;
};
UsbPortHandoff make_usb_port_handoff();

// The worker's side: waits without a time limit for one request and sends the port over its
// reply channel. When every HandedOverPort is gone without asking, the port is closed here.
void serve_usb_port_handoff(Receiver<UsbPortHandoffRequest>& requests, OpenSerialPort port);

}  // namespace morvel
