/*
 * Fills a buffer from the kernel's random source, asking again after short or interrupted calls;
 * on failure the buffer may be partly filled.
 */
#include "platform/random.hpp"

#include <sys/random.h>

#include <cerrno>

namespace morvel::platform {

Result<void, SystemError> fill_secure_random(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return err(last_system_error());
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace morvel::platform
