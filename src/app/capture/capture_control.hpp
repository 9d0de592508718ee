// CaptureControl: one message on a capture's control queue, the bytes of one command to write
// to the device with its line ending already appended by the sender.
#pragma once

#include <cstdint>
#include <vector>

namespace morvel {

struct CaptureControl {
    std::vector<std::uint8_t> bytes;
};

}  // namespace morvel
