// The port settings of a capture: the monitor's line settings in the platform's terms, with
// the capture's read time-out.
#pragma once

#include <chrono>
#include <cstdint>

#include "app/preferences/setting_enums.hpp"
#include "platform/serial_port.hpp"

namespace morvel {

// A read returns within this time when the device is silent, so a stop request, a queued
// command or a closed control queue is noticed within one time-out.
inline constexpr std::chrono::milliseconds kCaptureReadTimeout{50};

platform::SerialPortSettings capture_port_settings(std::uint32_t baud_rate, DataBits data_bits,
                                                   Parity parity, StopBits stop_bits,
                                                   FlowControl flow_control);

}  // namespace morvel
