// Whether a run of bytes is plain ASCII, the common case of device output, so that the full
// UTF-8 check runs only on the rest; and where a line ends together with whether it is plain
// ASCII, in one pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define MORVEL_FRAMING_AVX2 1
#endif

#include "support/utf8.hpp"

namespace morvel {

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

// The place of the last `byte` in `text`, or npos: sixteen bytes at a time from the end.
inline std::size_t find_last_byte(std::string_view text, char byte) {
    std::size_t n = text.size();
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(byte);
    for (; n >= 16; n -= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + n - 16));
        const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted)));
        if (hits != 0)
            return n - 16 + static_cast<std::size_t>(31 - __builtin_clz(hits));
    }
#endif
    while (n != 0) {
        --n;
        if (text[n] == byte)
            return n;
    }
    return std::string_view::npos;
}

// Where a line ends in a run of bytes: its first LF (none when it has none), and whether the
// bytes before it are all below 0x80. `all_ascii` false means only "not shown": past
// kLineEndAsciiBytes without an LF, or after the first byte beyond ASCII, the search goes on as
// a plain LF search and gives no answer about the rest.
struct LineEnd {
    const std::uint8_t* lf = nullptr;
    bool all_ascii = false;
};

inline constexpr std::size_t kLineEndAsciiBytes = 256;

// The same without the ASCII answer (`all_ascii` always false).
inline LineEnd find_line_end_only(const std::uint8_t* p, std::size_t n) {
    if (n == 0)
        return {};
    return {static_cast<const std::uint8_t*>(std::memchr(p, '\n', n)), false};
}

// find_line_end over blocks of Blocks::kWidth bytes (32 or 64): Blocks::any(at) tells whether a
// block holds a byte that is an LF or beyond ASCII, Blocks::stops(at) gives those bytes as bits
// (the first byte lowest). One test serves both questions, and the stopping byte says which it
// was.
template <class Blocks>
[[gnu::always_inline]] inline LineEnd find_line_end_in_blocks(const std::uint8_t* p, std::size_t n,
                                                             const Blocks& blocks) {
    constexpr std::size_t kWidth = Blocks::kWidth;
    const auto stopped = [p, n](std::size_t at) {
        return p[at] == '\n' ? LineEnd{p + at, true} : find_line_end_only(p + at, n - at);
    };
    const std::size_t limit = n < kLineEndAsciiBytes ? n : kLineEndAsciiBytes;
    std::size_t i = 0;
    for (; i + kWidth <= limit; i += kWidth) {
        if (blocks.any(p + i))
            return stopped(i + static_cast<std::size_t>(__builtin_ctzll(
                                   static_cast<std::uint64_t>(blocks.stops(p + i)))));
    }
    if (i < limit && n >= kWidth) {
        // The last block of the run, of which the first bytes were seen already.
        const std::size_t start = limit - kWidth;
        if (const std::uint64_t hit =
                static_cast<std::uint64_t>(blocks.stops(p + start)) >> (i - start);
            hit != 0)
            return stopped(i + static_cast<std::size_t>(__builtin_ctzll(hit)));
        i = limit;
    }
    for (; i < limit; ++i) {
        if (p[i] == '\n' || p[i] >= 0x80)
            return stopped(i);
    }
    if (i == n)
        return {nullptr, true};
    return find_line_end_only(p + i, n - i);
}

#if defined(__SSE2__)
// Thirty-two bytes as two sixteen-byte halves.
struct Sse2LineBlocks {
    static constexpr std::size_t kWidth = 32;
    __m128i lf = _mm_set1_epi8('\n');

    __m128i half(const std::uint8_t* at) const {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return _mm_or_si128(_mm_cmpeq_epi8(v, lf), v);
    }
    bool any(const std::uint8_t* at) const {
        return _mm_movemask_epi8(_mm_or_si128(half(at), half(at + 16))) != 0;
    }
    unsigned stops(const std::uint8_t* at) const {
        return static_cast<unsigned>(_mm_movemask_epi8(half(at))) |
               static_cast<unsigned>(_mm_movemask_epi8(half(at + 16))) << 16;
    }
};
#endif

inline LineEnd find_line_end(const std::uint8_t* p, std::size_t n) {
#if defined(__SSE2__)
    return find_line_end_in_blocks(p, n, Sse2LineBlocks{});
#else
    return find_line_end_only(p, n);
#endif
}

#if defined(MORVEL_FRAMING_AVX2)
// The same thirty-two bytes at a time in one register, on processors that have AVX2 (asked
// once at start-up): code that calls find_line_end_avx2 runs only where this is true, and
// compiles for AVX2 itself so that the search is inlined into it.
bool cpu_has_avx2();

