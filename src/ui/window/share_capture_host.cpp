/*
 * Connects the share dialog to the application state, from opening through each frame to the
 * outcome. Opening remembers focus and fills the form from the held capture review; each frame
 * then rebuilds a snapshot of source, flags, boundaries and destination, which is handed to the
 * window as inputs. The window's outcome comes back to be cancelled or turned into a share, either
 * started at once or parked as a pending start. The review held in the application state ties
 * these steps together: preparing and opening dereference it without a check, and closing resets
 * it.
 */
#include "ui/window/share_capture_host.hpp"

#include <algorithm>
#include <utility>

#include "app/authentication/account_messages.hpp"
#include "app/collaboration/publishing/upload_resume.hpp"
#include "app/session/monitors/monitor_set.hpp"
#include "app/shell/collaboration/collaboration_publication.hpp"
#include "app/shell/collaboration/publication_steps.hpp"
#include "ui/widgets/secondary_window.hpp"

namespace morvel::ui {

// A 1280-point screen gives 1216, cut to 560; 400 gives 336; 280 gives 216, raised to 240, so on
// very narrow screens the 64-point margin is given up.
float share_capture_dialog_width(float screen_width) {
    return std::clamp(screen_width - 64.0f, 240.0f, 560.0f);
}

namespace {

// The upload bookkeeping's saved uploads as the review sees them.
SavedUploadsProbe saved_uploads_probe(const AppState& app, const CaptureReview& review,
                                      const std::optional<AccountBinding>& binding) {
    // Without an upload state the probe returns early, and the fields that describe it keep their
    // defaults.
    SavedUploadsProbe probe;
    probe.account_bound = binding.has_value();
    probe.storage_unavailable = app.upload_status.storage_unavailable;
    probe.asked = review.saved_uploads_asked;
    if (!app.upload)
        return probe;
    const UploadState& upload = *app.upload;
    probe.upload_state = true;
    probe.same_account = upload.account == binding;
    const bool outstanding = upload.catalog && upload.catalog->outstanding;
    // Idle takes four things together: the phase that offers a resume, no source worker, no
    // outstanding catalog request and no reviewed upload.
    probe.idle = upload.phase == UploadPhase::ResumeAvailable && !upload.source_worker &&
                 !outstanding && !upload.reviewed_upload;
    probe.catalog_open = upload.catalog.has_value();
    probe.failure_kept = upload.last_message.has_value();
    probe.list_refused = upload.list_refused;
    return probe;
}

// Whether the catalog takes the share's destination: the saved uploads are read once the
// review is open (a read that began meanwhile counts), "Start sharing" waits for them, and a
// destination that a saved upload holds refuses the share with what holds it.
ShareDestinationCheck check_share_destination(AppState& app, CaptureReview& review,
                                              const std::optional<AccountBinding>& binding,
                                              bool capture_running) {
    // A load already under way counts as the one request this review makes, so it isn't followed
    // by a second.
    if (app.upload && app.upload->phase == UploadPhase::LoadingPending)
        review.saved_uploads_asked = true;
    SavedUploadsKnown known = saved_uploads_known(saved_uploads_probe(app, review, binding));
    if (known == SavedUploadsKnown::Ask) {
        // Set before the reload and whatever its result, because this code runs every frame and a
        // failing reload would otherwise be marked as not yet asked. Dereferencing app.upload here
        // relies on Ask being answered only for a probe that has upload_state set.
        review.saved_uploads_asked = true;
        if (auto asked = reload_saved_uploads(*app.upload); !asked)
            app.upload->last_message = std::move(asked.error());  // Uploads says it
        // The reload and the flag have changed what the probe reads, so it is taken again for this
        // frame's answer.
        known = saved_uploads_known(saved_uploads_probe(app, review, binding));
    }
    const std::vector<Project>& projects = app.collaboration_reads.loaded_projects;
    const Project* chosen = chosen_share_project(projects, app.collaboration_view.share_project_id);
    if (known != SavedUploadsKnown::Known || !chosen || !binding) {
        // The catalog's refusal as Uploads shows it.
        std::string_view refusal;
        // The view points into the upload state's own message, which has to stay unchanged until
        // the check below returns.
        if (app.upload && app.upload->last_message)
            refusal = *app.upload->last_message;
        return share_destination_check(known, nullptr, {}, false, refusal);
    }
    // Reached only with a known list, a chosen project and a bound account. As with Ask, Known is
    // relied on to imply that app.upload exists.
    const std::vector<CatalogEntry>& saved = app.upload->saved_uploads;
    // Null when no saved upload occupies this service, organization and recording; the facts below
    // then report it as not the user's own.
    const CatalogEntry* held =
        saved_upload_at_destination(saved, binding->service,
                                    chosen->organization_id, review.source.recording_id);
    HeldDestinationFacts facts;
    facts.own = held && held->account == *binding;
    facts.capture_running = capture_running;
    const bool full = saved_uploads_full(saved);
    // Looks for a publishable project in a different organization, but only while the saved list
    // has room. With projects in A and B, A chosen and B publishable, this is true; if B can't be
    // published to, it is false.
    facts.other_organization =
        !full && std::any_of(projects.begin(), projects.end(), [&](const Project& p) {
            return p.can_publish && p.organization_id != chosen->organization_id;
        });
    return share_destination_check(known, held, facts, full);
}

}  // namespace

// Requires a held review. The returned frame points at the review and at the loaded project list,
// so it must not be used after the review is reset or the list goes away.
ShareCaptureFrame prepare_share_capture(AppState& app) {
    CaptureReview& review = *app.capture_review;
    CollaborationViewState& view = app.collaboration_view;
    const std::vector<Project>& projects = app.collaboration_reads.loaded_projects;
    const std::optional<AccountBinding> binding = current_account_binding(app);
    // Runs before the project is preselected, so that a form started afresh for another account
    // gets its preselection in the same frame.
    keep_share_form_for_account(view, binding, review.proposed_title);

    ShareCaptureFrame frame;
    frame.review = &review;
    frame.projects = &projects;
    frame.matching_source = matching_capture_source(
        describe_monitor_capture_source(app, review.source.monitor_id, false), review.source);
    // A share is offered only when its start would not refuse it for the uploader.
    const bool signed_in = app.identity.status.kind == SignInStatus::Kind::SignedIn &&
                           app.publish_request.session.has_value();
    const bool closing = app.monitor_set.window_closing || app.software_update.install_on_exit;
    frame.flags = share_capture_flags(
        signed_in, frame.matching_source.has_value(), app.publish_request.worker.has_value(),
        app.publication.has_value(), app.pending_share_start.has_value(),
        upload_holds_uploader(app), closing);
    frame.boundary = share_boundary_offer(frame.matching_source);
    // The label and the destination check below both read the selected project, so the
    // preselection must be stored first.
    view.share_project_id = preselected_share_project(projects, view.share_project_id);
    frame.project_label = share_project_label(projects, view.share_project_id);
    // The offer of "From now" stands in for the capture still running, which is why the boundary
    // is worked out earlier.
    frame.destination =
        check_share_destination(app, review, binding, frame.boundary.from_now_offered);
    return frame;
}

// The inputs hold a pointer to the frame's review source, and without a matching source the
// committed value keeps its default.
ShareCaptureInputs ShareCaptureFrame::inputs() const {
    ShareCaptureInputs in;
    in.source_name = review->source.title;
    if (matching_source)
        in.committed = matching_source->committed;
    in.loaded_projects = projects;
    in.project_label = project_label;
    in.flags = flags;
    in.reviewed_source = &review->source;
    in.boundary = boundary;
    in.destination = destination;
    return in;
}

void open_share_capture(AppState& app) {
    CollaborationViewState& view = app.collaboration_view;
    remember_focus(view.share_capture_return_focus);
    // The account check may start the form afresh, so it precedes the assignments below; the
    // review's project and title then replace whatever it left.
    keep_share_form_for_account(view, current_account_binding(app),
                                app.capture_review->proposed_title);
    view.share_project_id = app.capture_review->project_id;
    view.share_recording_title = app.capture_review->proposed_title;
    const CaptureReview& review = *app.capture_review;
    const ShareBoundaryOffer offer = share_boundary_offer(matching_capture_source(
        describe_monitor_capture_source(app, review.source.monitor_id, false), review.source));
    // Only the boundary in effect is written. The operator's own choice is read and left alone, so
    // a capture that has ended doesn't overwrite it.
    view.share_boundary = opening_share_boundary(view.share_boundary_chosen, offer);
}

ShareStartResult start_reviewed_share(AppState& app, const ShareCaptureRequest& reviewed) {
    // Returns before the refusal origin is noted or a message is written, so a repeated start
    // leaves the waiting one and its messages untouched.
    if (app.pending_share_start)
        return ShareStartResult::Dropped;
    CollaborationViewState& view = app.collaboration_view;
    note_refusal_origin(view, CollaborationWindow::ShareCapture);
    const AccountMessageAction share(view, AccountMessageSource::ShareCapture);
    const MonitorCaptureSource& source = reviewed.source;
    ShareRequest request{
        source.recording_id, source.stream_id,         source.monitor_id,
        source.epoch,        reviewed.project.id,      reviewed.project.organization_id,
        reviewed.title,      reviewed.restrict_access, false};
    // Writes the message and yields the result in one step, so a refusing path can't return
    // without telling the user why.
    const auto refuse = [&](std::string text) {
        set_account_message(view, share.source(), std::move(text));
        return ShareStartResult::Refused;
    };
    if (share_start_kind(reviewed.boundary) == ShareStartKind::EntireJournalNow) {
        auto started = start_sharing_from_monitor(app, request, 0, 0, false);
        return started ? ShareStartResult::Started : refuse(started.error());
    }
    // The monitor is looked up again by id, since it may have been removed or lost its journal
    // since the window was drawn.
    const MonitorSession* monitor = find_monitor(app.monitor_set, source.monitor_id);
    if (!monitor || !monitor->journal_status)
        return refuse(kCaptureSourceChangedText);
    // The window offers "From now" only while the capture runs; it may have ended since.
    if (!monitor->connected || snapshot_journal_status(*monitor->journal_status).finalized)
        return refuse(kCaptureEndedText);
    auto marker = next_sharing_request_id(*monitor->journal_status);
    if (!marker)
        return refuse(marker.error());
    // Started here means that the share now waits for its marker, not that it has begun. The
    // request is moved only after the last refusal, and the check at the top keeps an earlier
    // waiting start from being overwritten.
    app.pending_share_start =
        PendingShareStart{std::move(request), monitor->journal_status, marker.value(), false};
    return ShareStartResult::Started;
}

ShareCaptureClose carry_out_share_capture(AppState& app, ShareCaptureOutcome outcome,
                                          bool escaped) {
    // Escape wins over the outcome: a share request arriving in the same frame is discarded.
    if (escaped || std::holds_alternative<ShareCaptureCancel>(outcome)) {
        app.capture_review.reset();
        return ShareCaptureClose::ClosesGivingFocusBack;
    }
    if (const auto* request = std::get_if<ShareCaptureRequest>(&outcome)) {
        // Dropped and Refused both fall through to StaysOpen, which keeps the review and the
        // remembered focus for another attempt.
        if (start_reviewed_share(app, *request) == ShareStartResult::Started) {
            app.capture_review.reset();
            app.collaboration_view.share_capture_return_focus = kNoWidget;
            return ShareCaptureClose::Closes;
        }
    }
    return ShareCaptureClose::StaysOpen;
}

}  // namespace morvel::ui
