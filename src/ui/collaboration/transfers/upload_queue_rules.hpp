// The decisions of the "Uploads" window and the resume review, apart from their drawing:
// what the queue shows of the frame's upload status, which saved uploads it lists, which
// buttons are enabled, and the texts of the review.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/collaboration/publishing/upload_queue.hpp"
#include "app/collaboration/publishing/upload_resume.hpp"
#include "app/collaboration/publishing/upload_status.hpp"
#include "app/collaboration/service_error.hpp"

namespace morvel::ui {

enum class CurrentUploadKind : std::uint8_t { None, Summary, Progress };

// What the queue shows, from the frame's upload status.
struct UploadQueueView {
    CurrentUploadKind current_kind = CurrentUploadKind::None;
    std::uint64_t confirmed_bytes = 0;
    std::uint64_t saved_bytes = 0;
    std::string_view status_title;
    std::optional<std::string_view> heading;
    std::optional<std::string_view> detail;
    std::optional<std::string_view> attention;
    std::optional<JournalId> current_recording;
    bool offer_retry = false;
    bool offer_cancel = false;
    bool offer_dismiss = false;
    bool show_progress = false;
    std::optional<AccountBinding> account;
    const UploadState* upload_state = nullptr;
    std::optional<ServiceError> request_error;
    bool sharing_request_pending = false;
    bool resume_allowed = false;
    bool install_pending = false;
    // No upload part can be made for the signed-in account for want of local storage.
    bool storage_unavailable = false;
    // The account's ended upload held aside while another publication holds the uploader; it
    // has the one "Dismiss status" while it is shown.
    const EndedUploadOutcome* set_aside = nullptr;
};

UploadQueueView upload_queue_view(const UploadStatus& status, bool publish_running);

// The bookkeeping is busy: a phase other than "Resume available" and the open review, or its
// catalog or source job runs.
bool upload_state_busy(const UploadState& state);

// A saved upload is listed: it belongs to the list's account, is not complete, and is not the
// upload shown as the current one (by its recording) or the saved upload that the held-aside
// outcome stands for (by its id).
bool saved_upload_listed(const CatalogEntry& entry, const AccountBinding& list_account,
                         const UploadQueueView& view);

// "Source review needed" rather than "Resume available".
bool saved_upload_needs_source_review(const CatalogEntry& entry);

// The title row of the current upload.
struct CurrentUploadTitle {
    bool spinner = false;
    bool red = false;
    bool byte_counts = false;
};
CurrentUploadTitle current_upload_title(const UploadQueueView& view);
std::string upload_byte_counts_text(const UploadQueueView& view);
std::string upload_byte_counts_text(std::uint64_t confirmed, std::uint64_t saved);

// The footer and the "Review…" buttons.
struct UploadQueueControls {
    bool review_enabled = false;
    bool refresh_shown = false;
    bool refresh_enabled = false;
    bool cancel_resume_shown = false;
};
UploadQueueControls upload_queue_controls(const UploadQueueView& view);

// "No pending uploads." when nothing was listed.
bool no_pending_uploads_shown(const UploadQueueView& view, bool any_listed);

// A saved upload's row stacks its status line above "Review…" below this width.
inline constexpr float kSavedUploadWideRowWidth = 400.0f;
inline bool saved_upload_row_stacked(float available_width) {
    return available_width < kSavedUploadWideRowWidth;
}

// The list's scroll area and the footer below it fill the window. Given the `room` left in
// the window below the list's top, the `footer`'s height and the `gap` between list and
// footer: the list is as tall as its content but at most the room the footer and the gap
// leave, at most `max_list` and at least 64 points; the footer starts `footer_top` below the
// list's top, at the window's bottom edge (right under a list that leaves it no room).
inline constexpr float kUploadsListMinHeight = 64.0f;
struct UploadsLayout {
    float list_bound = 0.0f;
    float footer_top = 0.0f;
};
UploadsLayout uploads_layout(float room, float footer, float gap, float max_list);

// The review's texts.
std::string resume_checkpoint_line(const CatalogEntry& entry);
std::string_view resume_termination_line(const ValidatedUploadSource& source);
std::optional<std::string_view> resume_copy_note(const ValidatedUploadSource& source);
std::string_view observed_termination_name(JournalEndState end);
std::optional<std::string_view> unproven_tail(const ValidatedUploadSource& source);

}  // namespace morvel::ui
