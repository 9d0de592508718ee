/*
 * Pairs the line settings, unchanged, with the fixed capture read time-out.
 */
#include "app/capture/capture_port_settings.hpp"

namespace morvel {

platform::SerialPortSettings capture_port_settings(const platform::LineSettings& line) {
    return platform::SerialPortSettings{line, kCaptureReadTimeout};
}

}  // namespace morvel
