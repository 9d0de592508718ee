// Base64 with the standard alphabet (A–Z, a–z, 0–9, "+", "/") and "=" padding.
// Decoding is strict: only the canonical encoding of some byte string is accepted, so every
// accepted text is exactly what encode_base64 writes for the decoded bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace morvel {

std::string encode_base64(std::span<const std::uint8_t> bytes);

// Fails with a description: a character outside the alphabet (with its offset), a length
// that is not a multiple of 4, misplaced or excess padding, or unused bits that are not zero.
Result<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text);

}  // namespace morvel
