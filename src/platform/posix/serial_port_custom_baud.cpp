/*
 * Gives a terminal a numeric speed by reading its settings, changing the speed alone and writing
 * them back.
 */
#include "platform/posix/serial_port_custom_baud.hpp"

#include <cerrno>

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace morvel::platform::posix {

int set_custom_baud_rate(int fd, std::uint32_t baud) {
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        return errno;
    }
    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    // BOTHER makes the kernel take the numbers in c_ispeed and c_ospeed; the shifted copy covers
    // input.
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = baud;
    tio.c_ospeed = baud;
    if (ioctl(fd, TCSETS2, &tio) != 0) {
        return errno;
    }
    return 0;
}

}  // namespace morvel::platform::posix
