// A check, sixteen bytes (or a word) at a time, that a run of bytes is plain ASCII, the common
// case of device output, so that the full UTF-8 check runs only on the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvel {

inline bool is_all_ascii(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    if (n >= 16) {
        __m128i high = _mm_setzero_si128();
        for (; i + 16 <= n; i += 16)
            high = _mm_or_si128(high, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
        // The last sixteen bytes again, overlapping the loop's last load.
        high = _mm_or_si128(high, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16)));
        return _mm_movemask_epi8(high) == 0;
    }
#endif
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
