// Hexadecimal forms of byte strings: lower case for digests, identifiers and file names,
// upper case where the operator reads device bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvel {

std::string encode_hex_lower(std::span<const std::uint8_t> bytes);
std::string encode_hex_lower(std::string_view bytes);
std::string encode_hex_upper(std::span<const std::uint8_t> bytes);

// Reads lower-case hex digits only; an odd length or any other character gives nothing.
std::optional<std::vector<std::uint8_t>> decode_hex_lower(std::string_view text);

// Reads exactly four hex digits of either case (a 16-bit id such as a USB vendor id).
std::optional<std::uint16_t> decode_hex_u16(std::string_view four_digits);

inline constexpr char kHexLower[] = "0123456789abcdef";
inline constexpr char kHexUpper[] = "0123456789ABCDEF";

}  // namespace morvel
