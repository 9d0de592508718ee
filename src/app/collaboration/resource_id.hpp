// ResourceId: every identifier that the collaboration service sends or that we make for it:
// exactly 32 lower-case hexadecimal digits.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "app/collaboration/service_error.hpp"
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

// An owned copy of a valid identifier, or ServiceError Invalid with the resource identifier
// sentence.
Result<ResourceId, ServiceError> parse_resource_id(std::string_view text);

inline constexpr char kInvalidResourceIdText[] =
    "The service returned an invalid resource identifier.";

}  // namespace morvel
