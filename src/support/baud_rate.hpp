// The baud rates that a monitor may use.
#pragma once

#include <array>
#include <cstdint>

namespace morvel {

inline constexpr std::array<std::uint32_t, 8> kSupportedBaudRates = {
    9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};

constexpr bool is_supported_baud_rate(std::uint32_t baud) {
    for (std::uint32_t supported : kSupportedBaudRates) {
        if (supported == baud)
            return true;
    }
    return false;
}

}  // namespace morvel
