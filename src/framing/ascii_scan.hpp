// Finds, sixteen bytes (or a word) at a time, where a run of bytes stops being plain ASCII, the
// common case of device output, so that the full UTF-8 check runs only on the rest; and where
// a line ends together with whether it is plain ASCII, in one pass.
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

// Where a line ends in a run of bytes: the number of bytes before its first LF (the run's
// size when it has none), and whether those bytes are all below 0x80. `all_ascii` false means
// only "not shown": past kLineEndAsciiBytes without an LF, or after the first byte beyond ASCII,
// the search goes on as a plain LF search and gives no answer about the rest.
struct LineEnd {
    std::size_t length = 0;
    bool all_ascii = false;
};

inline constexpr std::size_t kLineEndAsciiBytes = 256;

// The same without the ASCII answer (`all_ascii` always false).
inline LineEnd find_line_end_only(const std::uint8_t* p, std::size_t n) {
    if (n == 0)
        return {0, false};
    const void* lf = std::memchr(p, '\n', n);
    return {lf == nullptr ? n : static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - p),
            false};
}

inline LineEnd find_line_end(const std::uint8_t* p, std::size_t n) {
    const auto plain_search = [p, n](std::size_t from) {
        const LineEnd rest = find_line_end_only(p + from, n - from);
        return LineEnd{from + rest.length, false};
    };
#if defined(__SSE2__)
    // One test for both questions: a byte that is an LF or has its top bit set stops the loop,
    // and the byte says which it was.
    const __m128i lf = _mm_set1_epi8('\n');
    const auto stops = [lf](const std::uint8_t* at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), v)));
    };
    const auto stopped = [&](std::size_t at) {
        return p[at] == '\n' ? LineEnd{at, true} : plain_search(at);
    };
    const std::size_t limit = n < kLineEndAsciiBytes ? n : kLineEndAsciiBytes;
    std::size_t i = 0;
    for (; i + 32 <= limit; i += 32) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
        const __m128i a_stops = _mm_or_si128(_mm_cmpeq_epi8(a, lf), a);
        const __m128i b_stops = _mm_or_si128(_mm_cmpeq_epi8(b, lf), b);
        if (_mm_movemask_epi8(_mm_or_si128(a_stops, b_stops)) != 0) {
            const unsigned hit = static_cast<unsigned>(_mm_movemask_epi8(a_stops)) |
                                 static_cast<unsigned>(_mm_movemask_epi8(b_stops)) << 16;
            return stopped(i + static_cast<std::size_t>(__builtin_ctz(hit)));
        }
    }
    if (i + 16 <= limit) {
        if (const unsigned hit = stops(p + i); hit != 0)
            return stopped(i + static_cast<std::size_t>(__builtin_ctz(hit)));
        i += 16;
    }
    if (i < limit && n >= 16) {
        // The last sixteen bytes of the run, of which the first ones were seen already.
        const std::size_t start = limit - 16;
        if (const unsigned hit = stops(p + start) >> (i - start); hit != 0)
            return stopped(i + static_cast<std::size_t>(__builtin_ctz(hit)));
        i = limit;
    }
    for (; i < limit; ++i) {
        if (p[i] == '\n')
            return {i, true};
        if (p[i] >= 0x80)
            return plain_search(i);
    }
    if (i == n)
        return {n, true};
    return plain_search(i);
#else
    return find_line_end_only(p, n);
#endif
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
