/*
 * Converts between bytes and hexadecimal text. The encoders share one loop and differ in the digit
 * table they pass, while the decoders share one digit lookup and give nothing, not a partial
 * result, on bad input.
 */
#include "support/hex.hpp"

namespace morvel {

namespace {
int hex_digit_value(char c, bool upper_too) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (upper_too && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string encode(const std::uint8_t* p, std::size_t n, const char* digits) {
    std::string out(n * 2, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        // The high half comes first: byte 0x3A becomes "3a" with the lower-case table.
        out[2 * i] = digits[p[i] >> 4];
        out[2 * i + 1] = digits[p[i] & 0x0F];
    }
    return out;
}
}  // namespace

std::string encode_hex_lower(std::span<const std::uint8_t> bytes) {
    return encode(bytes.data(), bytes.size(), kHexLower);
}

std::string encode_hex_lower(std::string_view bytes) {
    return encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), kHexLower);
}

std::string encode_hex_upper(std::span<const std::uint8_t> bytes) {
    return encode(bytes.data(), bytes.size(), kHexUpper);
}

std::optional<std::vector<std::uint8_t>> decode_hex_lower(std::string_view text) {
    // Empty text passes this test and decodes to an empty vector, which is distinct from nothing.
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> out(text.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        int hi = hex_digit_value(text[2 * i], false), lo = hex_digit_value(text[2 * i + 1], false);
        // Tested before the halves are combined, since a -1 would otherwise be folded into an
        // ordinary-looking byte.
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return out;
}

std::optional<std::uint16_t> decode_hex_u16(std::string_view four_digits) {
    if (four_digits.size() != 4)
        return std::nullopt;
    std::uint16_t value = 0;
    for (char c : four_digits) {
        const int digit = hex_digit_value(c, true);
        if (digit < 0)
            return std::nullopt;
        // Each digit moves the earlier ones up four bits: "1a2B" goes 0x1, 0x1A, 0x1A2, 0x1A2B.
        value = static_cast<std::uint16_t>(value << 4 | digit);
    }
    return value;
}

}  // namespace morvel
