// The frame's live-sharing step: binds the state to the collaboration connection, takes the
// finished morvel-live-sharing workers and applies their fresh results, drives the operator's
// share through its sends and its revocation, and keeps the invitation inbox polled. It never
// waits for a worker; every failure ends as a text in the state.
#pragma once

#include <chrono>

#include "app/collaboration/collaboration_read_state.hpp"
#include "app/collaboration/live/live_sharing_state.hpp"
#include "app/collaboration/service_error.hpp"
#include "platform/os_seam.hpp"

namespace morvel {

inline constexpr std::chrono::seconds kLiveShareResendInterval{30};
inline constexpr std::chrono::seconds kLiveShareSendRetry{3};
inline constexpr std::chrono::seconds kLiveInboxActivePoll{3};
inline constexpr std::chrono::seconds kLiveInboxIdlePoll{15};
inline constexpr std::chrono::seconds kLiveInboxErrorPoll{12};
inline constexpr std::chrono::seconds kLiveInboxUnsupportedPoll{300};

inline constexpr std::string_view kLiveMonitorSharedText = "Live monitor shared.";
inline constexpr std::string_view kLiveSharingStoppedText = "Live sharing stopped.";
inline constexpr std::string_view kInvitationDeclinedText = "Invitation declined.";
inline constexpr std::string_view kLiveInvitationsUnsupportedText =
    "This service does not support live invitations. Update the collaboration service to "
    "enable sharing.";

// A passing failure of a live share's send or of a live stream's read, tried again 3 s later:
// a time-out, an unreachable service, or HTTP 500 to 504 or 429.
bool is_transient_live_sharing_error(const ServiceError& error);

// After a failed poll: 300 s and the unsupported text for Unavailable, else 12 s and the
// error's text (SignInRequired also raises sign_in_expired).
void schedule_invitation_poll_after_error(LiveSharingState& state, const ServiceError& error,
                                          platform::MonotonicTime now);

// One frame of live sharing. `closing`: the application is closing (results are dropped and
// nothing new starts, but a fresh revocation result still ends the share). `source_ready`:
// the live share's recording is ready for invitations. The caller consumes sign_in_expired
// and stream_ended afterwards.
void pump_live_sharing(LiveSharingState& state, const CollaborationReadState& reads, bool closing,
                       bool source_ready, const platform::OsSeam& os = {});

}  // namespace morvel
