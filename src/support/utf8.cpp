/*
 * Validates, decodes, counts, writes and repairs UTF-8 without keeping state between calls.
 * Validation walks the input character by character, handing ASCII runs to a scan that tests whole
 * blocks for high bits. Repair is a loop around validation: it copies the valid prefix,
 * substitutes one byte and checks the rest again. Decoding and counting do no validation, so their
 * results mean something only for text that has passed the check.
 */
#include "support/utf8.hpp"

#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvel {

std::size_t ascii_prefix_length(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        // Bit k of the mask is the top bit of byte k, so the lowest set bit is the index of the
        // first non-ASCII byte.
        const int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
        if (high != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(high)));
    }
#endif
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        // If byte 3 is the first one at or above 0x80, the lowest set bit is 31, and 31 / 8 gives
        // 3.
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

Utf8Check check_utf8(std::span<const std::uint8_t> b) {
    const std::size_t n = b.size();
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t c = b[i];
        if (c < 0x80) {
            // The byte at i is ASCII, so this adds at least 1 and the loop moves on.
            i += ascii_prefix_length(b.subspan(i));
            continue;
        }
        std::size_t len;
        std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        // 0xC0 and 0xC1 are left out because they could start only overlong forms of ASCII.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            // The narrowed second byte bars overlong forms (after 0xE0, 0xF0), surrogates (after
            // 0xED) and values above U+10FFFF (after 0xF4).
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return {i, Utf8Check::Problem::Invalid};
        }
        for (std::size_t k = 1; k < len; ++k) {
            // Reached only when the bytes present fit: E2 82 at the end is incomplete, while E2 41
            // is invalid.
            if (i + k >= n) return {i, Utf8Check::Problem::IncompleteAtEnd};
            const std::uint8_t t = b[i + k];
            const std::uint8_t min = k == 1 ? lo : 0x80;
            const std::uint8_t max = k == 1 ? hi : 0xBF;
            if (t < min || t > max) return {i, Utf8Check::Problem::Invalid};
        }
        i += len;
    }
    return {n, Utf8Check::Problem::None};
}

Utf8Check check_utf8(std::string_view text) {
    return check_utf8(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

char32_t decode_utf8_at(std::string_view s, std::size_t& pos) {
    const auto c = static_cast<std::uint8_t>(s[pos]);
    if (c < 0x80) {
        ++pos;
        return c;
    }
    int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    // E2 82 AC goes 0x2, then 0x82, then 0x20AC.
    char32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (int k = 1; k < len && pos + k < s.size(); ++k) {
        cp = (cp << 6) | (static_cast<std::uint8_t>(s[pos + k]) & 0x3F);
    }
    // Never step past the end, even on a truncated sequence.
    pos = pos + len < s.size() ? pos + len : s.size();
    return cp;
}

std::size_t utf8_char_count(std::string_view s) {
    std::size_t count = 0;
    for (char ch : s) {
        // Continuation bytes have the form 10xxxxxx; counting the others counts characters.
        if ((static_cast<std::uint8_t>(ch) & 0xC0) != 0x80) ++count;
    }
    return count;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string replace_invalid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const Utf8Check check = check_utf8(bytes);
        out.append(bytes.substr(0, check.valid_up_to));
        if (check.valid())
            break;
        out.append("\xEF\xBF\xBD");  // U+FFFD
        // Dropping a single byte guarantees progress and rechecks what follows: E2 82 41 becomes
        // two U+FFFD and "A".
        bytes.remove_prefix(check.valid_up_to + 1);
    }
    return out;
}

}  // namespace morvel
