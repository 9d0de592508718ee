/*
 * Compares recorded and present state to tell whether an action still applies, and derives the
 * resume buttons from a prepared source; neither function changes its input.
 */
#include "app/collaboration/publishing/upload_queue.hpp"

namespace morvel {

bool upload_queue_action_is_current(const UploadQueueAction& action, const UploadQueueStamp& now) {
    const UploadQueueStamp& then = action.stamp;
    if (then.status_line != now.status_line || then.review_id != now.review_id) {
        return false;
    }
    switch (action.command.kind) {
        case UploadQueueCommandKind::RetryUpload:
        case UploadQueueCommandKind::CancelUpload:
        case UploadQueueCommandKind::DismissUploadStatus:
            return then.publication_recording == now.publication_recording;
        default:
            return true;
    }
}

ResumeChoicesOffered resume_choices_offered(const ValidatedUploadSource& prepared) {
    ResumeChoicesOffered offered;
    // Copying and direct resuming exclude each other. The tail choice also needs a proof that is
    // not final clean and a recoverable extent that differs from the proven one.
    offered.copy_proven = prepared.copy_required;
    offered.include_recoverable_tail = prepared.copy_required && !prepared.proof.final_clean &&
                                       !(prepared.recoverable == prepared.proven);
    offered.resume_upload = !prepared.copy_required;
    return offered;
}

}  // namespace morvel
