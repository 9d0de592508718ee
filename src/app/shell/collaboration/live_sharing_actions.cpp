/*
 * Carries out the live sharing actions: loading teammates, starting a share, answering an
 * invitation and stopping. Facts are first collected from AppState into plain structs and then
 * judged by functions that see nothing else. Actions return no result; a refusal or a failed start
 * is left as the error in the live sharing state. A started share also leaves a pending share
 * start in AppState, which holds the publication back until its journal is ready.
 */
#include "app/shell/collaboration/live_sharing_actions.hpp"

#include <algorithm>

#include "app/collaboration/live/live_sharing_state.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/collaboration/collaboration_publication.hpp"
#include "app/shell/collaboration/collaboration_sharing.hpp"
#include "app/shell/collaboration/live_sharing_stop.hpp"
#include "app/shell/collaboration/publication_steps.hpp"

namespace morvel {

namespace {

using Kind = ServiceError::Kind;

constexpr ServiceError kUploaderHeldError = ServiceError::message(kUploaderBusyText);

// The answer points into the loaded project list and is valid only until that list changes, so it
// is looked up for each action and not kept.
const Project* publishable_project(const AppState& app, std::string_view id) {
    const auto& projects = app.collaboration_reads.loaded_projects;
    const auto found = std::find_if(projects.begin(), projects.end(),
                                    [&](const Project& p) { return p.id == id && p.can_publish; });
    return found == projects.end() ? nullptr : &*found;
}

// Covers the phases up to the saved source checkpoint; an upload in any other phase does not hold
// back a live share through this check.
bool upload_source_in_review(const AppState& app) {
    if (!app.upload)
        return false;
    switch (app.upload->phase) {
        case UploadPhase::CheckingSource:
        case UploadPhase::AwaitingReview:
        case UploadPhase::PreparingRecovery:
        case UploadPhase::SavingSourceCheckpoint:
            return true;
        default:
            return false;
    }
}

// Judged by what the read client holds for its requests, not by the identity status. After a
// change of service address the credential is gone, so this is false until a new one is set.
bool signed_in(const AppState& app) {
    return app.collaboration_reads.service_address && app.collaboration_reads.sign_in_credential &&
           app.collaboration_reads.principal;
}

// The share itself, then the new live boundary of the capture that its publication starts
// from; a refused boundary stops the share again.
void start_share(AppState& app, const live_sharing_action::StartLiveShare& start) {
    // Neither lookup has to succeed here: a null project or monitor becomes a false fact, and the
    // refusal below returns before the pointers or the source are dereferenced.
    const Project* project = publishable_project(app, start.project_id);
    const MonitorSession* monitor = find_monitor(app.monitor_set, start.source.monitor_id);
    // One description serves the check and the share, so that what is sent is what matched.
    const auto source = describe_monitor_capture_source(app, start.source.monitor_id, false);
    LiveShareStartFacts facts;
    facts.signed_in = signed_in(app);
    facts.sharing_busy = live_share_start_busy(app);
    // A publication that has ended but is still held does not count as busy; it is reported apart,
    // so that the user gets the uploader's own text and not the general StillFinishing error.
    facts.uploader_held = publication_ended(app);
    facts.project_publishable = project != nullptr;
    // Compares the capture of this moment with the one the action was made for, so a capture
    // replaced while the share window was open is not shared in its place.
    facts.source_current =
        source && live_capture_matches(live_capture_source(*source), start.source);
    facts.monitor_journal = monitor != nullptr && monitor->journal_status != nullptr;
    if (const auto refusal = live_share_start_refusal(facts)) {
        set_live_sharing_error(app.live_sharing, *refusal);
        return;
    }
    const CollaborationReadState& reads = app.collaboration_reads;
    auto started = start_live_share(
        reads, live_sharing_account(reads), app.live_sharing,
        {source->recording_id, source->stream_id, source->monitor_id, source->epoch},
        {project->id, project->organization_id, project->name, 0}, start.recipients);
    if (!started) {
        set_live_sharing_error(app.live_sharing, started.error());
        return;
    }
    auto marker = next_sharing_request_id(*monitor->journal_status);
    if (!marker) {
        // The share has already been started at this point, so returning alone would leave it
        // running without a publication. No pending share start is recorded on this path, and so
        // none follows for the stopped share.
        request_live_sharing_stop(app.live_sharing);
        set_live_sharing_error(app.live_sharing, kLiveBoundaryFailedError);
        return;
    }
    // Nothing is published yet; the record keeps the request, the journal and the marker until the
    // journal is ready. While it is held, live_share_start_busy is true and a capture review is
    // refused as well.
    app.pending_share_start = PendingShareStart{
        ShareRequest{source->recording_id, source->stream_id, source->monitor_id, source->epoch,
                     project->id, project->organization_id, source->title, true, true},
        monitor->journal_status, marker.value(), true};
}

void answer_invitation(AppState& app, std::string_view invitation_id, bool accept) {
    LiveSharingState& live = app.live_sharing;
    // Only an acceptance opens a stream, so a decline skips both checks and can be sent with no
    // room for another monitor or while an accepted stream is still held.
    if (accept) {
        if (!stream_room(stream_room_facts(app))) {
            set_live_sharing_error(live, kNoRoomForStreamError);
            return;
        }
        if (live.accepted_stream) {
            set_live_sharing_error(live, ServiceError::of(Kind::StillFinishing));
            return;
        }
    }
    const CollaborationReadState& reads = app.collaboration_reads;
    auto answered = start_live_invitation_response(live, reads, live_sharing_account(reads),
                                                   invitation_id, accept, app.collaboration_os);
    if (!answered)
        set_live_sharing_error(live, answered.error());
}

}  // namespace

std::optional<LiveShareDraft> open_live_share_draft(AppState& app, std::uint64_t monitor_id) {
    const MonitorSession* monitor = find_monitor(app.monitor_set, monitor_id);
    if (monitor == nullptr)
        return std::nullopt;
    // A new share begins here: how an earlier one ended is not this one's status.
    if (!app.live_sharing.share)
        app.live_sharing.status_text.reset();
    LiveShareDraft draft;
    draft.monitor_title = monitor->title;
    // Without a ready capture the window opens all the same and says how to share.
    auto source = describe_live_capture_source(app, monitor_id);
    // The description also covers captures that have stopped, so `ready` decides whether the draft
    // gets a source.
    if (source && source->ready && source->monitor_id == monitor_id)
        draft.capture_source = std::move(source);
    return draft;
}

// The stop and send workers count on their own, so a new share waits for them even when no share
// is held any more. An ended publication is left out because live_share_start_refusal has a
// separate answer for it.
bool live_share_start_busy(const AppState& app) {
    return app.publish_request.worker || (app.publication && !publication_ended(app)) ||
           app.pending_share_start || app.capture_review || upload_source_in_review(app) ||
           app.live_sharing.share || app.live_sharing.stop_worker || app.live_sharing.send_worker;
}

// The order of the checks is their priority, since the first failing fact gives the error. Someone
// who is not signed in while sharing is busy gets SignInRequired, and StillFinishing only after
// signing in.
std::optional<ServiceError> live_share_start_refusal(const LiveShareStartFacts& facts) {
    if (!facts.signed_in)
        return ServiceError::of(Kind::SignInRequired);
    if (facts.sharing_busy)
        return ServiceError::of(Kind::StillFinishing);
    if (facts.uploader_held)
        return kUploaderHeldError;
    if (!facts.project_publishable)
        return ServiceError::of(Kind::AccessDenied);
    if (!facts.source_current)
        return kReconnectMonitorError;
    if (!facts.monitor_journal)
        return kRawCaptureUnavailableError;
    return std::nullopt;
}

void end_uploader_held_live_share_refusal(AppState& app) {
    LiveSharingState& live = app.live_sharing;
    // Takes back only the uploader's refusal, recognised by its text, and only once the uploader
    // is available; another error stays. The comparison relies on kUploaderHeldError being made
    // from this same constant.
    if (live.error_text == kUploaderBusyText && !uploader_unavailable(app))
        live.error_text.reset();
}

// The accepted stream needs a monitor of its own beside at least one existing one. With a capacity
// of 8, 1 to 7 monitors leave room, while 0 or 8 do not; a used-up supply of monitor ids refuses
// as well.
bool stream_room(const StreamRoomFacts& facts) {
    return !facts.closing && !facts.remote_view_open && facts.monitors >= 1 &&
           facts.monitors < facts.capacity && facts.monitor_id_left;
}

StreamRoomFacts stream_room_facts(const AppState& app) {
    StreamRoomFacts facts;
    // An update that waits to be installed on exit counts as closing, so no stream is opened
    // shortly before the program ends.
    facts.closing = app.monitor_set.window_closing || app.software_update.install_on_exit;
    // Either trace of a remote view is enough, because the read state and the tab record are
    // separate and one can be present without the other.
    facts.remote_view_open =
        app.collaboration_reads.open_remote_view.has_value() || app.remote_view_tab.has_value();
    facts.monitors = app.monitor_set.monitors.size();
    facts.capacity = app.monitor_set.capacity;
    facts.monitor_id_left = app.monitor_set.next_session_id.has_value();
    return facts;
}

void carry_out_live_sharing_action(AppState& app, const LiveSharingAction& action) {
    LiveSharingState& live = app.live_sharing;
    const CollaborationReadState& reads = app.collaboration_reads;
    std::visit(
        [&](const auto& a) {
            using A = std::decay_t<decltype(a)>;
            // The branches are chosen at compile time, which lets each one use fields, such as
            // project_id, that other action types need not have.
            if constexpr (std::is_same_v<A, live_sharing_action::LoadTeammates> ||
                          std::is_same_v<A, live_sharing_action::LoadMoreTeammates>) {
                constexpr bool next = std::is_same_v<A, live_sharing_action::LoadMoreTeammates>;
                auto started = start_stream_members_load(live, reads, live_sharing_account(reads),
                                                         a.project_id, next, app.collaboration_os);
                if (!started)
                    set_live_sharing_error(live, started.error());
            } else if constexpr (std::is_same_v<A, live_sharing_action::StartLiveShare>) {
                start_share(app, a);
            } else if constexpr (std::is_same_v<A, live_sharing_action::AcceptLiveInvitation>) {
                answer_invitation(app, a.invitation_id, true);
            } else if constexpr (std::is_same_v<A, live_sharing_action::DeclineLiveInvitation>) {
                answer_invitation(app, a.invitation_id, false);
            } else {
                // Takes every action type not named above. A type added to the variant needs its
                // own branch, or it would stop live sharing.
                stop_live_sharing(app);
            }
        },
        action);
}

}  // namespace morvel
