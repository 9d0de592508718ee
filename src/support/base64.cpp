/*
 * Converts bytes to Base64 text and back, with both directions built on the same alphabet string.
 * The encoder packs three bytes into 24 bits and cuts them into four 6-bit indexes. The decoder
 * first checks the whole text, then rebuilds the bytes group by group, relying on that first pass
 * for valid characters and well-placed padding.
 */
#include "support/base64.hpp"

#include <array>

namespace morvel {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverts the alphabet at compile time. Entries left at -1 mark bytes outside it, including '=',
// which the decoder therefore handles before any lookup.
constexpr std::array<std::int8_t, 256> make_decode_table() {
    std::array<std::int8_t, 256> table{};
    for (auto& v : table) {
        v = -1;
    }
    for (int i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    }
    return table;
}
constexpr auto kDecode = make_decode_table();

std::string invalid_character(std::size_t offset) {
    return "invalid Base64 character at offset " + std::to_string(offset);
}

std::string invalid_padding(std::size_t offset) {
    return "invalid Base64 padding at offset " + std::to_string(offset);
}

}  // namespace

std::string encode_base64(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // Zero, one or two bytes remain. The single byte 0x66 becomes 0x660000, whose top two indexes,
    // 25 and 32, give "Zg==".
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const std::uint32_t v = std::uint32_t{bytes[i]} << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t v =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

Result<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text) {
    // Characters are checked before the length, so a stray character is named wherever it is.
    const std::size_t n = text.size();
    // The value n means that no '=' has been seen yet.
    std::size_t first_pad = n;
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '=') {
            if (first_pad == n) {
                first_pad = i;
            }
            continue;
        }
        // A character after padding is an error reported at the first '=', so "Zg=a" names offset
        // 2.
        if (first_pad != n) {
            return err(invalid_padding(first_pad));
        }
        if (kDecode[c] < 0) {
            return err(invalid_character(i));
        }
    }
    if (n % 4 != 0) {
        return err(std::string("invalid Base64 length"));
    }
    // Only trailing '=' can be left by now, so this is their count; "Z===" has three and is
    // refused at offset 1. Empty text has none and decodes to no bytes.
    const std::size_t padding = n - first_pad;
    if (padding > 2) {
        return err(invalid_padding(first_pad));
    }

    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const std::size_t pad = last ? padding : 0;
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            // Padding adds six zero bits, which keeps the real bits at the same positions as in a
            // full group.
            v = (v << 6) | (c == '=' ? 0u : static_cast<std::uint32_t>(kDecode[c]));
        }
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        if (pad < 2) {
            out.push_back(static_cast<std::uint8_t>(v >> 8));
        }
        if (pad < 1) {
            out.push_back(static_cast<std::uint8_t>(v));
        }
        // The bits that padding leaves unused must be zero for the encoding to be canonical.
        const std::uint32_t unused = pad == 2 ? (v & 0xFFFF) : pad == 1 ? (v & 0xFF) : 0;
        // "Zh==" gives v = 0x661000, whose low 16 bits are not zero, so it is refused at offset 1,
        // the last character before the padding.
        if (unused != 0) {
            return err(std::string("non-canonical Base64 ending at offset ") +
                       std::to_string(i + 3 - pad));
        }
    }
    return out;
}

}  // namespace morvel
