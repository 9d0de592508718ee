// The port settings of a capture: the monitor's line settings with the capture's read
// time-out.
#pragma once

#include <chrono>

#include "platform/serial_port.hpp"

namespace morvel {

// A read returns within this time when the device is silent, so a stop request, a queued
// command or a closed control queue is noticed within one time-out.
inline constexpr std::chrono::milliseconds kCaptureReadTimeout{50};

platform::SerialPortSettings capture_port_settings(const platform::LineSettings& line);

}  // namespace morvel
