/*
 * Runs one auto-detect attempt from start to end: verify the device, open the port, verify again,
 * answer, then serve the port to whoever holds the answer. Both verifications fold a new scan into
 * an empty discovery state, so the device table's own binding rules decide whether the port is the
 * right one.
 */
#include "app/capture/usb_open_worker.hpp"

#include <utility>

#include "app/capture/usb_auto_detect_notices.hpp"
#include "app/capture/usb_device_table.hpp"

namespace morvel {

UsbOpenSystem system_usb_open() {
    return {system_serial_port_scanner(), &platform::open_serial_port};
}

Result<void, std::string> verify_auto_detect_device(const CancelFlag& cancel,
                                                    const UsbDeviceId& device,
                                                    std::string_view port_name,
                                                    const SerialPortScanner& scan) {
    // A fresh state: only this scan counts, none of the history of port discovery.
    UsbDiscoveryState state;
    SerialPortEnumeration enumeration = scan();
    if (!enumeration) {
        apply_usb_discovery_scan(state, UsbScanFailure{std::move(enumeration).error()});
    } else if (enumeration->identity_error) {
        // The ports were listed but carry no serials, so folding them in would wrongly report the
        // device as unavailable; passing the error on keeps the real cause.
        apply_usb_discovery_scan(state, UsbScanFailure{*enumeration->identity_error});
    } else {
        apply_usb_discovery_scan(state, std::move(enumeration->ports));
    }
    if (state.error) {
        return err(std::move(*state.error));
    }
    // The flag is read after the blocking scan, so a cancel raised during the scan still counts.
    // It gives the same text as a missing device.
    if (!cancel.load(std::memory_order_acquire)) {
        auto entry = state.devices.find(device);
        if (entry != state.devices.end() && entry->second.binding &&
            entry->second.binding->port_name == port_name) {
            return {};
        }
    }
    return err(std::string(kAutoDetectDeviceUnavailableText));
}

void run_usb_open_worker(UsbOpenRequest request, const UsbOpenSystem& system) {
    auto answer_failed = [&](std::string text) {
        request.answer.send(UsbOpenAnswer{UsbOpenFailed{std::move(text)}});
    };

    if (auto verified = verify_auto_detect_device(*request.cancel, request.device,
                                                  request.port_name, system.scan);
        !verified) {
        answer_failed(std::move(verified).error());
        return;
    }

    auto opened = system.open(request.settings.path, request.settings.line);
    if (!opened) {
        answer_failed(std::move(opened.error().message));
        return;
    }
    OpenSerialPort port = std::move(opened).value();

    // Another adapter may have taken the port name between the first scan and the open, so the
    // check is repeated with the port held.
    if (auto verified = verify_auto_detect_device(*request.cancel, request.device,
                                                  request.port_name, system.scan);
        !verified) {
        // The port is released before the failure is sent, so that it is no longer held when the
        // answer is read.
        port.reset();
        answer_failed(std::move(verified).error());
        return;
    }
    // Catches a cancel raised since the flag was last read inside the verification.
    if (request.cancel->load(std::memory_order_acquire)) {
        return;  // nobody wants the port: it closes here
    }

    UsbPortHandoff handoff = make_usb_port_handoff();
    UsbOpenAnswer answer{UsbOpenOpened{std::move(handoff.port)}};
    if (request.answer.send(answer) != SendStatus::Sent) {
        return;  // the controller is gone; the unsent HandedOverPort and the port close here
    }
    // Blocks, which is why the answer is sent first. The request, and with it the answer's sender,
    // lives until this returns.
    serve_usb_port_handoff(handoff.requests, std::move(port));
}

Result<WorkerHandle<void>, std::string> spawn_usb_open_worker(UsbOpenRequest request,
                                                              UsbOpenSystem system) {
    // Shared so that the body stays copyable; the worker moves the request out once.
    auto job = std::make_shared<UsbOpenRequest>(std::move(request));
    return spawn_worker(std::string(kUsbOpenWorkerName), [job, system = std::move(system)] {
        run_usb_open_worker(std::move(*job), system);
    });
}

}  // namespace morvel
