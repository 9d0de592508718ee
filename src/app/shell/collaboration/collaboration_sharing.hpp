// What sharing a local capture needs of the account: a signed-in identity that the service
// has confirmed, under a configured service.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "app/collaboration/live/live_share_draft.hpp"
#include "app/collaboration/service_error.hpp"
#include "app/local_publication/account_binding.hpp"
#include "app/wire/project.hpp"
#include "app/wire/resource_id.hpp"
#include "domain/journal/journal_status.hpp"
#include "domain/journal/raw_journal_format.hpp"
#include "support/result.hpp"

namespace morvel {

struct AppState;

// The refusal text, or the account that an upload is made under.
std::variant<std::string, AccountBinding> sharing_precondition_error(const AppState& app);

// A monitor's capture as a source that can be offered for sharing.
struct MonitorCaptureSource {
    ResourceId recording_id;
    ResourceId stream_id;
    std::uint64_t epoch = 0;
    std::uint64_t monitor_id = 0;
    std::string title;
    Position committed;
    // A saved local capture without a storage failure, not already being published (by a
    // publication of this capture's journal), while the workspace stays open.
    bool healthy = false;
    // The monitor's connection whose capture this is: a new capture of the same monitor has
    // another counter.
    std::uint64_t capture_counter = 0;
    // Healthy, and the capture runs into a journal that is not finished: it can be shared
    // live.
    bool ready = false;
};

// None when the monitor is missing, has no journal with an identity, or (live_only) is not
// capturing or its journal is finished.
std::optional<MonitorCaptureSource> describe_monitor_capture_source(const AppState& app,
                                                                    std::uint64_t monitor_id,
                                                                    bool live_only);

// A capture source as live sharing compares it.
LiveCaptureSource live_capture_source(const MonitorCaptureSource& source);

// The monitor's capture source as live sharing compares it; none as above.
std::optional<LiveCaptureSource> describe_live_capture_source(const AppState& app,
                                                              std::uint64_t monitor_id);

// The longest recording title a review proposes, in characters.
inline constexpr std::size_t kProposedTitleChars = 120;

inline constexpr ServiceError kSharingOperationBusy =
    ServiceError::message("Finish the current sharing operation before reviewing another capture.");
inline constexpr ServiceError kNoHealthyCapture =
    ServiceError::message("A healthy saved local capture is required before sharing.");

// The review of the active monitor's capture before it is shared into a project; the
// publication screens show it while it is held and complete or drop it.
struct CaptureReview {
    std::string proposed_title;  // the monitor's title, cut to kProposedTitleChars
    MonitorCaptureSource source;
    std::string project_id;
    // The reviewed monitor's journal status, through which the share started from the review
    // follows the capture; released with the review.
    SharedJournalStatus journal;
    // A read of the saved uploads began while the review was open: the list read then tells
    // whether the catalog takes the share's destination.
    bool saved_uploads_asked = false;
};

// Opens the review of the active monitor's capture for `project`, replacing a review held
// before. Refused with AccessDenied when the loaded projects hold no publishable project of
// that id and name, kSharingOperationBusy without a publish token, while a publication
// runs or while a share start waits for its journal, kNoHealthyCapture when the capture cannot be
// shared. A refusal changes nothing.
Result<void, ServiceError> review_capture_for_sharing(AppState& app, const Project& project);

}  // namespace morvel
