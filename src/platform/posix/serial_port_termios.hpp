// The termios side of opening a serial port, visible for tests.
#pragma once

#include <termios.h>

#include "platform/serial_port.hpp"

namespace morvel::platform::posix {

// Raw mode with the given character size, parity, stop bits and flow control. Reads never
// wait inside the driver (VMIN 0, VTIME 0): the port waits with ppoll instead. The speed is
// set apart, since rates outside the system's table need the kernel's termios2.
void apply_line_settings(termios& tio, const LineSettings& settings);

}  // namespace morvel::platform::posix
