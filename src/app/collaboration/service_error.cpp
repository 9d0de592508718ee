/*
 * Compares service errors and turns them into user text. Both jobs branch on the kind, and the
 * kinds that carry their own sentence form the same group in each switch, so a new kind with a
 * sentence has to join both. The string form of the formatter is the writer form run on a growing
 * string.
 */
#include "app/collaboration/service_error.hpp"

namespace morvel {

bool operator==(const ServiceError& a, const ServiceError& b) {
    if (a.kind != b.kind)
        return false;
    // Only a payload that is shown counts. SignInRequired with status 401 equals SignInRequired
    // with status 0, whereas HttpStatus 500 and HttpStatus 503 differ.
    switch (a.kind) {
        case ServiceError::Kind::Message:
        case ServiceError::Kind::Invalid:
        case ServiceError::Kind::LocalStorage:
            return a.text == b.text;
        case ServiceError::Kind::HttpStatus:
            return a.status == b.status;
        default:
            return true;
    }
}

bool format_service_error(const ServiceError& error, const TextWriter& write) {
    using Kind = ServiceError::Kind;
    // There is no default label, so a compiler that checks enum switches can point out a kind
    // without a text.
    switch (error.kind) {
        case Kind::Message:
        case Kind::Invalid:
        case Kind::LocalStorage:
            return write(error.text.view());
        case Kind::SignInRequired:
            return write("Sign in to the configured collaboration service.");
        case Kind::AccessDenied:
            return write("Access to this collaboration resource was denied or removed.");
        case Kind::Unavailable:
            return write("This collaboration resource is unavailable.");
        case Kind::Conflict:
            return write("This item changed or already exists. Refresh and try again.");
        case Kind::StorageQuota:
            return write(
                "Storage quota reached on this server. Local capture continues safely — "
                "connect your own free self-hosted Morvel Organization Server or ask your "
                "administrator to raise limits.");
        case Kind::StoredLogLimit:
            return write(
                "Stored log limit reached on this server. Local capture continues safely — "
                "connect your own free self-hosted Morvel Organization Server for unlimited "
                "stored logs or ask your administrator to raise limits.");
        case Kind::LiveShareLimit:
            return write(
                "Live sharing limit reached on this server. Local capture continues safely "
                "— connect your own free self-hosted Morvel Organization Server for "
                "unlimited live shares or ask your administrator to raise limits.");
        case Kind::StillFinishing:
            return write("A collaboration request is still finishing.");
        case Kind::Cancelled:
            return write("The collaboration request was cancelled.");
        case Kind::TimedOut:
            return write("The collaboration service request timed out.");
        case Kind::Unreachable:
            return write(
                "Could not reach the collaboration service securely. Check its address and "
                "connection.");
        case Kind::HttpStatus:
            // Status 503 gives "The collaboration service returned HTTP 503." in three writes. The
            // first write that fails stops the rest, but the pieces already written stay with the
            // writer.
            return write("The collaboration service returned HTTP ") &&
                   write(std::to_string(error.status)) && write(".");
        case Kind::WorkerStopped:
            return write("The collaboration worker stopped unexpectedly. Refresh to try again.");
    }
    // Reached only for a kind value outside the enumeration: nothing is written, yet the result is
    // success.
    return true;
}

std::string format_service_error(const ServiceError& error) {
    // The writer's result is dropped, so a kind without a text gives an empty string.
    std::string text;
    (void)format_service_error(error, append_to(text));
    return text;
}

}  // namespace morvel
