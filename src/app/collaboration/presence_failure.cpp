/*
 * Turns the service error of a failed presence request into the presence error to report, calling
 * the given re-read function only where the error alone cannot tell a changed presenter from a
 * lost permission.
 */
#include "app/collaboration/presence_failure.hpp"

namespace morvel {

PresenceError classify_presence_failure(const Recording& viewed,
                                        const FetchRecordingState& fetch_recording_state,
                                        ServiceError failure) {
    using Kind = ServiceError::Kind;
    switch (failure.kind) {
        case Kind::AccessDenied:
        case Kind::Unavailable: {
            // Called once at most. The original failure is dropped whatever the re-read answers,
            // because its result decides the error.
            auto reread = fetch_recording_state(viewed);
            if (!reread)
                return PresenceError::service(std::move(reread).error());
            return PresenceError::of(reread->can_present
                                         ? PresenceError::Kind::PresenterChanged
                                         : PresenceError::Kind::PresentPermissionMissing);
        }
        case Kind::Conflict:
            return PresenceError::of(PresenceError::Kind::PresenterChanged);
        default:
            return PresenceError::service(std::move(failure));
    }
}

}  // namespace morvel
