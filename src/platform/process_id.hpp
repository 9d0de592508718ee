// Process ids: the running process, and whether another one still runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>

#include "platform/system_error.hpp"
#include "support/result.hpp"

namespace morvel::platform {

std::uint64_t current_process_id();

// The program file of the running process (where the system started it from).
Result<std::filesystem::path, SystemError> own_executable_path();

// True while a process with this id runs (or exists but is not ours to signal); false once it
// is gone, and for ids that no process can have.
bool process_exists(std::uint64_t process_id);

// Waits until the process with this id has ended (whoever its parent is), at most `timeout`.
// True once it is gone or when no such process exists; false when it still runs at the end.
bool wait_for_process_end(std::uint64_t process_id, std::chrono::milliseconds timeout);

}  // namespace morvel::platform
