/*
 * Turns a reviewed share request into a started publication through a chain of checks that ends at
 * the first failure. The checks common to both kinds of share come first, and one target is built
 * from the capture description, the matched project and the boundary. The path then splits: a
 * saved share is admitted with the account and data folder, a live one starts a reader for the
 * active live share. Starting is the last step of either path, so an earlier refusal has nothing
 * to undo.
 */
#include "app/collaboration/publishing/sharing_start.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace morvel {

namespace {

Result<StartedShare, std::string> refuse(const char* text) {
    return err(std::string(text));
}

}  // namespace

Result<StartedShare, std::string> start_share(bool present, const PublishRequestState& publish,
                                              const SharedJournalStatus& monitor_journal,
                                              const SharingStartContext& context,
                                              const ShareRequest& request, SharingBoundary boundary,
                                              bool live, const platform::OsSeam& os) {
    if (present || publish.worker || context.upload_busy || !publish.session)
        return refuse(kUploaderBusyText);
    if (!context.description)
        return refuse("The source capture is no longer available.");
    const CaptureSourceDescription& d = *context.description;
    // Matching the monitor alone is not enough: a request reviewed at epoch 4 is refused once the
    // description reports epoch 5.
    if (!d.healthy_local_capture || d.monitor != request.monitor || d.epoch != request.epoch ||
        d.recording != request.recording || d.stream != request.stream) {
        return refuse("The capture changed; review sharing again.");
    }
    // One entry must meet all three conditions, so a project with the right id but another
    // organization counts as not found.
    const auto project =
        std::find_if(context.projects.begin(), context.projects.end(), [&](const auto& p) {
            return p.id == request.project && p.organization == request.organization &&
                   p.can_publish;
        });
    if (project == context.projects.end())
        return refuse("Publishing permission is not available for that project.");
    // Guards the increment below, which would wrap to 0 at the largest 64-bit value.
    if (boundary.blocks == std::numeric_limits<std::uint64_t>::max())
        return refuse("Source sequence exhausted.");

    PublishTarget target;
    target.project = project->id;
    target.organization = project->organization;
    target.project_name = project->name;
    target.can_publish = project->can_publish;
    target.recording = d.recording;
    target.stream = d.stream;
    target.title = request.title;
    target.restricted = request.restricted;
    target.epoch = d.epoch;
    // With 10 blocks and 4096 bytes at the boundary, the share starts at sequence 11 and offset
    // 4096.
    target.first_sequence = boundary.blocks + 1;
    target.first_offset = boundary.bytes;

    if (!monitor_journal)
        return refuse("The capture source changed.");
    const SharedJournalStatus journal = monitor_journal;

    if (!live) {
        if (!context.account)
            return err(context.account.error());
        if (!context.local_data)
            return refuse("The operating system capture directory is unavailable.");
        auto admitted = admit_saved_publication(request.monitor, target, journal, boundary,
                                                *context.local_data, context.account.value(), os);
        if (!admitted)
            return err(admitted.error());
        return StartedShare{std::move(admitted.value()), std::nullopt};
    }
    if (!context.live_share)
        return refuse("The live sharing request was cancelled.");
    const ActiveLiveShare& share = *context.live_share;
    if (share.monitor != request.monitor || share.epoch != request.epoch ||
        share.recording_text != request.recording || share.stream_text != request.stream ||
        share.stopping) {
        return refuse("The live monitor disconnected before sharing started.");
    }
    // The checks above needed the journal's recording identity; from here the target carries the
    // service's id, which is also returned.
    target.recording = share.recording_id;
    auto started = start_publication_reader(request.monitor, target, journal, boundary, true, os);
    if (!started)
        return err(started.error());
    return StartedShare{std::move(started.value()), share.recording_id};
}

}  // namespace morvel
