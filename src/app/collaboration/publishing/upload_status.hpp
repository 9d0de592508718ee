// The upload status line: one record, computed every frame from the running publication, the
// upload part, the publish request state and the signed-in account, that the title bar's badge
// and the upload queue both read. Also the text of an upload source error.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/collaboration/publishing/publication_controller.hpp"
#include "app/collaboration/publishing/upload_resume.hpp"
#include "app/local_publication/account_binding.hpp"
#include "app/local_publication/source_sync_error.hpp"

namespace morvel {

enum class UploadPublicationKind : std::uint8_t {
    Other = 0,  // a live share, or a publication admitted under another account
    Own = 1,    // this account's publication
    None = 2,
};

inline constexpr std::string_view kUploadCompleteTitle = "Upload complete";
inline constexpr std::string_view kInterruptedPrefixUploadedTitle = "Interrupted prefix uploaded";
inline constexpr std::string_view kStoppingUploadTitle = "Stopping upload\u2026";
inline constexpr std::string_view kUploadPausedTitle = "Upload paused";
inline constexpr std::string_view kUploadingSavedBytesTitle = "Uploading saved bytes";
inline constexpr std::string_view kUploadNeedsAttentionTitle = "Upload needs attention";
inline constexpr std::string_view kUploadWorkInProgressTitle = "Upload work in progress\u2026";
inline constexpr std::string_view kPreviousUploadStatusTitle = "Previous upload status";
inline constexpr char kLocalUploadStorageUnavailable[] = "Local upload storage is unavailable.";

// What an ended publication came to, kept for the account that admitted it when another
// account signed in before its status was dismissed: its title ("Upload paused", "Upload
// complete", …), the saved upload it stands for, recording and project, reason and byte
// counts, shown in that account's queue until its "Dismiss status".
struct EndedUploadOutcome {
    AccountBinding account;
    std::string entry_id;  // its catalog entry; empty when the publication had none stored
    std::string title;
    std::string recording_title;
    std::string project_name;
    std::optional<std::string> status_text;
    std::uint64_t published_bytes = 0;
    std::uint64_t total_bytes = 0;
};

// The references point into the states the record was computed from and hold for the frame.
struct UploadStatus {
    UploadPublicationKind publication_kind = UploadPublicationKind::None;
    std::uint64_t published_bytes = 0;
    std::uint64_t total_bytes = 0;
    const PublishTarget* publication = nullptr;
    std::optional<std::string_view> title;
    std::optional<std::string_view> recording_title;
    std::optional<std::string_view> project_name;
    std::optional<std::string_view> status_text;
    bool journal_identity_known = false;
    std::optional<JournalId> journal_recording;
    bool may_retry = false;
    bool may_stop = false;
    bool finished = false;
    bool busy = false;
    std::optional<AccountBinding> account;
    std::uint64_t resumable_uploads = 0;
    std::uint64_t attention_count = 0;
    bool uploading = false;
    bool loading = false;
    bool attention = false;
    const UploadState* upload_part = nullptr;
    std::optional<ServiceError> publish_error;
    bool share_pending = false;
    bool idle_close = false;
    bool closing = false;
    // No upload part can be made for the bound account: no local data folder was found.
    bool storage_unavailable = false;
    // The account's ended publication held aside, while another publication holds the
    // uploader; the saved upload it stands for is neither listed nor counted.
    const EndedUploadOutcome* set_aside = nullptr;
};

// What upload_status_text reads. `publish_error` is passed only while the publish request
// state holds a signed-in session.
struct UploadStatusInputs {
    const AccountBinding* account = nullptr;
    const UploadState* upload = nullptr;
    const PublicationControllerState* publication = nullptr;
    bool publish_running = false;
    const ServiceError* publish_error = nullptr;
    bool share_pending = false;
    bool closing = false;
    // The account's ended publication held aside (set_aside_outcome_of), or none.
    const EndedUploadOutcome* set_aside = nullptr;
};

UploadStatus upload_status_text(const UploadStatusInputs& in);

// An ended publication held aside for the account that admitted it: the publication itself,
// every thread of it ended, and what it came to.
struct HeldAsidePublication {
    EndedUploadOutcome outcome;
    PublicationControllerState publication;
};

// The account the status line was last computed for, whether the upload queue is open,
// whether the upload part could not be made for want of a local data folder (until it is), and
// the ended publications held aside, each for its own account until that account has it back
// or dismisses it (an account change keeps them).
struct UploadStatusMemory {
    bool stored = false;
    std::optional<AccountBinding> account;
    bool queue_open = false;
    bool storage_unavailable = false;
    std::vector<HeldAsidePublication> set_aside;
};

// The outcome of the status's publication when it is the account's own and has ended; none
// otherwise.
std::optional<EndedUploadOutcome> ended_upload_outcome(const UploadStatus& status);

// Holds `publication`, which came to `outcome`, aside for the outcome's account.
void set_aside_upload_outcome(UploadStatusMemory& memory, EndedUploadOutcome outcome,
                              PublicationControllerState publication);

// The outcome held aside for `account`, or none (also without an account).
const EndedUploadOutcome* set_aside_outcome_of(const UploadStatusMemory& memory,
                                               const std::optional<AccountBinding>& account);

// Gives back the publication held aside for `account`, no longer held; none when there is none.
std::optional<PublicationControllerState> take_set_aside_publication(UploadStatusMemory& memory,
                                                                     const AccountBinding& account);

// Drops what is held aside for `account`; false, changing nothing, when there is none.
bool dismiss_set_aside_upload_outcome(UploadStatusMemory& memory,
                                      const std::optional<AccountBinding>& account);

// The status line of a bound account whose upload part could not be made for want of local
// storage says so, as attention, rather than loading for good.
void note_missing_upload_storage(UploadStatus& status, const UploadStatusMemory& memory);

// Keeps the new account binding when it differs from the stored one (or on the first call);
// a change closes the upload queue.
void remember_upload_status_if_changed(UploadStatusMemory& memory,
                                       const std::optional<AccountBinding>& account);

// The user text of an upload source error; the error is taken over and released.
std::string error_to_owned_message(UploadSourceError error);

}  // namespace morvel
