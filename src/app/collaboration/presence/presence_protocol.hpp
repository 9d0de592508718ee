// The client side of presence on a remote recording: the paths under v1/recordings/{id}, the
// re-read of the recording with its present permission, the expiry window of leases and
// presenters, the checks of a presenter against the recording, the participants snapshot and
// the two releases. Everything here runs on the morvel-presence worker; nothing retries.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "app/collaboration/presence_error.hpp"
#include "app/collaboration/service_transport.hpp"
#include "app/wire/presence/presence_records.hpp"
#include "app/wire/recording.hpp"
#include "platform/clock.hpp"
#include "support/result.hpp"

namespace morvel {

// The reply of GET v1/recordings/{id} as presence reads it: the recording and can_present.
using RecordingAccess = PresentableRecording;

inline constexpr std::uint64_t kPresenceExpiryWindowSeconds = 31;
inline constexpr std::size_t kPresenceParticipantBound = 64;
inline constexpr std::string_view kPresenceParserVersion = "morvel-line-v1";

inline constexpr char kPresenceClockBeforeEpochText[] =
    "The local clock cannot validate collaboration lease expiry.";
inline constexpr char kPresenceLeaseDurationText[] =
    "The service returned an unsupported collaboration lease duration.";
inline constexpr char kPresenceSourceChangedText[] = "The collaboration source changed.";
inline constexpr char kPresenceAnchorMismatchText[] =
    "The presenter anchor does not match this source and parser.";
inline constexpr char kPresenceParticipantBoundText[] = "The participant list exceeds its bound.";
inline constexpr char kPresenceDuplicateLeasesText[] =
    "The participant list contains duplicate leases.";
inline constexpr char kPresenceReleaseUnacknowledgedText[] =
    "The collaboration release was not acknowledged.";

// What a participants read gives an operation.
struct PresenceSnapshot {
    Lease lease;                    // the caller's own, as the service lists it
    std::vector<Lease> participants;  // in the service's order
    std::optional<Presenter> presenter;
    bool can_present = false;

    friend bool operator==(const PresenceSnapshot&, const PresenceSnapshot&) = default;
};

// v1, recordings, the id, then the route segments in order (none for the recording itself).
// Each becomes one path segment of the request, so an identifier adds no separator.
ServicePath build_presence_path(std::string_view recording_id,
                                std::initializer_list<std::string_view> route = {});

// Whole Unix seconds of the wall clock, or of a reading of it, truncated; none before 1970.
std::optional<std::uint64_t> presence_unix_now(const platform::Clock& clock);
std::optional<std::uint64_t> presence_unix_now(platform::WallTime wall);

// GET v1/recordings/{id} of the source (200 only), accepted when its metadata is usable, it
// names the same source (kind 21 kPresenceSourceChangedText otherwise) and it may be viewed
// (AccessDenied otherwise). What grows with the recording may differ from the source.
Result<RecordingAccess, PresenceError> fetch_recording_state(const ServiceCall& call,
                                                             const Recording& source);

// Reads the wall clock: before 1970 kind 21 kPresenceClockBeforeEpochText whatever the value;
// at or before now LeaseEnded; more than 31 seconds after now kind 21
// kPresenceLeaseDurationText.
Result<void, PresenceError> check_collaboration_expiry(std::uint64_t expires_unix_seconds,
                                                       const platform::Clock& clock);

// The anchor names the recording, its stream and epoch, the parser "morvel-line-v1" and a
// record from 1 to next_offset - first_offset (0 when the range runs backwards); otherwise
// kind 21 kPresenceAnchorMismatchText.
Result<void, PresenceError> check_presence_anchor(const Anchor& anchor, const Recording& recording);

// A presenter's expiry, then its filters, then its anchor when it has one.
Result<void, PresenceError> check_presence_reply(const Presenter& presenter,
                                                 const RecordingAccess& access,
                                                 const platform::Clock& clock);

// GET the participants (at most 64 leases, no lease id twice), find the caller's lease by
// lease and principal id (LeaseEnded when it is not listed) and check its expiry, then GET
// the presenter and check it when there is one. Other participants' expiries do not fail the
// snapshot: a lease that already ended is left out of it.
Result<PresenceSnapshot, PresenceError> load_presence_participants(
    const ServiceCall& call, std::string_view recording_id, const RecordingAccess& access,
    bool can_present, Lease own, const platform::Clock& clock);

// What a release names: the caller's lease or its presentation.
enum class PresenceRelease : std::uint8_t { Lease, Presenter };

// Re-reads the recording, refuses a presenter release without the present permission
// (nothing sent), then DELETE v1/recordings/{id}/presence/{lease} or .../presenter/{fence};
// `released` false is kind 21 kPresenceReleaseUnacknowledgedText. A lease release answered
// Unavailable is LeaseEnded; a presenter release's failure is mapped by
// map_presenter_failure.
Result<void, PresenceError> release_collaboration_lease(const ServiceCall& call,
                                                        const Recording& source,
                                                        PresenceRelease what,
                                                        std::string_view identifier);

// A failed presenter exchange: AccessDenied and Unavailable re-read the recording (its failure
// is the result), then PresenterChanged while it still grants present permission and
// PresentPermissionMissing when not; Conflict is PresenterChanged; the rest pass unchanged.
PresenceError map_presenter_failure(const ServiceCall& call, const Recording& source,
                                    ServiceError failure);

}  // namespace morvel
