#include "platform/process_id.hpp"

#include <unistd.h>

namespace morvel::platform {

std::uint64_t current_process_id() {
    return static_cast<std::uint64_t>(::getpid());
}

}  // namespace morvel::platform
