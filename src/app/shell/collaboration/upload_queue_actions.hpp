// The upload status line of the whole application and the upload queue's commands carried
// out on AppState: what the title bar and the upload screens read each frame, and what their
// recorded commands do once the frame has been drawn.
#pragma once

#include <optional>
#include <vector>

#include "app/collaboration/publishing/upload_queue.hpp"
#include "app/collaboration/publishing/upload_status.hpp"

namespace morvel {

struct AppState;

inline constexpr char kFinishCurrentPublication[] =
    "Finish the current publication before resuming another.";
inline constexpr char kFinishCurrentResume[] = "Finish the current resume operation first.";
inline constexpr char kSavedUploadUnavailable[] =
    "This saved upload is unavailable for the signed-in account.";
inline constexpr char kReviewIdsExhausted[] =
    "Upload review identifiers exhausted. Restart before resuming.";
inline constexpr char kReloadPendingUploadsFirst[] = "Reload pending uploads first.";
inline constexpr char kReviewBeforeResuming[] = "Review the validated source before resuming.";
inline constexpr char kSourceReviewExpired[] = "The source review expired.";

// The status line of this frame, from the current account binding; the binding is remembered
// (an account change closes the upload queue). Without local upload storage it says so.
UploadStatus refresh_upload_status(AppState& app);

// The stamp of a command recorded now.
UploadQueueStamp upload_queue_stamp(const AppState& app, const UploadStatus& status);

// Carries out the actions in order, each only while it is still current (the status line is
// computed again before each); a stale action is dropped without a word.
void carry_out_upload_queue_actions(AppState& app, std::vector<UploadQueueAction> actions);

}  // namespace morvel
