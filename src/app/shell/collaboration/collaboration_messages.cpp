/*
 * Shows session refusals as account messages and takes back the refusals whose blocking work has
 * ended. Once a frame it reads worker slots, waiting jobs and sessions across the application and
 * raises an idle event for each part found free, which clears the matching message. The live
 * sharing and presence errors lie outside the account message slot, so they are compared with the
 * still-finishing error and reset here directly.
 */
#include "app/shell/collaboration/collaboration_messages.hpp"

#include "app/authentication/account_messages.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/collaboration/collaboration_publication.hpp"
#include "app/shell/collaboration/live_sharing_actions.hpp"
#include "app/shell/collaboration/publication_steps.hpp"

namespace morvel {

void set_account_message_from_session_refusal(CollaborationViewState& view,
                                              AccountMessageSource source,
                                              const SessionRefusal& refusal) {
    set_account_message(view, source, fmt_session_refusal(refusal));
}

// In ResumeAvailable and AwaitingReview the phase alone is no work; a source worker, an
// outstanding catalog request or a reviewed upload still makes it so. Every other phase counts by
// itself.
bool upload_resume_work_present(const UploadState& upload) {
    return (upload.phase != UploadPhase::ResumeAvailable &&
            upload.phase != UploadPhase::AwaitingReview) ||
           upload.source_worker || (upload.catalog && upload.catalog->outstanding) ||
           upload.reviewed_upload;
}

void end_refusals_of_ended_work(AppState& app) {
    using E = AccountMessageEvent;
    CollaborationViewState& view = app.collaboration_view;
    // The conditions describe the present state, not a change, so an idle part raises its event
    // again on every call.
    const auto end_when = [&view](bool ended, E event) {
        if (ended)
            clear_account_message(view, event);
    };
    const InvestigationState& investigation = app.investigation;
    const DownloadRequestState& downloads = app.download_request;
    const PublishRequestState& publish = app.publish_request;
    end_when(!collaboration_read_pending(app.collaboration_reads), E::ReadsIdle);
    end_when(!investigation.search_worker, E::SearchIdle);
    end_when(!investigation.inspection_worker && !investigation.pending_inspection,
             E::InspectionIdle);
    end_when(!investigation.filter_worker && !investigation.pending_filter_job, E::FilterIdle);
    // An idle slot is not enough here: while no download credentials are held the event is not
    // raised and the refusal stays.
    end_when(!downloads.worker && !app.pending_download && downloads.credentials != nullptr,
             E::DownloadIdle);
    end_when(!app.file_dialog, E::FilePickerIdle);
    // An ended publication (its status not dismissed yet) no longer holds the uploader's work.
    end_when(!publish.worker && (!app.publication || publication_ended(app)), E::PublicationIdle);
    end_when(!app.upload || !upload_resume_work_present(*app.upload), E::UploadResumeIdle);
    end_when(publish.session && !app.publication && !app.pending_share_start, E::SharingIdle);
    end_when(!app.identity.pending && !app.identity.last_message, E::SignInIdle);
    end_when(!uploader_unavailable(app), E::UploaderIdle);
    end_when(app.monitor_set.monitors.size() < app.monitor_set.capacity, E::MonitorSetRoom);

    // The live sharing windows say their own refusal: one because a share's work or an
    // invitation's answer still ran goes once none runs.
    LiveSharingState& live = app.live_sharing;
    // error_text holds only a sentence, so the refusal is recognised by formatting the same error
    // again; any other text in it stays.
    const std::string still_finishing =
        format_service_error(ServiceError::of(ServiceError::Kind::StillFinishing));
    if (live.error_text == still_finishing && !live_share_start_busy(app) &&
        !live.accepted_stream && !live.members_worker)
        live.error_text.reset();

    // The presence section's own: a start refused because its last operation still ran goes
    // once that operation's worker has ended.
    PresenceSessionState& presence = app.presence;
    if (!presence.worker && presence.last_error == PresenceError::service(ServiceError::of(
                                                       ServiceError::Kind::StillFinishing)))
        presence.last_error.reset();
}

}  // namespace morvel
