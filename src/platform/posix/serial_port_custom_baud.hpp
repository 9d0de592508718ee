// Custom baud rates through the kernel's termios2 interface. Kept in a file of its own
// because the kernel's termios definitions clash with the C library's <termios.h>.
#pragma once

#include <cstdint>

namespace morvel::platform::posix {

// Sets input and output speed of the terminal `fd` to `baud` bits per second. Gives 0, or the
// errno of the failed call.
int set_custom_baud_rate(int fd, std::uint32_t baud);

}  // namespace morvel::platform::posix
