// The id of the running process.
#pragma once

#include <cstdint>

namespace morvel::platform {

std::uint64_t current_process_id();

}  // namespace morvel::platform
