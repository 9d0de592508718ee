#include "ui/window/share_capture_host.hpp"

#include <algorithm>

#include "app/authentication/account_messages.hpp"
#include "app/session/monitors/monitor_set.hpp"
#include "app/shell/collaboration/collaboration_publication.hpp"
#include "app/shell/collaboration/publication_steps.hpp"
#include "ui/widgets/secondary_window.hpp"

namespace morvel::ui {

float share_capture_dialog_width(float screen_width) {
    return std::clamp(screen_width - 64.0f, 240.0f, 560.0f);
}

ShareCaptureFrame prepare_share_capture(AppState& app) {
    const CaptureReview& review = *app.capture_review;
    CollaborationViewState& view = app.collaboration_view;
    const std::vector<Project>& projects = app.collaboration_reads.loaded_projects;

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
    const ShareBoundaryOffer offer = share_boundary_offer(frame.matching_source);
    frame.from_now_offered = offer.from_now_offered;
    if (offer.forced)
        view.share_boundary = *offer.forced;
    view.share_project_id = preselected_share_project(projects, view.share_project_id);
    frame.project_label = share_project_label(projects, view.share_project_id);
    return frame;
}

ShareCaptureInputs ShareCaptureFrame::inputs() const {
    ShareCaptureInputs in;
    in.source_name = review->source.title;
    if (matching_source)
        in.committed = matching_source->committed;
    in.loaded_projects = projects;
    in.project_label = project_label;
    in.flags = flags;
    in.reviewed_source = &review->source;
    in.from_now_offered = from_now_offered;
    return in;
}

void open_share_capture(AppState& app) {
    CollaborationViewState& view = app.collaboration_view;
    remember_focus(view.share_capture_return_focus);
    view.share_project_id = app.capture_review->project_id;
    view.share_recording_title = app.capture_review->proposed_title;
}

ShareStartResult start_reviewed_share(AppState& app, const ShareCaptureRequest& reviewed) {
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
    const auto refuse = [&](std::string text) {
        set_account_message(view, share.source(), std::move(text));
        return ShareStartResult::Refused;
    };
    if (share_start_kind(reviewed.boundary) == ShareStartKind::EntireJournalNow) {
        auto started = start_sharing_from_monitor(app, request, 0, 0, false);
        return started ? ShareStartResult::Started : refuse(started.error());
    }
    const MonitorSession* monitor = find_monitor(app.monitor_set, source.monitor_id);
    if (!monitor || !monitor->journal_status)
        return refuse(kCaptureSourceChangedText);
    // The window offers "From now" only while the capture runs; it may have ended since.
    if (!monitor->connected || snapshot_journal_status(*monitor->journal_status).finalized)
        return refuse(kCaptureEndedText);
    auto marker = next_sharing_request_id(*monitor->journal_status);
    if (!marker)
        return refuse(marker.error());
    app.pending_share_start =
        PendingShareStart{std::move(request), monitor->journal_status, marker.value(), false};
    return ShareStartResult::Started;
}

ShareCaptureClose carry_out_share_capture(AppState& app, ShareCaptureOutcome outcome,
                                          bool escaped) {
    if (escaped || std::holds_alternative<ShareCaptureCancel>(outcome)) {
        app.capture_review.reset();
        return ShareCaptureClose::ClosesGivingFocusBack;
    }
    if (const auto* request = std::get_if<ShareCaptureRequest>(&outcome)) {
        if (start_reviewed_share(app, *request) == ShareStartResult::Started) {
            app.capture_review.reset();
            app.collaboration_view.share_capture_return_focus = kNoWidget;
            return ShareCaptureClose::Closes;
        }
    }
    return ShareCaptureClose::StaysOpen;
}

}  // namespace morvel::ui
