// Capture start: the two ways a monitor's capture begins, both on the GUI thread and neither
// waiting for anything but the port's opening.
//
// connect_serial_port opens the port the operator chose for a monitor; it serves the Connect
// action and the reconnection of idle monitors. start_detected_device_capture takes a port
// that USB auto-detect has already opened and hands over. Both check that the monitor may
// capture, find the captures folder, create the queues and the records the monitor shares with
// the reader, spawn the "morvel-capture" reader and record in the monitor what it needs to
// drain, command and stop the capture. Neither touches the disk: the reader creates the raw
// journal and its folder.
//
// A failed start leaves the monitor as it was, apart from its notice (and, for a detected
// device, its port name); the port is closed and everything made for the capture released.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/preferences/usb_device_id.hpp"
#include "app/session/monitors/monitor_session.hpp"
#include "app/session/monitors/monitor_set.hpp"
#include "app/session/monitors/session_refusal.hpp"
#include "domain/journal/journal_writer.hpp"
#include "platform/folders.hpp"
#include "platform/os_seam.hpp"
#include "platform/serial_port.hpp"
#include "support/result.hpp"
#include "support/worker.hpp"

namespace morvel {

// The title of the notice of a capture that could not start.
inline constexpr char kCaptureStartFailedTitle[] = "Capture start failed";

// The notice of a capture that could not start, for the reason given.
SessionNotice capture_start_failed_notice(std::string_view reason);

// What capture start takes from the system: the real ones unless a test gives its own.
struct CaptureStartSystem {
    using OpenPort =
        std::function<Result<std::unique_ptr<platform::SerialPort>, platform::PortError>(
            const std::string& path, const platform::SerialPortSettings& settings)>;
    using SpawnThread = platform::SpawnThread;

    OpenPort open_port = platform::open_serial_port;
    // The environment in which the local data folder is found.
    platform::EnvironmentLookup environment = platform::read_environment_variable;
    SpawnThread spawn = platform::spawn_thread;
    // What the capture's journal writer takes from the system.
    platform::OsSeam journal;
    // Wakes the window when the reader has queued lines.
    std::function<void()> wake_frame = request_frame_wake;
};

// The folder under the local data folder that holds the raw journals of captures.
std::optional<std::filesystem::path> captures_folder(
    const platform::EnvironmentLookup& environment);

// Starts a capture on the monitor's chosen port with its line settings. Rejected means that
// the monitor's notice says why; the other refusals have been recorded as notices.
Result<void, SessionRefusal> connect_serial_port(SessionManager& manager, std::uint64_t id,
                                                 const CaptureStartSystem& system = {});

// Starts a capture on a port that USB auto-detect opened for `device`. The caller has looked
// the monitor up and checked the port's owners. The port is consumed either way; the error is
// the text to show.
Result<void, std::string> start_detected_device_capture(MonitorSession& monitor,
                                                        const UsbDeviceId& device,
                                                        const std::string& port_name,
                                                        std::unique_ptr<platform::SerialPort> port,
                                                        const CaptureStartSystem& system = {});

}  // namespace morvel
