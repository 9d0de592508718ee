#include "platform/process_id.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <thread>

namespace morvel::platform {

std::uint64_t current_process_id() {
    return static_cast<std::uint64_t>(::getpid());
}

Result<std::filesystem::path, SystemError> own_executable_path() {
    std::error_code ec;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return err(system_error_from_code(ec.value()));
    return path;
}

bool process_exists(std::uint64_t process_id) {
    if (process_id == 0 ||
        process_id > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) {
        return false;
    }
    // Signal 0 only checks: EPERM means the process is there but belongs to someone else.
    return ::kill(static_cast<pid_t>(process_id), 0) == 0 || errno == EPERM;
}

bool wait_for_process_end(std::uint64_t process_id, std::chrono::milliseconds timeout) {
    if (process_id == 0 ||
        process_id > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) {
        return true;
    }
    // A process descriptor becomes readable when the process ends, even while its parent has
    // not collected it yet (a signal-0 check would still see it then).
    const long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(process_id), 0);
    if (fd >= 0) {
        pollfd entry{static_cast<int>(fd), POLLIN, 0};
        int ready = 0;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            ready = ::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
            if (ready >= 0 || errno != EINTR) break;
        }
        ::close(static_cast<int>(fd));
        return ready > 0;
    }
    if (errno == ESRCH) return true;
    // Without process descriptors: look again every 50 ms.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (process_exists(process_id)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace morvel::platform
