// The commands of the upload queue and the resume review: recorded while the screens draw,
// stamped with what the operator saw, and carried out after drawing only while that still
// holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/local_publication/upload_source.hpp"

namespace morvel {

enum class UploadQueueCommandKind : std::uint64_t {
    ReloadSavedUploads = 0,
    ReviewSavedUpload = 1,     // `upload_id`
    ResumeReviewedUpload = 2,  // `choice`
    CancelResume = 3,
    RetryUpload = 4,
    CancelUpload = 5,
    DismissUploadStatus = 6,
    CancelSharingRequest = 7,
};

struct UploadQueueCommand {
    UploadQueueCommandKind kind = UploadQueueCommandKind::ReloadSavedUploads;
    std::string upload_id;
    ResumeMode choice = ResumeMode::CopyProvenCapture;

    static UploadQueueCommand of(UploadQueueCommandKind kind) { return {kind, {}, {}}; }
    static UploadQueueCommand review(std::string id) {
        return {UploadQueueCommandKind::ReviewSavedUpload, std::move(id), {}};
    }
    static UploadQueueCommand resume(ResumeMode choice) {
        return {UploadQueueCommandKind::ResumeReviewedUpload, {}, choice};
    }
    friend bool operator==(const UploadQueueCommand&, const UploadQueueCommand&) = default;
};

// The four texts of an upload status line: its title, recording title, project name and the
// publication's status text, each of which may be absent.
struct UploadStatusLineTexts {
    std::optional<std::string> title;
    std::optional<std::string> recording_title;
    std::optional<std::string> project_name;
    std::optional<std::string> status_text;
    friend bool operator==(const UploadStatusLineTexts&, const UploadStatusLineTexts&) = default;
};

// What the screens showed when a command was recorded: the upload state's review id when the
// status line was computed over an upload state of the current account, the status line's
// texts (none without a publication), and the installed publication's target recording id.
struct UploadQueueStamp {
    std::optional<std::uint64_t> review_id;
    std::optional<UploadStatusLineTexts> status_line;
    std::optional<std::string> publication_recording;
    friend bool operator==(const UploadQueueStamp&, const UploadQueueStamp&) = default;
};

struct UploadQueueAction {
    UploadQueueCommand command;
    UploadQueueStamp stamp;
};

// Whether an action may still be carried out against the state described by `now`: the same
// status line, text for text (or none in both), the same upload state review (or none in
// both), and for the commands on the installed publication the same publication.
bool upload_queue_action_is_current(const UploadQueueAction& action, const UploadQueueStamp& now);

// The resume buttons a prepared source offers.
struct ResumeChoicesOffered {
    bool copy_proven = false;
    bool include_recoverable_tail = false;
    bool resume_upload = false;
    friend bool operator==(const ResumeChoicesOffered&, const ResumeChoicesOffered&) = default;
};

ResumeChoicesOffered resume_choices_offered(const ValidatedUploadSource& prepared);

}  // namespace morvel
