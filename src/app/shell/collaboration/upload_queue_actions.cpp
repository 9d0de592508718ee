/*
 * Builds the upload status and carries out the upload queue's recorded commands. Before each
 * command the status is computed again and a fresh stamp is compared with the recorded one; only a
 * current command reaches the dispatch. Resuming a saved upload takes two commands: a review
 * claims the entry in the catalog, and once the upload awaits review a resume uses up the
 * validated source. Both raise the review id, which is part of the stamp. Refusals and failures
 * end up as account messages.
 */
#include "app/shell/collaboration/upload_queue_actions.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "app/authentication/account_messages.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/collaboration/collaboration_messages.hpp"
#include "app/shell/collaboration/publication_steps.hpp"

namespace morvel {
namespace {

// The review id only goes up. At this value both steps refuse, because wrapping round to 0 could
// make an old stamp look current again.
constexpr std::uint64_t kLargestReviewId = std::numeric_limits<std::uint64_t>::max();

UploadStatus status_for(const AppState& app, const std::optional<AccountBinding>& binding) {
    // A publish error counts only while a publish session exists; otherwise it is passed as null,
    // like any other absent part.
    const PublishRequestState& publish = app.publish_request;
    return upload_status_text({
        .account = binding ? &*binding : nullptr,
        .upload = app.upload ? &*app.upload : nullptr,
        .publication = app.publication ? &*app.publication : nullptr,
        .publish_running = publish.worker.has_value(),
        .publish_error = publish.session && publish.last_error ? &*publish.last_error : nullptr,
        .share_pending = app.pending_share_start.has_value(),
        .closing = app.monitor_set.window_closing,
        .set_aside = set_aside_outcome_of(app.upload_status, binding),
    });
}

// Closing counts as work in progress, so no review or resume starts while the application shuts
// down.
bool publication_work_present(const AppState& app) {
    return app.monitor_set.window_closing || app.publication || app.publish_request.worker;
}

void show_message(AppState& app, std::string text) {
    set_account_message(app.collaboration_view, AccountMessageSource::Uploads, std::move(text));
}

// A refusal because other work still runs, said until `source`'s work has ended.
void refuse_while_busy(AppState& app, AccountMessageSource source, std::string text) {
    set_account_message(app.collaboration_view, source, std::move(text));
}

void review(AppState& app, UploadState& u, const std::string& id) {
    if (publication_work_present(app)) {
        return refuse_while_busy(app, AccountMessageSource::PublicationBusy,
                                 kFinishCurrentPublication);
    }
    // A review may start only from these two phases and with nothing outstanding: no source
    // worker, no unanswered catalog request and no upload already under review.
    if ((u.phase != UploadPhase::ResumeAvailable && u.phase != UploadPhase::AwaitingReview) ||
        u.source_worker || (u.catalog && u.catalog->outstanding) || u.reviewed_upload) {
        return refuse_while_busy(app, AccountMessageSource::UploadResumeBusy, kFinishCurrentResume);
    }
    // The id comes from a recorded command, so it is looked up again in the present list. It must
    // belong to the upload's account and not be complete; without an account nothing matches.
    const bool listed =
        u.account &&
        std::any_of(u.saved_uploads.begin(), u.saved_uploads.end(), [&](const CatalogEntry& e) {
            return e.id == id && e.account == *u.account && e.state != SavedUploadState::Complete;
        });
    if (!listed) {
        return show_message(app, kSavedUploadUnavailable);
    }
    if (u.review_id == kLargestReviewId) {
        return show_message(app, kReviewIdsExhausted);
    }
    if (!u.catalog) {
        return show_message(app, kReloadPendingUploadsFirst);
    }
    // The phase and the review id change only after the request was accepted, so a refused claim
    // leaves the upload ready for another try.
    if (auto sent = submit_catalog_request(*u.catalog, CatalogRequest::claim(id)); !sent) {
        return show_message(app, format_catalog_error(sent.error()));
    }
    u.phase = UploadPhase::ClaimingSaved;
    ++u.review_id;
    u.last_message.reset();
}

// Steps 3 to 6 of a resume; the failure's text.
std::optional<std::string> start_resume(UploadState& u, ResumeMode choice) {
    if (u.review_id == kLargestReviewId) {
        return kReviewIdsExhausted;
    }
    if (!u.source_review) {
        return kSourceReviewExpired;
    }
    // The review is used up here, whatever happens next: the move leaves the optional engaged, and
    // the reset keeps a second resume from using the moved-from source.
    ValidatedUploadSource prepared = std::move(*u.source_review);
    u.source_review.reset();
    if (choice == ResumeMode::ResumeAsSaved) {
        // Resuming as saved works on the source in place, so a source that needs a copy is turned
        // down here; the other modes hand it to the recovery worker.
        if (prepared.copy_required) {
            return error_to_owned_message(
                SourceSyncError::of(SourceSyncError::Kind::ReviewRequired));
        }
        // Stored first, because the checkpoint receives only `u` and has to find the selected
        // source there.
        u.validated_source = select_prepared_source(prepared);
        if (auto saved = checkpoint_selected_source(u); !saved) {
            return std::move(saved.error());
        }
        return std::nullopt;
    }
    auto worker = start_source_recovery_worker(std::move(prepared), choice, u.os);
    if (!worker) {
        return error_to_owned_message(std::move(worker.error()));
    }
    u.source_worker = std::move(*worker);
    // Entered only once the worker exists, so a failed start never leaves the upload in a phase
    // that waits for one.
    u.phase = UploadPhase::PreparingRecovery;
    return std::nullopt;
}

void resume(AppState& app, UploadState& u, ResumeMode choice) {
    if (publication_work_present(app)) {
        return refuse_while_busy(app, AccountMessageSource::PublicationBusy,
                                 kFinishCurrentPublication);
    }
    if (u.phase != UploadPhase::AwaitingReview) {
        return show_message(app, kReviewBeforeResuming);
    }
    if (auto failure = start_resume(u, choice)) {
        // A failed start may already have used up the source review, so the operation is given up.
        // The text is set after that and copied before it is moved into the account message.
        abandon_upload_operation(u);
        u.last_message = *failure;
        return show_message(app, std::move(*failure));
    }
    // Cannot overflow, since start_resume has already refused the largest id.
    ++u.review_id;
}

// Commands on the installed publication of the current account.
PublicationControllerState* own_publication(AppState& app,
                                            const std::optional<AccountBinding>& binding) {
    // Comparing accounts keeps a retry or cancel from reaching a publication that was installed
    // for another account.
    if (!binding || !app.publication || !app.publication->catalog ||
        app.publication->catalog->account != *binding) {
        return nullptr;
    }
    return &*app.publication;
}

void carry_out(AppState& app, const UploadQueueCommand& command,
               const std::optional<AccountBinding>& binding) {
    using Kind = UploadQueueCommandKind;
    const Kind kind = command.kind;
    // Relies on the order of the enumerators: the kinds that dereference `app.upload` below must
    // not come after CancelResume, or this check would miss them.
    if (kind <= Kind::CancelResume && !app.upload) {
        return;
    }
    switch (kind) {
        case Kind::ReloadSavedUploads: {
            // Read before the request, so the message's source reflects the state that the request
            // met.
            const bool busy = upload_resume_work_present(*app.upload);
            if (auto requested = request_pending_uploads(*app.upload); !requested) {
                refuse_while_busy(
                    app,
                    busy ? AccountMessageSource::UploadResumeBusy : AccountMessageSource::Uploads,
                    std::move(requested.error()));
            }
            return;
        }
        case Kind::ReviewSavedUpload:
            return review(app, *app.upload, command.upload_id);
        case Kind::ResumeReviewedUpload:
            return resume(app, *app.upload, command.choice);
        case Kind::CancelResume:
            // Done before the upload is abandoned, since that call gets only the upload state and
            // cannot reach the publish request.
            if (app.upload->owns_publish_request) {
                cancel_owned_publish_request(app.publish_request);
            }
            return abandon_upload_operation(*app.upload);
        case Kind::RetryUpload:
            // Nothing is sent from here. Clearing the failure, the status, the retry time and the
            // attempt count lets the publication go on as if it had not failed; a cancelled,
            // sealed or stalled one is left alone.
            if (PublicationControllerState* p = own_publication(app, binding);
                p && !app.monitor_set.window_closing && !p->cancelled && !p->sealed &&
                !p->stalled && p->status_text && !p->catalog->error_text) {
                p->first_failure.reset();
                p->status_text.reset();
                p->retry_at.reset();
                p->attempts = 0;
            }
            return;
        case Kind::CancelUpload:
            if (PublicationControllerState* p = own_publication(app, binding)) {
                cancel_publication_requests(*p, app.publish_request);
            }
            return;
        case Kind::DismissUploadStatus:
            dismiss_ended_publication(app);
            return;
        case Kind::CancelSharingRequest:
            app.pending_share_start.reset();
            return;
    }
}

}  // namespace

UploadStatus refresh_upload_status(AppState& app) {
    std::optional<AccountBinding> binding = current_account_binding(app);
    // Must precede status_for, which reads the remembered upload status for the same binding.
    remember_upload_status_if_changed(app.upload_status, binding);
    UploadStatus status = status_for(app, binding);
    note_missing_upload_storage(status, app.upload_status);
    return status;
}

UploadQueueStamp upload_queue_stamp(const AppState& app, const UploadStatus& status) {
    UploadQueueStamp stamp;
    if (status.publication_kind != UploadPublicationKind::None) {
        // The status holds string views, while a stamp is kept with its command until later, so
        // the texts are copied.
        const auto text = [](const std::optional<std::string_view>& t) {
            return t ? std::optional<std::string>(*t) : std::nullopt;
        };
        stamp.status_line =
            UploadStatusLineTexts{text(status.title), text(status.recording_title),
                                  text(status.project_name), text(status.status_text)};
    }
    // The review id enters the stamp only when the upload belongs to the account that the status
    // shows.
    if (app.upload && app.upload->account && status.account &&
        *app.upload->account == *status.account) {
        stamp.review_id = app.upload->review_id;
    }
    if (app.publication) {
        stamp.publication_recording = app.publication->target.recording;
    }
    return stamp;
}

void carry_out_upload_queue_actions(AppState& app, std::vector<UploadQueueAction> actions) {
    for (const UploadQueueAction& action : actions) {
        // Computed inside the loop because an earlier action can change the stamp: a review that
        // raises the id from 3 to 4 alters what the next action is compared with.
        const UploadStatus status = refresh_upload_status(app);
        if (!upload_queue_action_is_current(action, upload_queue_stamp(app, status))) {
            continue;
        }
        // What an earlier action of the window met goes; a refusal of this one is its own.
        const AccountMessageAction uploads(app.collaboration_view, AccountMessageSource::Uploads);
        carry_out(app, action.command, status.account);
    }
}

}  // namespace morvel
