// The operations that one morvel-presence thread runs for the presence session of a remote
// view, each a fixed sequence of exchanges with its own checks on what comes back, and the
// single answer each one gives. Nothing here retries; the session decides what to do next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>

#include "app/collaboration/investigation/investigation_scope.hpp"
#include "app/collaboration/investigation/loaded_window.hpp"
#include "app/collaboration/presence/presence_protocol.hpp"
#include "app/collaboration/presence/presence_view_link.hpp"
#include "app/collaboration/presence/presenter_filter.hpp"
#include "app/collaboration/presence_error.hpp"
#include "app/wire/presence/presence_records.hpp"
#include "app/wire/resource_id.hpp"
#include "platform/os_seam.hpp"
#include "support/cancel_flag.hpp"

namespace morvel {

inline constexpr char kPresenceIdentityInvalidText[] =
    "The service returned an invalid collaboration identity.";
inline constexpr char kPresenceLeaseOtherAccountText[] =
    "The presence lease belongs to a different account.";
inline constexpr char kPresenceRenewalOwnershipText[] = "Presence renewal changed its ownership.";
inline constexpr char kPresenceFenceOtherLeaseText[] =
    "The presenter fence belongs to a different presence lease.";
inline constexpr char kPresenceSelectedRecordUnsupportedText[] =
    "The selected record identity is unsupported.";
inline constexpr char kPresenceUpdateMismatchText[] =
    "The service returned a mismatched presentation update.";
inline constexpr char kPresenceRecordSequenceUnsupportedText[] =
    "The presenter record sequence is unsupported.";

inline constexpr std::size_t kPresenceIssuerMaxChars = 2048;
inline constexpr std::size_t kPresenceSubjectMaxChars = 1024;
// The largest record sequence (0-based) whose anchor, one more, is still a decimal coordinate.
inline constexpr std::uint64_t kPresenceMaxSelectedSequence = 9223372036854775806ULL;

struct PresenceOperation {
    // Given: sent unchanged; absent: a fresh one is made.
    struct Join {
        std::optional<ResourceId> client_instance_id;
    };
    struct Refresh {
        Lease lease;
        std::optional<Presenter> presentation;  // the caller's own
        bool renew = false;
    };
    struct AcquirePresenter {
        Lease lease;
        std::optional<ResourceId> acquisition_id;
    };
    // Publishes the selected record (its row id is its 0-based record sequence) and filters.
    struct UpdatePresentation {
        Lease lease;
        Presenter presentation;
        PresenterFilterKey filters;
        SharedLogRecord selected_record;
    };
    struct ReleasePresenter {
        Presenter presentation;
    };
    struct ReleaseLease {
        Lease lease;
    };
    // Finds a record (1-based sequence) among the filtered rows of the view's snapshot.
    struct Locate {
        std::optional<std::uint64_t> record_sequence;
        PresenterFilterKey filter;
        SharedFilterResult snapshot;
    };

    std::variant<Join, Refresh, AcquirePresenter, UpdatePresentation, ReleasePresenter,
                 ReleaseLease, Locate>
        value;
};

struct LocateOutcome {
    struct FiltersDiffer {};
    struct NoLocation {};
    struct NotLoaded {};
    struct FilteredOut {};
    struct Found {
        std::uint64_t record_sequence = 0;
        std::size_t position = 0;  // among the filtered rows, from 0
        SharedFilterResult snapshot;  // kept alive for the session
    };

    std::variant<FiltersDiffer, NoLocation, NotLoaded, FilteredOut, Found> value;
};

struct PresenceReply {
    // The identifier that was used, also when the join failed.
    struct Joined {
        ResourceId client_instance_id;
        Result<PresenceSnapshot, PresenceError> result;
    };
    struct Refreshed {
        PresenceSnapshot snapshot;
    };
    // The identifier that was used, also when the acquisition failed.
    struct PresenterAcquired {
        ResourceId acquisition_id;
        Result<Presenter, PresenceError> result;
    };
    struct PresentationUpdated {
        Presenter presenter;
    };
    struct PresenterReleased {};
    struct LeaseReleased {};
    struct Located {
        LocateOutcome outcome;
    };

    std::variant<Joined, Refreshed, PresenterAcquired, PresentationUpdated, PresenterReleased,
                 LeaseReleased, Located>
        value;
};

// The one answer of an operation: the error that ended it, or its reply. A default answer is
// WorkerStopped, what a worker that ended without answering counts as.
using PresenceAnswer = std::variant<PresenceError, PresenceReply>;

// Runs one operation to its answer. Every operation but Locate first builds its service call
// from the link (its failure is the answer); Locate makes no request and answers Cancelled
// when the flag is already raised. Expiries are checked against `os.clock`, fresh
// identifiers come from `os.random`.
PresenceAnswer run_presence_operation(const PresenceViewLink& link, PresenceOperation operation,
                                      const SharedCancelFlag& cancel,
                                      const platform::OsSeam& os = {});

// A failed presentation update: AccessDenied and Unavailable re-read the link's recording
// (its failure is the answer), then PresenterChanged or PresentPermissionMissing by its
// present permission; Conflict is PresenterChanged; the rest pass unchanged.
PresenceError map_presentation_update_error(const ServiceCall& call,
                                            const PresenceViewLink& link, ServiceError failure);

}  // namespace morvel
