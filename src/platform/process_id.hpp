// Process ids: the running process, and whether another one still runs.
#pragma once

#include <cstdint>

namespace morvel::platform {

std::uint64_t current_process_id();

// True while a process with this id runs (or exists but is not ours to signal); false once it
// is gone, and for ids that no process can have.
bool process_exists(std::uint64_t process_id);

}  // namespace morvel::platform