struct Avx2LineBlocks {
    static constexpr std::size_t kWidth = 32;

    __attribute__((target("avx2"))) unsigned stops(const std::uint8_t* at) const {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        return static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n')), v)));
    }
    __attribute__((target("avx2"))) bool any(const std::uint8_t* at) const {
        return stops(at) != 0;
    }
};

__attribute__((target("avx2"))) inline LineEnd find_line_end_avx2(const std::uint8_t* p,
                                                                   std::size_t n) {
    return find_line_end_in_blocks(p, n, Avx2LineBlocks{});
}
#endif

#if defined(MORVEL_FRAMING_AVX2)
// Sixty-four bytes at a time with AVX-512 (BW), the comparisons giving their bits in mask
// registers; on processors that have it (asked once at start-up), like the AVX2 form.
bool cpu_has_avx512bw();
// Whether it also has the byte permutes of AVX-512 VBMI.
bool cpu_has_avx512vbmi();

#define MORVEL_TARGET_AVX512 __attribute__((target("avx2,bmi,bmi2,avx512f,avx512bw")))

struct Avx512LineBlocks {
    static constexpr std::size_t kWidth = 64;

    MORVEL_TARGET_AVX512 std::uint64_t stops(const std::uint8_t* at) const {
        const __m512i v = _mm512_loadu_si512(at);
        return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n')) | _mm512_movepi8_mask(v);
    }
    MORVEL_TARGET_AVX512 bool any(const std::uint8_t* at) const { return stops(at) != 0; }
};

MORVEL_TARGET_AVX512 inline LineEnd find_line_end_avx512(const std::uint8_t* p, std::size_t n) {
    return find_line_end_in_blocks(p, n, Avx512LineBlocks{});
}
#endif

// Every line end of a run of at most kLineEndRunBytes bytes in one pass: the offsets of its LFs
// in order, written to `ends`, and their count returned. The search that also answers the
// ASCII question sets kLineEndAsciiBit on an offset when every byte since the run's start or
// the LF before it is below 0x80; the plain search never sets it.
inline constexpr std::size_t kLineEndRunBytes = 4096;
inline constexpr std::uint16_t kLineEndAsciiBit = 0x8000;
using LineEndSearch = std::size_t (*)(const std::uint8_t* p, std::size_t n, std::uint16_t* ends);

// The LFs and the bytes beyond ASCII of sixty-four bytes as bits, the first byte lowest.
struct LineBits {
    std::uint64_t lf = 0;
    std::uint64_t high = 0;
};

// The search over blocks of 64 bytes: Blocks::bits(at) reads a whole block, Blocks::tail(at, n)
// the first n (< 64) bytes of one, never reading past them.
template <bool kAscii, class Blocks>
[[gnu::always_inline]] inline std::size_t collect_line_ends_in_blocks(const std::uint8_t* p,
                                                                      std::size_t n,
                                                                      std::uint16_t* ends,
                                                                      const Blocks& blocks) {
    std::size_t count = 0;
    bool high_before = false;  // a byte beyond ASCII since the last LF, in an earlier block
    for (std::size_t i = 0; i < n; i += 64) {
        const LineBits bits = i + 64 <= n ? blocks.bits(p + i) : blocks.tail(p + i, n - i);
        std::uint64_t lf = bits.lf;
        if constexpr (kAscii) {
            std::uint64_t high = bits.high;
            for (; lf != 0; lf &= lf - 1) {
                const unsigned at = static_cast<unsigned>(__builtin_ctzll(lf));
                const std::uint64_t before = (std::uint64_t{1} << at) - 1;
                const bool ascii = !high_before && (high & before) == 0;
                ends[count++] =
                    static_cast<std::uint16_t>((i + at) | (ascii ? kLineEndAsciiBit : 0));
                high &= ~before;
                high_before = false;
            }
            high_before = high_before || high != 0;
        } else {
            for (; lf != 0; lf &= lf - 1)
                ends[count++] =
                    static_cast<std::uint16_t>(i + static_cast<std::size_t>(__builtin_ctzll(lf)));
        }
    }
    return count;
}

// The bits of a block's first n bytes, copied to a block of zeros (which are neither).
template <class Blocks>
[[gnu::always_inline]] inline LineBits tail_line_bits(const Blocks& blocks, const std::uint8_t* at,
                                                      std::size_t n) {
    alignas(64) std::uint8_t block[64] = {};
    std::memcpy(block, at, n);
    return blocks.bits(block);
}

#if defined(__SSE2__)
struct Sse2LineBits {
    static std::uint64_t lf_bits(__m128i v) {
        return static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
    }
    LineBits bits(const std::uint8_t* at) const {
        LineBits out;
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k));
            out.lf |= lf_bits(v) << (16 * k);
            out.high |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(v)))
                        << (16 * k);
        }
        return out;
    }
    LineBits tail(const std::uint8_t* at, std::size_t n) const {
        return tail_line_bits(*this, at, n);
    }
};

