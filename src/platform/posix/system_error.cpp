/*
 * Maps errno values to a SystemError whose kind callers can branch on, keeping the code and its
 * message alongside.
 */
#include "platform/system_error.hpp"

#include <cerrno>
#include <system_error>

namespace morvel::platform {

SystemError system_error_from_code(int code) {
    SystemErrorKind kind = SystemErrorKind::Other;
    switch (code) {
        case EEXIST:
            kind = SystemErrorKind::AlreadyExists;
            break;
        case ENOENT:
            kind = SystemErrorKind::NotFound;
            break;
        case EAGAIN:
            kind = SystemErrorKind::WouldBlock;
            break;
        // Opening a symbolic link with O_NOFOLLOW fails with this code.
        case ELOOP:
            kind = SystemErrorKind::SymbolicLink;
            break;
        case EPIPE:
            kind = SystemErrorKind::BrokenPipe;
            break;
        default:
            break;
    }
    return {kind, code, std::generic_category().message(code)};
}

SystemError last_system_error() {
    // Must come directly after the failed call, before another one overwrites errno.
    return system_error_from_code(errno);
}

}  // namespace morvel::platform
