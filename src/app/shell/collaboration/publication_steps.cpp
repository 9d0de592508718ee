#include "app/shell/collaboration/publication_steps.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "app/authentication/account_messages.hpp"
#include "app/collaboration/publishing/resumed_publication.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/collaboration/collaboration_publication.hpp"
#include "app/shell/collaboration/collaboration_sharing.hpp"
#include "app/shell/collaboration/live_sharing_actions.hpp"
#include "app/shell/collaboration/live_sharing_stop.hpp"
#include "app/shell/collaboration/upload_queue_actions.hpp"
#include "platform/folders.hpp"

namespace morvel {

std::optional<AccountBinding> current_account_binding(const AppState& app) {
    auto checked = sharing_precondition_error(app);
    if (auto* binding = std::get_if<AccountBinding>(&checked)) {
        return std::move(*binding);
    }
    return std::nullopt;
}

std::optional<AccountBinding> upload_account_binding(const AppState& app) {
    if (app.monitor_set.window_closing) {
        return std::nullopt;
    }
    return current_account_binding(app);
}

void run_upload_step(AppState& app) {
    const std::optional<AccountBinding> binding = upload_account_binding(app);
    if (binding && !app.upload) {
        auto folders = platform::find_user_folders(app.capture_system.environment);
        app.upload_status.storage_unavailable = !folders;
        if (folders) {
            app.upload.emplace();
            app.upload->storage_folder = folders->local_data;
        }
    }
    if (!app.upload) {
        return;
    }
    std::optional<ResumedUpload> resumed =
        reconcile_upload(*app.upload, binding, app.publish_request);
    if (!resumed) {
        return;
    }
    if (app.publication) {
        set_account_message_text(app.collaboration_view, AccountMessageSource::PublicationBusy,
                                 kUploaderAlreadyOwned);
        return;  // the handed-back publication is dropped; its entry stays saved
    }
    app.publication = resumed_publication(std::move(*resumed));
}

namespace {

// What a pass of the publication changes when it takes an answer or starts an operation: two
// equal marks around a pass mean it found nothing ready.
struct PublicationMark {
    bool reader_busy = false;
    bool reader_running = false;
    bool publish_running = false;
    bool answer_waiting = false;
    bool catalog_worker = false;
    bool catalog_in_flight = false;
    bool catalog_paused = false;
    bool catalog_error = false;
    bool entry_waiting = false;
    std::optional<std::uint64_t> entry_revision;
    Position acknowledged;
    std::uint64_t next_ordinal = 0;
    const void* current_batch = nullptr;
    const void* next_batch = nullptr;
    bool status = false;
    bool final_hash = false;
    bool final_manifest = false;
    bool registered = false;
    bool sealed = false;
    bool stalled = false;
    std::optional<platform::MonotonicTime> retry_at;

