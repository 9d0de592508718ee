#include "support/hex.hpp"

namespace morvel {

namespace {
std::string encode(const std::uint8_t* p, std::size_t n, const char* digits) {
    std::string out(n * 2, '\0');
    for (std::size_t i = 0; i < n; ++i) {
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
    if (text.size() % 2 != 0) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::vector<std::uint8_t> out(text.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        int hi = digit(text[2 * i]), lo = digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return out;
}

}  // namespace morvel
