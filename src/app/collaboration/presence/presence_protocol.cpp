/*
 * Supplies the reads, checks and error mappings that the presence operations are built from.
 * fetch_recording_state is the common entry: it yields access only while the recording still
 * matches the one the view was opened on and may be viewed. The check functions hold leases,
 * anchors and presenters against that access and the clock, and load_presence_participants
 * combines them into a snapshot. Releases and presenter failures go back through the same
 * recording read, so a changed source is reported as such.
 */
#include "app/collaboration/presence/presence_protocol.hpp"

#include <chrono>
#include <utility>

#include "app/collaboration/presence/presenter_filter.hpp"
#include "app/collaboration/presence_failure.hpp"
#include "app/collaboration/recording_metadata.hpp"

namespace morvel {

namespace {

using PresenceKind = PresenceError::Kind;

// T appears only in the return type, so each caller has to name it.
template <class T>
Result<T, PresenceError> service_failure(ServiceError error) {
    return err(PresenceError::service(std::move(error)));
}

}  // namespace

// Segments stay separate and in order: the route {"presenter", f, "renew"} gives v1, recordings,
// the recording id, presenter, f, renew.
ServicePath build_presence_path(std::string_view recording_id,
                                std::initializer_list<std::string_view> route) {
    ServicePath path{"v1", "recordings", std::string(recording_id)};
    for (std::string_view segment : route) {
        path.emplace_back(segment);
    }
    return path;
}

std::optional<std::uint64_t> presence_unix_now(const platform::Clock& clock) {
    return presence_unix_now(clock.wall_now());
}

std::optional<std::uint64_t> presence_unix_now(platform::WallTime wall) {
    const auto since_epoch = wall.time_since_epoch();
    // A time before the epoch has no unsigned value; the cast below would turn it into a huge one,
    // so it is reported as absent.
    if (since_epoch.count() < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

// The order of the checks decides the error: malformed metadata first, then a changed source, then
// a missing view permission.
Result<RecordingAccess, PresenceError> fetch_recording_state(const ServiceCall& call,
                                                             const Recording& source) {
    auto access =
        send_get_request(call, build_presence_path(source.id), {}, decode_presentable_recording);
    if (!access) {
        return service_failure<RecordingAccess>(std::move(access).error());
    }
    if (auto usable = validate_recording_metadata(access.value().recording); !usable) {
        return service_failure<RecordingAccess>(std::move(usable).error());
    }
    if (!recording_metadata_equals(access.value().recording, source)) {
        return err(PresenceError::message(kPresenceSourceChangedText));
    }
    // A successful reply that withholds viewing is reported like a refusal by the service, so
    // callers have one AccessDenied to handle.
    if (!access.value().recording.can_view) {
        return service_failure<RecordingAccess>(ServiceError::of(ServiceError::Kind::AccessDenied));
    }
    return std::move(access).value();
}

Result<void, PresenceError> check_collaboration_expiry(std::uint64_t expires_unix_seconds,
                                                       const platform::Clock& clock) {
    const auto now = presence_unix_now(clock);
    if (!now) {
        return err(PresenceError::message(kPresenceClockBeforeEpochText));
    }
    // Expiry is exclusive: at second 1000 a lease that expires at 1000 has ended and one that
    // expires at 1001 is live.
    if (expires_unix_seconds <= *now) {
        return err(PresenceError::of(PresenceKind::LeaseEnded));
    }
    // The subtraction cannot wrap, because the check above leaves only expiries later than now. An
    // expiry exactly at the window's edge still passes.
    if (expires_unix_seconds - *now > kPresenceExpiryWindowSeconds) {
        return err(PresenceError::message(kPresenceLeaseDurationText));
    }
    return {};
}

Result<void, PresenceError> check_presence_anchor(const Anchor& anchor,
                                                  const Recording& recording) {
    // Offsets 100 to 150 give an extent of 50, so sequences 1 to 50 are accepted. Reversed offsets
    // give 0, which refuses every sequence, where a plain subtraction would wrap and accept nearly
    // all of them.
    const std::uint64_t extent = recording.next_offset >= recording.first_offset
                                     ? recording.next_offset - recording.first_offset
                                     : 0;
    if (anchor.recording_id != recording.id || anchor.stream_id != recording.stream_id ||
        anchor.epoch != recording.epoch || anchor.parser_version != kPresenceParserVersion ||
        anchor.record_sequence == 0 || anchor.record_sequence > extent) {
        return err(PresenceError::message(kPresenceAnchorMismatchText));
    }
    return {};
}

Result<void, PresenceError> check_presence_reply(const Presenter& presenter,
                                                 const RecordingAccess& access,
                                                 const platform::Clock& clock) {
    if (auto live = check_collaboration_expiry(presenter.expires_unix_seconds, clock); !live) {
        return live;
    }
    if (auto filters = check_presenter_filter(presenter.filters); !filters) {
        return filters;
    }
    // A presenter without an anchor is valid; only the expiry and the filters are then checked.
    if (!presenter.anchor) {
        return {};
    }
    return check_presence_anchor(*presenter.anchor, access.recording);
}

// Lists the leases, finds the caller's own among them, drops others that have ended and then reads
// the presenter. `own` serves only to recognise the caller: the lease in the snapshot is the
// listed one, with the expiry the service reports now.
Result<PresenceSnapshot, PresenceError> load_presence_participants(const ServiceCall& call,
                                                                   std::string_view recording_id,
                                                                   const RecordingAccess& access,
                                                                   bool can_present, Lease own,
                                                                   const platform::Clock& clock) {
    auto listed = send_get_request(call, build_presence_path(recording_id, {"presence"}), {},
                                   decode_participants);
    if (!listed) {
        return service_failure<PresenceSnapshot>(std::move(listed).error());
    }
    std::vector<Lease>& leases = listed.value().participants;
    // Tested first because the duplicate search below compares every pair.
    if (leases.size() > kPresenceParticipantBound) {
        return err(PresenceError::message(kPresenceParticipantBoundText));
    }
    for (std::size_t i = 0; i < leases.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (leases[j].lease_id == leases[i].lease_id) {
                return err(PresenceError::message(kPresenceDuplicateLeasesText));
            }
        }
    }
    // Points into `leases`, which is neither resized nor reordered from here on, so the pointer
    // stays valid and can identify the element in the loop below.
    const Lease* found = nullptr;
    for (const Lease& lease : leases) {
        if (lease.lease_id == own.lease_id && lease.principal_id == own.principal_id) {
            found = &lease;
            break;
        }
    }
    if (found == nullptr) {
        return err(PresenceError::of(PresenceKind::LeaseEnded));
    }
    // Only the caller's own lease decides whether the caller is still here; another viewer's
    // lease that ended a moment ago (whole seconds, a little clock skew) is simply gone.
    if (auto live = check_collaboration_expiry(found->expires_unix_seconds, clock); !live) {
        return err(std::move(live).error());
    }
    // Copies the caller's lease before the loop moves the elements out of the list.
    PresenceSnapshot snapshot{*found, {}, std::nullopt, can_present};
    const auto now = presence_unix_now(clock);
    for (Lease& lease : leases) {
        // The caller's lease is kept without a second look at the clock, so it cannot drop out if
        // it expires between the two readings. With now at 1000, another lease expiring at 1000 is
        // left out and one expiring at 1001 stays.
        if (&lease == found || (now && lease.expires_unix_seconds > *now)) {
            snapshot.participants.push_back(std::move(lease));
        }
    }

    auto state = send_get_request(call, build_presence_path(recording_id, {"presenter"}), {},
                                  decode_presence_state);
    if (!state) {
        return service_failure<PresenceSnapshot>(std::move(state).error());
    }
    // No presenter is a normal state. One that fails its check ends the whole load with that
    // error, unlike another viewer's ended lease, which is just left out.
    if (state.value().presenter) {
        if (auto checked = check_presence_reply(*state.value().presenter, access, clock);
            !checked) {
            return err(std::move(checked).error());
        }
    }
    snapshot.presenter = std::move(state.value().presenter);
    return snapshot;
}

PresenceError map_presenter_failure(const ServiceCall& call, const Recording& source,
                                    ServiceError failure) {
    // The re-read may fail with a presence error of its own (the source changed); the
    // classification only carries service errors, so that one is kept aside and wins.
    std::optional<PresenceError> reread_failure;
    // Captures locals by reference, so it may be called only while the classification below runs.
    const FetchRecordingState reread =
        [&](const Recording& viewed) -> Result<PresentableRecording, ServiceError> {
        auto access = fetch_recording_state(call, viewed);
        if (access) {
            return std::move(access).value();
        }
        if (const auto* service = std::get_if<ServiceError>(&access.error().value)) {
            return err(*service);
        }
        reread_failure = std::move(access).error();
        // Merely fills the return type: the error kept aside replaces whatever the classification
        // makes of this one.
        return err(ServiceError::of(ServiceError::Kind::WorkerStopped));
    };
    PresenceError mapped = classify_presence_failure(source, reread, std::move(failure));
    return reread_failure ? std::move(*reread_failure) : mapped;
}

Result<void, PresenceError> release_collaboration_lease(const ServiceCall& call,
                                                        const Recording& source,
                                                        PresenceRelease what,
                                                        std::string_view identifier) {
    auto access = fetch_recording_state(call, source);
    if (!access) {
        return err(std::move(access).error());
    }
    const bool presenter = what == PresenceRelease::Presenter;
    // Only giving up a presentation needs the present permission; a lease can be released without
    // it.
    if (presenter && !access.value().can_present) {
        return err(PresenceError::of(PresenceKind::PresentPermissionMissing));
    }
    // Shared by the send and the reading of the reply, so a failure at either stage is mapped
    // alike. For a lease, Unavailable means it is already gone.
    const auto failed = [&](ServiceError error) -> PresenceError {
        if (presenter) {
            return map_presenter_failure(call, source, std::move(error));
        }
        if (error.kind == ServiceError::Kind::Unavailable) {
            return PresenceError::of(PresenceKind::LeaseEnded);
        }
        return PresenceError::service(std::move(error));
    };
    auto reply = send_bodyless_request(
        call, ServiceMethod::Delete,
        build_presence_path(source.id, {presenter ? "presenter" : "presence", identifier}));
    if (!reply) {
        return err(failed(std::move(reply).error()));
    }
    auto released = read_service_reply(call, *reply.value(), true, decode_released);
    if (!released) {
        return err(failed(std::move(released).error()));
    }
    // A well-formed reply is not enough: the release counts only when the service confirms it.
    if (!released.value().released) {
        return err(PresenceError::message(kPresenceReleaseUnacknowledgedText));
    }
    return {};
}

}  // namespace morvel
