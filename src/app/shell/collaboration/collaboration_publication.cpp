/*
 * Ties publication to the rest of the application: it starts a share from a monitor, retires
 * collaboration work when the service settings change, and tells whether the uploader or any
 * background work is busy. A share start gathers a context from AppState, hands it to start_share
 * and stores the publication only on success. A settings change stops and cancels the old work
 * before the reads are reset and the new identity is installed. The busy checks only read state,
 * and the share start and uploader_unavailable both rely on upload_holds_uploader.
 */
#include "app/shell/collaboration/collaboration_publication.hpp"

#include <utility>

#include "app/authentication/account_messages.hpp"
#include "app/authentication/sign_in_mirror.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/collaboration/collaboration_reset.hpp"
#include "app/shell/collaboration/collaboration_sharing.hpp"
#include "app/shell/collaboration/download_step.hpp"
#include "app/shell/collaboration/live_sharing_stop.hpp"
#include "app/shell/collaboration/sign_in_step.hpp"

namespace morvel {

Result<void, std::string> start_sharing_from_monitor(AppState& app, const ShareRequest& request,
                                                     std::uint64_t boundary_blocks,
                                                     std::uint64_t boundary_bytes, bool live,
                                                     SharingStartContext context,
                                                     const platform::OsSeam& os) {
    // The folder found here replaces whatever the caller put in the context, and a failed lookup
    // clears it. A live share skips the lookup and keeps the caller's value.
    if (!live) {
        if (auto folders = platform::find_user_folders(app.capture_system.environment))
            context.local_data = folders->local_data;
        else
            context.local_data.reset();
    }
    // When no monitor has the requested id, the default status is what start_share receives.
    SharedJournalStatus journal;
    for (const MonitorSession& monitor : app.monitor_set.monitors) {
        if (monitor.id == request.monitor)
            journal = monitor.journal_status;
    }
    auto started = start_share(app.publication.has_value(), app.publish_request, journal, context,
                               request, SharingBoundary{boundary_blocks, boundary_bytes}, live, os);
    if (!started)
        return err(std::move(started.error()));
    // Reached only past the error return, so a refusal leaves the installed publication as it was.
    // The recording is replaced only when the start hands one back.
    app.publication = std::move(started.value().publication);
    if (started.value().live_recording)
        app.live_publication_recording = std::move(started.value().live_recording);
    // This share sends now: an earlier start's failure, and what a publication that held the
    // uploader before it refused, no longer hold.
    clear_account_message(app.collaboration_view, AccountMessageEvent::ShareStarted);
    return {};
}

Result<void, std::string> start_sharing_from_monitor(AppState& app, const ShareRequest& request,
                                                     std::uint64_t boundary_blocks,
                                                     std::uint64_t boundary_bytes, bool live) {
    SharingStartContext context;
    context.upload_busy = upload_holds_uploader(app);
    // Without a capture source the description stays unset and the start still goes on to
    // start_share.
    if (auto source = describe_monitor_capture_source(app, request.monitor, live)) {
        context.description =
            CaptureSourceDescription{source->healthy, source->monitor_id, source->epoch,
                                     source->recording_id, source->stream_id};
    }
    // Only the projects page now loaded is offered; a project on another page is not among them.
    for (const Project& project : app.collaboration_reads.loaded_projects) {
        context.projects.push_back(
            {project.id, project.organization_id, project.name, project.can_publish});
    }
    // The check gives either the account binding or a refusal's sentence. The sentence travels in
    // the context as an error instead of ending the start here.
    auto checked = sharing_precondition_error(app);
    if (auto* binding = std::get_if<AccountBinding>(&checked))
        context.account = std::move(*binding);
    else
        context.account = err(std::move(std::get<std::string>(checked)));
    // A share that is already stopping is passed on too, with its flag, so that it can be told
    // from a running one.
    if (const auto& share = app.live_sharing.share) {
        context.live_share = ActiveLiveShare{
            share->monitor.monitor_id, share->monitor.position, share->monitor.journal_identity,
            share->monitor.stream,     share->recording_id,     share->stopping};
    }
    return start_sharing_from_monitor(app, request, boundary_blocks, boundary_bytes, live,
                                      std::move(context));
}

namespace {

void note_publication_step(CollaborationResetTrace* trace, std::string_view step) {
    if (trace)
        trace->push_back(step);
}

// The connection texts the screens show and the pair last applied take the new settings', and
// what was said under the old settings goes.
void store_connection_texts(CollaborationViewState& view,
                            const std::optional<IdentitySettings>& settings,
                            std::string_view issuer, std::string_view client_id) {
    view.issuer_draft = std::string(issuer);
    view.client_id_draft = std::string(client_id);
    store_connection_settings_if_changed(view, settings ? &*settings : nullptr);
    view.sign_in_notice.reset();
    clear_account_message(view, AccountMessageEvent::IdentityChanged);
}

}  // namespace

// Each step is noted just before it runs, so the trace shows the order even of steps that find
// nothing to do; only the publication's cancel is noted conditionally.
void apply_service_configuration(AppState& app, std::optional<IdentitySettings> settings,
                                 std::string_view issuer, std::string_view client_id,
                                 const platform::EnvironmentLookup& environment,
                                 CollaborationResetTrace* trace) {
    // Live sharing first, while the reads still hold the connection its share was sent on.
    note_publication_step(trace, "stop live sharing");
    stop_live_sharing(app);
    start_live_share_revocation(app.live_sharing, app.collaboration_reads);
    note_publication_step(trace, "drop pending share start");
    app.pending_share_start.reset();
    // Cancelling leaves the publication object installed, so uploader_unavailable stays true until
    // it is removed elsewhere.
    if (app.publication) {
        note_publication_step(trace, "cancel publication");
        cancel_publication_requests(*app.publication, app.publish_request);
    }
    note_publication_step(trace, "advance publish generation");
    next_publish_request_generation(app.publish_request);
    note_publication_step(trace, "advance download generation");
    next_download_request_generation(app.download_request);
    // The download whose folder dialog is open belongs to the old service, and so does the
    // last download's status line.
    note_publication_step(trace, "forget pending download");
    app.pending_download.reset();
    forget_download_notice(app);
    note_publication_step(trace, "reset reads");
    (void)reset_collaboration_reads(app.collaboration_reads);
    mark_collaboration_signed_out(app, trace);
    note_publication_step(trace, "install identity");
    // The address must be written before the settings are moved into the identity state on the
    // next step. With no settings there is nothing to carry it, and the identity is installed
    // empty.
    if (settings)
        settings->account_linking_address = account_linking_address(issuer, environment);
    install_identity_settings(app.identity, std::move(settings));
    note_publication_step(trace, "refresh account text");
    refresh_collaboration_account_text(app);
    note_publication_step(trace, "store connection texts");
    // The settings are read back from the identity state because the parameter was moved from
    // above.
    store_connection_texts(app.collaboration_view, app.identity.settings, issuer, client_id);
    note_publication_step(trace, "close remote view");
    close_remote_view(app);
}

namespace {

// A worker occupies one of the investigation's slots, or a job waits for its slot.
bool investigation_work_pending(const InvestigationState& investigation) {
    return investigation.search_worker || investigation.filter_worker ||
           investigation.inspection_worker || investigation.export_worker ||
           investigation.pending_filter_job || investigation.pending_inspection;
}

}  // namespace

// Either condition is enough: the phase covers a claim for which reviewed_upload is not set.
// Without an upload part the answer is false.
bool upload_holds_uploader(const AppState& app) {
    return app.upload &&
           (app.upload->reviewed_upload || app.upload->phase == UploadPhase::ClaimingSaved);
}

// The mere presence of a publication counts, even one that has ended. The PublicationIdle test in
// end_refusals_of_ended_work is looser and lets an ended publication pass.
bool uploader_unavailable(const AppState& app) {
    return app.publication || app.publish_request.worker || upload_holds_uploader(app) ||
           !app.publish_request.session;
}

bool has_pending_background_work(const AppState& app) {
    if (collaboration_read_pending(app.collaboration_reads))
        return true;
    if (live_sharing_workers_exist(app.live_sharing))
        return true;
    if (app.publish_request.worker)
        return true;
    if (app.download_request.worker)
        return true;
    if (investigation_work_pending(app.investigation))
        return true;
    // A leave still to be sent counts even when no presence worker runs.
    if (app.presence.worker || app.presence.leave_pending)
        return true;
    if (app.administration.worker)
        return true;
    if (app.upload && has_pending_upload_work(*app.upload))
        return true;
    // Unlike in uploader_unavailable, an installed publication counts only while its threads run.
    if (app.publication && publication_threads_running(*app.publication))
        return true;
    // A pending sign-in counts only while identity settings are installed.
    return app.identity.settings && app.identity.pending;
}

}  // namespace morvel
