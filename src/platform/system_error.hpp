// SystemError: a failure reported by the operating system, with its own text.
#pragma once

#include <string>

namespace morvel::platform {

enum class SystemErrorKind {
    AlreadyExists,  // the name is taken
    NotFound,       // the name or one of its folders does not exist
    WouldBlock,     // a lock is held elsewhere; nothing waited
    SymbolicLink,   // the last part of the path is a symbolic link, which is never followed
    BrokenPipe,     // the other end of a pipe or socket is gone
    Other,
};

struct SystemError {
    SystemErrorKind kind = SystemErrorKind::Other;
    int code = 0;      // the system's error number, 0 when the failure is not one of its own
    std::string text;  // the system's text for it, as the operator reads it

    friend bool operator==(const SystemError&, const SystemError&) = default;
};

// The error for a system error number (errno on POSIX).
SystemError system_error_from_code(int code);

// The error of the last failed system call on this thread.
SystemError last_system_error();

}  // namespace morvel::platform
