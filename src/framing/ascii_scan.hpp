// Finds, sixteen bytes (or a word) at a time, where a run of bytes stops being plain ASCII, the
// common case of device output, so that the full UTF-8 check runs only on the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/utf8.hpp"

namespace morvel {

// The number of leading bytes below 0x80.
inline std::size_t ascii_prefix_length(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        const int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
        if (high != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(high)));
    }
#endif
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        const std::uint64_t high = word & 0x8080808080808080ULL;
        if (high != 0)  // little-endian: the lowest set bit is the first such byte
            return i + static_cast<std::size_t>(__builtin_ctzll(high)) / 8;
    }
    for (; i < n; ++i) {
        if (p[i] >= 0x80)
            return i;
    }
    return n;
}

// Whether every byte is below 0x80: the common case, tested without stopping at each load.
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

// Whether the bytes are well-formed UTF-8. An ASCII byte is a whole character, so the check
// starts at the first byte beyond ASCII.
inline bool is_well_formed_utf8(std::span<const std::uint8_t> bytes) {
    return is_all_ascii(bytes) || check_utf8(bytes.subspan(ascii_prefix_length(bytes))).valid();
}
inline bool is_well_formed_utf8(std::string_view text) {
    return is_well_formed_utf8(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace morvel