using BaseLineBits = Sse2LineBits;
#else
// A byte at a time where there is no vector unit to ask.
struct BaseLineBits {
    LineBits bits(const std::uint8_t* at) const {
        LineBits out;
        for (unsigned k = 0; k < 64; ++k) {
            out.lf |= std::uint64_t{at[k] == '\n'} << k;
            out.high |= std::uint64_t{at[k] >= 0x80} << k;
        }
        return out;
    }
    LineBits tail(const std::uint8_t* at, std::size_t n) const {
        return tail_line_bits(*this, at, n);
    }
};
#endif

inline std::size_t collect_line_ends_base(const std::uint8_t* p, std::size_t n,
                                          std::uint16_t* ends) {
    return collect_line_ends_in_blocks<false>(p, n, ends, BaseLineBits{});
}
inline std::size_t collect_line_ends_ascii_base(const std::uint8_t* p, std::size_t n,
                                                std::uint16_t* ends) {
    return collect_line_ends_in_blocks<true>(p, n, ends, BaseLineBits{});
}

#if defined(MORVEL_FRAMING_AVX2)
struct Avx2LineBits {
    __attribute__((target("avx2"))) static std::uint64_t bits32(__m256i v) {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
    }
    __attribute__((target("avx2"))) LineBits bits(const std::uint8_t* at) const {
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
        const __m256i lf = _mm256_set1_epi8('\n');
        return {bits32(_mm256_cmpeq_epi8(lo, lf)) | bits32(_mm256_cmpeq_epi8(hi, lf)) << 32,
                bits32(lo) | bits32(hi) << 32};
    }
    __attribute__((target("avx2"))) LineBits tail(const std::uint8_t* at, std::size_t n) const {
        return tail_line_bits(*this, at, n);
    }
};

struct Avx512LineBits {
    MORVEL_TARGET_AVX512 LineBits bits(const std::uint8_t* at) const {
        const __m512i v = _mm512_loadu_si512(at);
        return {_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n')), _mm512_movepi8_mask(v)};
    }
    // A masked load: the bytes past the run are not read.
    MORVEL_TARGET_AVX512 LineBits tail(const std::uint8_t* at, std::size_t n) const {
        const __m512i v =
            _mm512_maskz_loadu_epi8(_bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(n)), at);
        return {_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n')), _mm512_movepi8_mask(v)};
    }
};

__attribute__((target("avx2"))) inline std::size_t collect_line_ends_avx2(const std::uint8_t* p,
                                                                          std::size_t n,
                                                                          std::uint16_t* ends) {
    return collect_line_ends_in_blocks<false>(p, n, ends, Avx2LineBits{});
}
__attribute__((target("avx2"))) inline std::size_t collect_line_ends_ascii_avx2(
    const std::uint8_t* p, std::size_t n, std::uint16_t* ends) {
    return collect_line_ends_in_blocks<true>(p, n, ends, Avx2LineBits{});
}
MORVEL_TARGET_AVX512 inline std::size_t collect_line_ends_avx512(const std::uint8_t* p,
                                                                 std::size_t n,
                                                                 std::uint16_t* ends) {
    return collect_line_ends_in_blocks<false>(p, n, ends, Avx512LineBits{});
}
MORVEL_TARGET_AVX512 inline std::size_t collect_line_ends_ascii_avx512(const std::uint8_t* p,
                                                                       std::size_t n,
                                                                       std::uint16_t* ends) {
    return collect_line_ends_in_blocks<true>(p, n, ends, Avx512LineBits{});
}
#endif

// The forms of the search that this processor runs, the fastest last; the framer takes the
// last. Each has the plain search and the one that answers the ASCII question.
struct LineEndSearchForm {
    const char* name;
    LineEndSearch lf;
    LineEndSearch lf_and_ascii;
};
std::span<const LineEndSearchForm> line_end_search_forms();

// The fastest form's searches.
std::size_t collect_line_ends(const std::uint8_t* p, std::size_t n, std::uint16_t* ends);
std::size_t collect_line_ends_and_ascii(const std::uint8_t* p, std::size_t n, std::uint16_t* ends);

// Whether the bytes are well-formed UTF-8: plain ASCII, the common case, is answered without
// stopping at each byte.
inline bool is_well_formed_utf8(std::span<const std::uint8_t> bytes) {
    return is_all_ascii(bytes) || check_utf8(bytes).valid();
}
inline bool is_well_formed_utf8(std::string_view text) {
    return is_well_formed_utf8(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace morvel
