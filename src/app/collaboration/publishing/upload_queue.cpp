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
        case UploadQueueCommandKind::DismissStatus:
            return then.publication_recording == now.publication_recording;
        default:
            return true;
    }
}

ResumeChoicesOffered resume_choices_offered(const PreparedUploadSource& prepared) {
    ResumeChoicesOffered offered;
    offered.copy_proven = prepared.needs_review;
    offered.include_recoverable_tail = prepared.needs_review && !prepared.proof.final_clean &&
                                       !(prepared.recoverable == prepared.proven);
    offered.resume_upload = !prepared.needs_review;
    return offered;
}

}  // namespace morvel
