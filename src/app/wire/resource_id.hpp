// ResourceId: every identifier that the collaboration service sends or that we make for it:
// exactly 32 lower-case hexadecimal digits.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace morvel {

using ResourceId = std::string;

inline constexpr std::size_t kResourceIdLength = 32;

// Fills the span with bytes of a secure random source.
using SecureRandomFill = std::function<void(std::span<std::uint8_t>)>;

// Fills the span from the system's secure random source. Throws std::system_error
// only when the system refuses randomness altogether.
void fill_secure_random(std::span<std::uint8_t> bytes);

// A fresh identifier from 16 random bytes, each written as two lower-case digits.
ResourceId new_resource_id(const SecureRandomFill& fill = fill_secure_random);

// True for exactly 32 lower-case hexadecimal digits.
bool is_resource_id(std::string_view text);

// Why a text is not an identifier. The service client maps it to its own error.
enum class ResourceIdError { Invalid };

// The sentence for a refused identifier.
const char* resource_id_error_text(ResourceIdError error);

// An owned copy of a valid identifier, or ResourceIdError::Invalid.
Result<ResourceId, ResourceIdError> parse_resource_id(std::string_view text);

}  // namespace morvel
