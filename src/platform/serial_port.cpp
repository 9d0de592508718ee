/*
 * Turns a port error kind into a fixed phrase for diagnostics.
 */
#include "platform/serial_port.hpp"

namespace morvel::platform {

const char* port_error_kind_name(PortErrorKind kind) {
    // Without a default case, a compiler that warns about unhandled enumerators can point out a
    // newly added kind.
    switch (kind) {
        case PortErrorKind::TimedOut:
            return "timed out";
        case PortErrorKind::Interrupted:
            return "interrupted";
        case PortErrorKind::UnexpectedEof:
            return "unexpected end of file";
        case PortErrorKind::WriteZero:
            return "write zero";
        case PortErrorKind::NotFound:
            return "not found";
        case PortErrorKind::PermissionDenied:
            return "permission denied";
        case PortErrorKind::Busy:
            return "busy";
        case PortErrorKind::InvalidInput:
            return "invalid input";
        case PortErrorKind::Other:
            return "other";
    }
    // Reached only by a value outside the named kinds, which then reads like Other.
    return "other";
}

}  // namespace morvel::platform
