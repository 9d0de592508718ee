#include "app/capture/handed_over_port.hpp"

#include <string>

namespace morvel {

namespace {

platform::PortError handoff_error(std::string_view text) {
    return {platform::PortErrorKind::Other, std::string(text)};
}

}  // namespace

Result<void, platform::PortError> HandedOverPort::await_handoff() {
    if (!request_) {
        if (port_) {
            return {};
        }
        return err(handoff_error(kUsbHandoffFailedText));
    }
    // Taken whatever follows: only the first call asks the worker.
    Sender<UsbPortHandoffRequest> request = std::move(*request_);
    request_.reset();

    auto [reply_sender, reply] = make_channel<OpenSerialPort>(1);
    UsbPortHandoffRequest message{std::move(reply_sender)};
    if (request.send(message) != SendStatus::Sent) {
        return err(handoff_error(kUsbHandoffWorkerStoppedText));
    }
    // The worker holds the only reply sender now; it answers or drops it.
    request.reset();

    OpenSerialPort received;
    if (reply.recv(received) != RecvStatus::Received || !received) {
        return err(handoff_error(kUsbPortNotTransferredText));
    }
    port_ = std::move(received);
    return {};
}

Result<std::size_t, platform::PortError> HandedOverPort::read(std::span<std::uint8_t> buffer) {
    if (auto fetched = await_handoff(); !fetched) {
        return err(std::move(fetched).error());
    }
    return port_->read(buffer);
}

Result<std::size_t, platform::PortError> HandedOverPort::write(
    std::span<const std::uint8_t> bytes) {
    if (auto fetched = await_handoff(); !fetched) {
        return err(std::move(fetched).error());
    }
    return port_->write(bytes);
}

platform::PortExchange HandedOverPort::exchange(std::span<std::uint8_t> buffer,
                                                std::span<const std::uint8_t> outgoing) {
    if (auto fetched = await_handoff(); !fetched) {
        // The failure answers the write when there was one to make, and the read.
        platform::PortExchange failed;
        if (!outgoing.empty()) {
            failed.write_error = fetched.error();
        }
        failed.read = err(std::move(fetched).error());
        return failed;
    }
    return port_->exchange(buffer, outgoing);
}

Result<void, platform::PortError> HandedOverPort::flush() {
    if (auto fetched = await_handoff(); !fetched) {
        return fetched;
    }
    return port_->flush();
}

UsbPortHandoff make_usb_port_handoff() {
    auto [sender, receiver] = make_channel<UsbPortHandoffRequest>(1);
    return {std::make_unique<HandedOverPort>(std::move(sender)), std::move(receiver)};
}

void serve_usb_port_handoff(Receiver<UsbPortHandoffRequest>& requests, OpenSerialPort port) {
    UsbPortHandoffRequest request;
    if (requests.recv(request) != RecvStatus::Received) {
        return;  // nobody took the port: it closes here
    }
    // A reply end that is already gone leaves the port with us, and it closes here.
    request.reply.send(port);
}

}  // namespace morvel
