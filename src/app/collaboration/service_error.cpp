#include "app/collaboration/service_error.hpp"

namespace morvel {

bool operator==(const ServiceError& a, const ServiceError& b) {
    if (a.kind != b.kind)
        return false;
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

std::string format_service_error(const ServiceError& error) {
    using Kind = ServiceError::Kind;
    switch (error.kind) {
        case Kind::Message:
        case Kind::Invalid:
        case Kind::LocalStorage:
            return error.text;
        case Kind::SignInRequired:
            return "Sign in to the configured collaboration service.";
        case Kind::AccessDenied:
            return "Access to this collaboration resource was denied or removed.";
        case Kind::Unavailable:
            return "This collaboration resource is unavailable.";
        case Kind::Conflict:
            return "This item changed or already exists. Refresh and try again.";
        case Kind::StorageQuota:
            return "Storage quota reached on this server. Local capture continues safely — "
                   "connect your own free self-hosted Morvel Organization Server or ask your "
                   "administrator to raise limits.";
        case Kind::StoredLogLimit:
            return "Stored log limit reached on this server. Local capture continues safely — "
                   "connect your own free self-hosted Morvel Organization Server for unlimited "
                   "stored logs or ask your administrator to raise limits.";
        case Kind::LiveShareLimit:
            return "Live sharing limit reached on this server. Local capture continues safely — "
                   "connect your own free self-hosted Morvel Organization Server for unlimited "
                   "live shares or ask your administrator to raise limits.";
        case Kind::StillFinishing:
            return "A collaboration request is still finishing.";
        case Kind::Cancelled:
            return "The collaboration request was cancelled.";
        case Kind::TimedOut:
            return "The collaboration service request timed out.";
        case Kind::Unreachable:
            return "Could not reach the collaboration service securely. Check its address and "
                   "connection.";
        case Kind::HttpStatus:
            return "The collaboration service returned HTTP " + std::to_string(error.status) + ".";
        case Kind::WorkerStopped:
            return "The collaboration worker stopped unexpectedly. Refresh to try again.";
    }
    return {};
}

}  // namespace morvel
