/*
 * Turns the upload status of one frame into the values the "Uploads" window and the resume review
 * draw. The status is first flattened into a view, and the rules for titles, buttons, listed rows
 * and the empty message then read that view instead of the status. The remaining functions word
 * the review from a catalog entry or a validated source and need no view. Nothing here keeps state
 * between calls or changes its input, so a result is only as current as the status it came from.
 */
#include "ui/collaboration/transfers/upload_queue_rules.hpp"

#include <algorithm>
#include <string>

namespace morvel::ui {

// The view borrows its texts and the upload state pointer instead of owning them, so it must not
// outlive what the status refers to.
UploadQueueView upload_queue_view(const UploadStatus& status, bool publish_running) {
    UploadQueueView view;
    switch (status.publication_kind) {
        case UploadPublicationKind::Own:
            view.current_kind = CurrentUploadKind::Progress;
            break;
        case UploadPublicationKind::Other:
            view.current_kind = CurrentUploadKind::Summary;
            break;
        case UploadPublicationKind::None:
            break;
    }
    view.confirmed_bytes = status.published_bytes;
    view.saved_bytes = status.total_bytes;
    view.status_title = status.title.value_or(std::string_view{});
    view.heading = status.recording_title;
    view.detail = status.project_name;
    view.attention = status.status_text;
    view.current_recording = status.journal_recording;
    view.offer_retry = status.may_retry;
    view.offer_cancel = status.may_stop;
    view.set_aside = status.set_aside;
    view.offer_dismiss = status.publication_kind == UploadPublicationKind::Own && status.finished &&
                         !status.set_aside;
    view.show_progress = status.busy;
    view.account = status.account;
    view.upload_state = status.upload_part;
    view.request_error = status.publish_error;
    view.sharing_request_pending = status.share_pending;
    view.install_pending = status.closing;
    view.storage_unavailable = status.storage_unavailable;
    // Reads the kind set by the switch above, so it has to come after it. A publication of kind
    // Other blocks resuming just as an own one does.
    view.resume_allowed =
        view.current_kind == CurrentUploadKind::None && !status.closing && !publish_running;
    return view;
}

bool upload_state_busy(const UploadState& state) {
    return has_pending_upload_work(state);
}

bool saved_upload_listed(const CatalogEntry& entry, const AccountBinding& list_account,
                         const UploadQueueView& view) {
    if (entry.account != list_account || entry.state == SavedUploadState::Complete)
        return false;
    // An outcome held aside without an entry id hides no row; its id is compared only when it is
    // not empty.
    if (view.set_aside && !view.set_aside->entry_id.empty() && entry.id == view.set_aside->entry_id)
        return false;
    // The match is by recording alone, so every entry of the current recording is hidden, whatever
    // its id. With no current upload, or one whose recording is unknown, nothing is hidden here.
    return view.current_kind == CurrentUploadKind::None || !view.current_recording ||
           entry.target.identity.recording != *view.current_recording;
}

bool saved_upload_needs_source_review(const CatalogEntry& entry) {
    // Tests whether a termination is proven, not which one: a stored false (interrupted) needs no
    // source review, while an absent value does.
    return entry.state == SavedUploadState::Conflict || !entry.proof.final_clean.has_value();
}

CurrentUploadTitle current_upload_title(const UploadQueueView& view) {
    CurrentUploadTitle title;
    // A message that needs attention replaces the spinner even while the upload is still busy.
    title.spinner = view.show_progress && !view.attention;
    title.red = view.attention.has_value();
    title.byte_counts = view.current_kind == CurrentUploadKind::Progress;
    return title;
}

std::string upload_byte_counts_text(const UploadQueueView& view) {
    return upload_byte_counts_text(view.confirmed_bytes, view.saved_bytes);
}

std::string upload_byte_counts_text(std::uint64_t confirmed, std::uint64_t saved) {
    return "Confirmed on server: " + std::to_string(confirmed) +
           " B \u00b7 saved locally: " + std::to_string(saved) + " B";
}

UploadQueueControls upload_queue_controls(const UploadQueueView& view) {
    UploadQueueControls controls;
    const UploadState* state = view.upload_state;
    if (!state)
        return controls;
    const bool review_open = state->reviewed_upload.has_value();
    const bool claiming = state->phase == UploadPhase::ClaimingSaved;
    // The open review is tested separately because the busy state is declared not to count it.
    const bool idle = !upload_state_busy(*state) && !review_open && !claiming;
    controls.review_enabled = view.resume_allowed && idle;
    controls.refresh_shown = true;
    // Unlike "Review…", refreshing does not depend on resume_allowed, so a running publication
    // alone does not disable it.
    controls.refresh_enabled = !view.install_pending && idle;
    controls.cancel_resume_shown = review_open || claiming;
    return controls;
}

bool no_pending_uploads_shown(const UploadQueueView& view, bool any_listed) {
    const UploadState* state = view.upload_state;
    return state && !any_listed && !upload_state_busy(*state) && !state->reviewed_upload &&
           view.current_kind == CurrentUploadKind::None && !view.set_aside &&
           !state->last_message && !view.sharing_request_pending;
}

UploadsLayout uploads_layout(float room, float footer, float gap, float max_list) {
    UploadsLayout layout;
    // std::clamp needs its lower bound to be no greater than its upper one, so a max_list under
    // the minimum is raised first. With room 500, footer 60, gap 8 and max_list 300, the 432 left
    // is cut to 300 and the footer starts at 440.
    layout.list_bound = std::clamp(room - footer - gap, kUploadsListMinHeight,
                                   std::max(max_list, kUploadsListMinHeight));
    layout.footer_top = std::max(room - footer, 0.0f);
    return layout;
}

std::string resume_checkpoint_line(const CatalogEntry& entry) {
    const std::uint64_t acknowledged = entry.acknowledged.bytes;
    const std::uint64_t first = entry.target.first.bytes;
    // Both positions are unsigned, so the comparison keeps the difference from wrapping.
    // Acknowledged 1500 with first 1000 gives 500 shared bytes; acknowledged 800 gives 0.
    return "Prior server checkpoint: " +
           std::to_string(acknowledged > first ? acknowledged - first : 0) +
           " shared bytes. It will be verified again.";
}

std::string_view resume_termination_line(const ValidatedUploadSource& source) {
    if (!source.proof.final_clean)
        return "Capture termination: not proven.";
    return *source.proof.final_clean ? "Capture termination: clean, with saved proof."
                                     : "Capture termination: interrupted, with saved proof.";
}

std::optional<std::string_view> resume_copy_note(const ValidatedUploadSource& source) {
    if (!source.copy_required)
        return std::nullopt;
    // Once a copy is required, the presence of a proof picks the reason; whether the proven end
    // was clean or interrupted makes no difference.
    if (!source.proof.final_clean)
        return "This source has no proven termination. Recovery makes a new interrupted copy "
               "and preserves the original.";
    return "Extra bytes follow the proven terminal. Resume uses a new exact copy of the proven "
           "capture; the original is preserved.";
}

std::string_view observed_termination_name(JournalEndState end) {
    switch (end) {
        case JournalEndState::Reading:
            return "Reading";
        case JournalEndState::Unfinished:
            return "Unfinished";
        case JournalEndState::Clean:
            return "Clean";
        case JournalEndState::Interrupted:
            return "Interrupted";
        case JournalEndState::Truncated:
            return "Truncated";
        case JournalEndState::Corrupt:
            return "Corrupt";
    }
    // Reached only by a value outside the enumerators, which is then shown as the worst state.
    return "Corrupt";
}

std::optional<std::string_view> unproven_tail(const ValidatedUploadSource& source) {
    switch (source.read_completeness) {
        case ReadCompleteness::Truncated:
            return "Truncated";
        case ReadCompleteness::Damaged:
            return "Corrupt";
        case ReadCompleteness::Complete:
            break;
    }
    return std::nullopt;
}

}  // namespace morvel::ui
