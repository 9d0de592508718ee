// The USB open worker "morvel-usb-open": one thread per auto-detect attempt.
//
// It checks with a fresh scan that the chosen device is the one device bound to the port,
// opens the port, checks once more with the port open, and answers the GUI thread once over
// a single-slot channel: a HandedOverPort, or the text of what failed. It then keeps the open
// port until a capture fetches it through the HandedOverPort, or until every HandedOverPort
// is gone, when it closes the port. The thread ends only then, so a running worker means an
// open port may still be on its way.
//
// The cancel flag is shared with the GUI thread. Once it is set the worker stops at its next
// check: a verification fails, and an open port is closed without an answer.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "app/capture/handed_over_port.hpp"
#include "app/capture/usb_identity.hpp"
#include "app/preferences/usb_device_id.hpp"
#include "platform/serial_port.hpp"
#include "support/cancel_flag.hpp"
#include "support/channel.hpp"
#include "support/result.hpp"
#include "support/worker.hpp"

namespace morvel {

inline constexpr std::string_view kUsbOpenWorkerName = "morvel-usb-open";

// What an attempt opens the port with: the path is the port name.
struct UsbOpenPortSettings {
    std::string path;
    platform::SerialPortSettings line;

    friend bool operator==(const UsbOpenPortSettings&, const UsbOpenPortSettings&) = default;
};

struct UsbOpenOpened {
    std::unique_ptr<HandedOverPort> port;
};
struct UsbOpenFailed {
    std::string text;
};
// Sent at most once. Dropping an opened answer closes the port.
using UsbOpenAnswer = std::variant<UsbOpenFailed, UsbOpenOpened>;


struct UsbOpenRequest {
    Sender<UsbOpenAnswer> answer;  // single slot; held until the worker ends
    UsbDeviceId device;
    std::string port_name;
    UsbOpenPortSettings settings;
    SharedCancelFlag cancel;
};

using SerialPortOpener = std::function<Result<OpenSerialPort, platform::PortError>(
    const std::string& path, const platform::SerialPortSettings& settings)>;

// What the worker takes from the system: the whole-port scan and the port opener.
struct UsbOpenSystem {
    SerialPortScanner scan;
    SerialPortOpener open;
};
UsbOpenSystem system_usb_open();

// Succeeds when the cancel flag is clear and a fresh scan binds `device`, unambiguously, to
// exactly `port_name` (byte for byte). The failure is the scan's error text or
// kAutoDetectDeviceUnavailableText.
Result<void, std::string> verify_auto_detect_device(const CancelFlag& cancel,
                                                    const UsbDeviceId& device,
                                                    std::string_view port_name,
                                                    const SerialPortScanner& scan);

// The worker's body. Blocking: it runs until the port has been handed over or closed.
void run_usb_open_worker(UsbOpenRequest request, const UsbOpenSystem& system);

// Starts run_usb_open_worker on its own "morvel-usb-open" thread. The error is the system's
// text; the request is then dropped, which the answer's receiver sees as a disconnect.
Result<WorkerHandle<void>, std::string> spawn_usb_open_worker(UsbOpenRequest request,
                                                              UsbOpenSystem system);

}  // namespace morvel
