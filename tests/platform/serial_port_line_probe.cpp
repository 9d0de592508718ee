/*
 * Copies the kernel's termios2 flags and speeds for a descriptor into a LineProbe; a failed ioctl
 * leaves ok false.
 */
#include "platform/serial_port_line_probe.hpp"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace morvel::testing {

LineProbe probe_line(int fd) {
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        return {};
    }
    return {true, tio.c_cflag, tio.c_iflag, tio.c_lflag, tio.c_oflag, tio.c_ispeed, tio.c_ospeed};
}

}  // namespace morvel::testing
