// A word-at-a-time check that a run of bytes is plain ASCII, the common case of device output,
// so that the full UTF-8 check runs only on the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace morvel {

inline bool is_all_ascii(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    std::uint64_t high = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        high |= word;
    }
    for (; i < n; ++i)
        high |= p[i];
    return (high & 0x8080808080808080ULL) == 0;
}

}  // namespace morvel
