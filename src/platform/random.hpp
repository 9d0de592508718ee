// The system's secure random source.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "platform/system_error.hpp"
#include "support/result.hpp"

namespace morvel::platform {

// Fills `out` from the system's secure random source, waiting until it is seeded.
Result<void, SystemError> fill_secure_random(std::span<std::uint8_t> out);

// A random source as callers take it, so tests can pass fixed bytes.
using RandomFill = std::function<Result<void, SystemError>(std::span<std::uint8_t>)>;

}  // namespace morvel::platform
