#include "platform/process_id.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace morvel::platform {

std::uint64_t current_process_id() {
    return static_cast<std::uint64_t>(::getpid());
}

bool process_exists(std::uint64_t process_id) {
    if (process_id == 0 ||
        process_id > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) {
        return false;
    }
    // Signal 0 only checks: EPERM means the process is there but belongs to someone else.
    return ::kill(static_cast<pid_t>(process_id), 0) == 0 || errno == EPERM;
}

}  // namespace morvel::platform
