// Copying short texts (a line and its like) in a few fixed-size moves that may overlap, where a
// call to the library's copy would cost more than the copy itself.
#pragma once

#include <cstddef>
#include <cstring>

namespace morvel {

// Copies `n` bytes: the first and the last 32 (and the two next to them when there are more than
// 64), then 16, 8 or single bytes for the shortest; texts of more than 128 bytes go to the
// library, whose call costs little beside such a copy. The ranges must not overlap.
[[gnu::always_inline]] inline void copy_short_bytes(char* to, const char* from, std::size_t n) {
    if (n > 128) {
        std::memcpy(to, from, n);
    } else if (n >= 32) {
        if (n > 64) {
            std::memcpy(to + 32, from + 32, 32);
            std::memcpy(to + n - 64, from + n - 64, 32);
        }
        std::memcpy(to, from, 32);
        std::memcpy(to + n - 32, from + n - 32, 32);
    } else if (n >= 16) {
        std::memcpy(to, from, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            to[i] = from[i];
    }
}

}  // namespace morvel
