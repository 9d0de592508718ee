// The notices of USB auto-detect, shown as the monitor set's notice: a short title and a
// full sentence. A failed attempt always reads "Device auto-detect on <port>: <why>".
#pragma once

#include <string>
#include <string_view>

namespace morvel {

struct AutoDetectNotice {
    std::string title;
    std::string text;

    friend bool operator==(const AutoDetectNotice&, const AutoDetectNotice&) = default;
};

inline constexpr std::string_view kAutoDetectStartFailedTitle = "Auto-detect start failed";
inline constexpr std::string_view kAutoConnectSkippedTitle = "Auto-connect skipped";
inline constexpr std::string_view kAutoConnectFailedTitle = "Auto-connect failed";
inline constexpr std::string_view kUsbWorkerStoppedTitle = "USB worker stopped";

// Reasons that the controller and the open worker give for a failed attempt.
inline constexpr std::string_view kAutoDetectDeviceUnavailableText =
    "The selected USB device is no longer uniquely available on this port.";
inline constexpr std::string_view kAutoDetectTargetChangedText =
    "The monitor or port changed before auto-detect finished.";
inline constexpr std::string_view kAutoDetectMonitorClosedText = "The auto-detect monitor closed.";
inline constexpr std::string_view kUsbWorkerStoppedText =
    "The USB open worker stopped unexpectedly.";

// "morvel-usb-open" could not be started; `spawn_error` is the system's text.
AutoDetectNotice auto_detect_start_failed_notice(std::string_view spawn_error);

// The device is bound to a port, but no monitor may take it.
AutoDetectNotice auto_connect_skipped_notice(std::string_view port_name);

// The attempt on `port_name` failed for `reason`: a verification, open or capture-start
// text, or one of the reasons above.
AutoDetectNotice auto_connect_failed_notice(std::string_view port_name, std::string_view reason);

// The open worker's thread ended by a fault.
AutoDetectNotice usb_worker_stopped_notice();

}  // namespace morvel