    friend bool operator==(const PublicationMark&, const PublicationMark&) = default;
};

PublicationMark mark_of(const PublicationControllerState& p, const PublishRequestState& publish) {
    PublicationMark m;
    m.reader_busy = p.reader.busy;
    m.reader_running = p.reader.thread.valid();
    m.publish_running = publish.worker.has_value();
    m.answer_waiting = p.waiting_answer.has_value();
    if (p.catalog) {
        m.catalog_worker = p.catalog->worker.has_value();
        m.catalog_in_flight = p.catalog->request_in_flight;
        m.catalog_paused = p.catalog->paused;
        m.catalog_error = p.catalog->error_text.has_value();
        m.entry_waiting = p.catalog->waiting.has_value();
        if (p.catalog->current)
            m.entry_revision = p.catalog->current->revision;
    }
    m.acknowledged = p.acknowledged;
    m.next_ordinal = p.next_ordinal;
    m.current_batch = p.current_batch.get();
    m.next_batch = p.next_batch.get();
    m.status = p.status_text.has_value();
    m.final_hash = p.final_hash.has_value();
    m.final_manifest = p.final_manifest.has_value();
    m.registered = p.registered;
    m.sealed = p.sealed;
    m.stalled = p.stalled;
    m.retry_at = p.retry_at;
    return m;
}

// A pass takes at most one answer of each worker and starts at most one operation; a call
// carries on while a pass moved, so that an answer that makes the next step ready (a stored
// checkpoint lets the waiting acknowledgement apply, which lets the next read start) does not
// wait for another frame. Bounded, though every pass that moves consumes an answer or a step.
constexpr int kPublicationPassesPerCall = 16;

}  // namespace

bool carry_publication_steps(AppState& app) {
    bool moved = false;
    for (int pass = 0; pass < kPublicationPassesPerCall && app.publication; ++pass) {
        PublicationControllerState& p = *app.publication;
        const PublicationMark before = mark_of(p, app.publish_request);
        run_publication(p, app.publish_request);
        if (mark_of(p, app.publish_request) == before)
            break;
        moved = true;
    }
    return moved;
}

namespace {

// Cancels a publication whose monitor is gone or busy with a session file.
void cancel_publication_of_gone_monitor(AppState& app) {
    PublicationControllerState& p = *app.publication;
    if (p.monitor && !p.cancelled) {
        const MonitorSession* followed = find_monitor(app.monitor_set, *p.monitor);
        if (followed == nullptr || followed->file_work) {
            cancel_publication_requests(p, app.publish_request);
        }
    }
}

}  // namespace

namespace {

// A failed start of a live share stops the share with the failure as its error; every failure
// becomes the account message, until a later share starts, and a refusal because the uploader
// was held also once it is free.
void fail_share_start(AppState& app, bool live, const std::string& text) {
    if (live) {
        set_live_sharing_error_text(app.live_sharing, text);
        request_live_sharing_stop(app.live_sharing);
    }
    const AccountMessageSource source = text == kUploaderBusyText
                                            ? AccountMessageSource::UploaderBusy
                                            : AccountMessageSource::ShareStart;
    set_account_message_text(app.collaboration_view, source, text);
}

// Reads, a final hash, a catalog request or a thread of the publication still outstanding.
bool publication_busy(const PublicationControllerState& p) {
    return p.reader.busy || (p.catalog && p.catalog->request_in_flight) ||
           publication_threads_running(p);
}

}  // namespace

bool publication_ended(const AppState& app) {
    const std::optional<PublicationControllerState>& p = app.publication;
    return p && (p->cancelled || p->sealed) && !publication_threads_running(*p) &&
           !app.publish_request.worker;
}

namespace {

// Drops the ended publication and reads the saved uploads again.
void drop_ended_publication(AppState& app) {
    app.publication.reset();
    // A cancelled upload is a saved upload now, and others may have been saved since the list
    // was read: it is read again, unless resume work runs, which reloads it as it ends.
    if (app.upload && !has_pending_upload_work(*app.upload) && !app.upload->reviewed_upload) {
        if (auto requested = reload_saved_uploads(*app.upload); !requested) {
            app.upload->last_message = std::move(requested.error());
        }
    }
}

// An ended publication that another account admitted holds the uploader from nobody signed in
// now: it is held aside for its own account once an account is bound, so that this account
// shares and resumes as if it were dismissed. What it came to stays that account's, in its
// Uploads until its "Dismiss status".
void set_aside_other_accounts_ended_publication(AppState& app) {
    if (!publication_ended(app) || !app.publication->catalog) {
        return;
    }
    const std::optional<AccountBinding> binding = current_account_binding(app);
    if (!binding || *binding == app.publication->catalog->account) {
        return;
    }
    const PublicationControllerState& p = *app.publication;
    const UploadStatus own = upload_status_text({.account = &p.catalog->account,
                                                 .publication = &p,
                                                 .closing = app.monitor_set.window_closing});
    std::optional<EndedUploadOutcome> outcome = ended_upload_outcome(own);
    if (!outcome) {
        return;
    }
    if (p.catalog->current) {
        outcome->entry_id = p.catalog->current->id;
    }
    set_aside_upload_outcome(app.upload_status, std::move(*outcome), std::move(*app.publication));
    drop_ended_publication(app);
}

// The bound account's own ended publication, held aside while another account was signed in,
// is its ended publication again once the uploader is free: it holds the uploader until its
// "Dismiss status", as it did before the account changed.
void take_back_own_ended_publication(AppState& app) {
    if (app.publication || app.publish_request.worker) {
        return;
    }
    const std::optional<AccountBinding> binding = current_account_binding(app);
    if (!binding) {
        return;
    }
    if (std::optional<PublicationControllerState> own =
            take_set_aside_publication(app.upload_status, *binding)) {
        app.publication = std::move(*own);
    }
}

}  // namespace

bool own_publication_ended(const AppState& app) {
    if (!publication_ended(app) || !app.publication->catalog) {
        return false;
    }
    const std::optional<AccountBinding> binding = current_account_binding(app);
    return binding && *binding == app.publication->catalog->account;
}

bool dismiss_ended_publication(AppState& app) {
    // The publication held aside for the account is shown with its own "Dismiss status" while
    // another publication holds the uploader.
    if (dismiss_set_aside_upload_outcome(app.upload_status, current_account_binding(app))) {
        return true;
    }
    if (!publication_ended(app)) {
        return false;
    }
    drop_ended_publication(app);
    return true;
}

void run_publication_step(AppState& app) {
    if (app.publication) {
        cancel_publication_of_gone_monitor(app);
        carry_publication_steps(app);
        set_aside_other_accounts_ended_publication(app);
    }
    take_back_own_ended_publication(app);
    end_uploader_held_live_share_refusal(app);
    if (app.publication) {
        return;
    }
    if (!(app.upload && app.upload->owns_publish_request)) {
        (void)take_publish_answer(app.publish_request);
    }
}

bool advance_publication_between_frames(AppState& app) {
    if (!app.publication)
        return false;
    cancel_publication_of_gone_monitor(app);
    return carry_publication_steps(app);
}

void run_pending_share_start(AppState& app) {
    if (!app.pending_share_start) {
        return;
    }
    const JournalSnapshot snapshot = snapshot_journal_status(*app.pending_share_start->journal);
    if (snapshot.failure_text) {
        const bool live = app.pending_share_start->live;
        app.pending_share_start.reset();
        fail_share_start(app, live, *snapshot.failure_text);
        return;
    }
    const std::optional<SharingRequest>& synced = snapshot.sharing_request;
    if (!synced || synced->request_id != app.pending_share_start->marker ||
        !synced->final_position) {
        return;  // the journal has not reached the marker yet
    }
    PendingShareStart pending = std::move(*app.pending_share_start);
    app.pending_share_start.reset();
    const Position boundary = *synced->final_position;
    auto started = start_sharing_from_monitor(app, pending.request, boundary.blocks, boundary.bytes,
                                              pending.live);
    if (!started) {
        fail_share_start(app, pending.live, started.error());
    }
}

void check_live_share_source(AppState& app) {
    const std::optional<LiveShare>& share = app.live_sharing.share;
    if (!share) {
        return;
    }
    const LiveShareMonitor& shared = share->monitor;
    const auto source = describe_monitor_capture_source(app, shared.monitor_id, true);
    const bool unchanged = source && source->healthy && source->monitor_id == shared.monitor_id &&
                           source->epoch == shared.position &&
                           source->recording_id == shared.journal_identity &&
                           source->stream_id == shared.stream;
    if (publication_is_live_shares(app) && app.publication->status_text &&
        !app.publication->retry_at) {
        set_live_sharing_error_text(app.live_sharing, *app.publication->status_text);
        stop_live_sharing(app);
        return;
    }
    const bool start_waits = app.pending_share_start && app.pending_share_start->live;
    if (!unchanged || share->stopping || (!start_waits && !app.live_publication_recording)) {
        stop_live_sharing(app);
    }
}

bool live_share_source_ready(const AppState& app) {
    const auto& p = app.publication;
    const auto& share = app.live_sharing.share;
    return p && share && p->target.recording == share->recording_id && p->registered &&
           !p->cancelled && !p->sealed;
}

void clean_up_live_share_publication(AppState& app) {
    const std::optional<LiveShare>& share = app.live_sharing.share;
    if (!app.live_publication_recording || (share && !share->stopping)) {
        return;
    }
    stop_live_sharing(app);
    if (app.publish_request.worker || (app.publication && publication_busy(*app.publication))) {
        return;
    }
    if (publication_is_live_shares(app)) {
        app.publication.reset();
    }
    app.live_publication_recording.reset();
}

void stop_upload_operation(AppState& app) {
    if (!app.upload) {
        return;
    }
    if (app.upload->owns_publish_request) {
        cancel_owned_publish_request(app.publish_request);
    }
    abandon_upload_operation(*app.upload);
}

}  // namespace morvel
