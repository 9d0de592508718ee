// The start of a share from a monitor: the checks of a reviewed ShareRequest, in order, and
// the publication (or live share) they start. What the start reads of the collaboration side
// (the monitor's capture description, the loaded projects, the signed-in account binding, the
// active live share) is gathered by the caller into a SharingStartContext.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/collaboration/publishing/publication_controller.hpp"
#include "support/result.hpp"

namespace morvel {

// A share refused because the uploader is not free: a publication, its request or a reviewed
// upload holds it, or no publish session is there.
inline constexpr char kUploaderBusyText[] =
    "Finish the previous publication and sign in before sharing.";

// What describing a monitor's capture source reports.
struct CaptureSourceDescription {
    bool healthy_local_capture = false;
    std::uint64_t monitor = 0;
    std::uint64_t epoch = 0;
    std::string recording;  // 32 lower-case hex digits
    std::string stream;     // 32 lower-case hex digits
};

// A project as the collaboration reads loaded it.
struct SharingProject {
    std::string id;
    std::string organization;
    std::string name;
    bool can_publish = false;
};

// The live share that live sharing runs.
struct ActiveLiveShare {
    std::uint64_t monitor = 0;
    std::uint64_t epoch = 0;
    std::string recording_text;  // the journal's recording identity
    std::string stream_text;
    std::string recording_id;  // the live recording on the service
    bool stopping = false;
};

struct SharingStartContext {
    // The upload part holds a reviewed upload or is claiming a saved one.
    bool upload_busy = false;
    // The monitor's capture source, described afresh for this start; none when it is gone.
    std::optional<CaptureSourceDescription> description;
    std::vector<SharingProject> projects;
    // The signed-in account binding, or the sentence that refuses sharing.
    Result<AccountBinding, std::string> account = err(std::string("Sign in before sharing."));
    // The per-user local data folder that capture start writes journals under.
    std::optional<std::filesystem::path> local_data;
    std::optional<ActiveLiveShare> live_share;
};

// A started share: the publication state, and for a live share its recording id.
struct StartedShare {
    PublicationControllerState publication;
    std::optional<std::string> live_recording;
};

// Runs the start's checks in order; the first failure is its sentence and nothing is left
// running. `present` tells whether a publication already exists; `monitor_journal` is the
// journal status of the request's monitor (null without such a monitor or journal).
Result<StartedShare, std::string> start_share(bool present, const PublishRequestState& publish,
                                              const SharedJournalStatus& monitor_journal,
                                              const SharingStartContext& context,
                                              const ShareRequest& request, SharingBoundary boundary,
                                              bool live, const platform::OsSeam& os = {});

}  // namespace morvel
