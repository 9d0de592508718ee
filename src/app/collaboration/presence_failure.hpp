// Classifying a failed presence request.
#pragma once

#include <functional>

#include "app/collaboration/presence_error.hpp"
#include "app/collaboration/service_error.hpp"
#include "app/wire/recording.hpp"
#include "support/result.hpp"

namespace morvel {

// Reads the viewed recording again from the service, with its present permission.
using FetchRecordingState =
    std::function<Result<PresentableRecording, ServiceError>(const Recording& viewed)>;

// AccessDenied and Unavailable read the recording again: a failed re-read reports its own
// error; otherwise the presenter changed (PresenterChanged) while the present permission
// remains, and the permission is missing (PresentPermissionMissing) when it does not.
// Conflict is PresenterChanged without a re-read; every other error passes unchanged.
PresenceError classify_presence_failure(const Recording& viewed,
                                        const FetchRecordingState& fetch_recording_state,
                                        ServiceError failure);

}  // namespace morvel
