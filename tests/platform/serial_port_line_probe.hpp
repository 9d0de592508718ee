// Reads back a terminal's line settings through the kernel's termios2, which also shows
// custom baud rates. Its own file because those definitions clash with <termios.h>.
#pragma once

#include <cstdint>

namespace morvel::testing {

struct LineProbe {
    bool ok = false;
    std::uint32_t cflag = 0;
    std::uint32_t iflag = 0;
    std::uint32_t lflag = 0;
    std::uint32_t oflag = 0;
    std::uint32_t ispeed = 0;
    std::uint32_t ospeed = 0;
};

LineProbe probe_line(int fd);

}  // namespace morvel::testing
